// libFuzzer target: the property store, checked against its rules (names,
// value sizes, what a stored file reads as, the API level).
//
//   build-fuzz/fuzz/property_fuzz -max_total_time=60 /tmp/new $PWD/tests/fuzz/corpus/properties
//
// Input: byte 0 picks the action; the rest is a name, a zero byte, and a
// value (the value may hold more zero bytes). Actions: 0 sets the property
// and reads it back; 1 stores the value's bytes as the property's file (2: a
// folder of that name) and reads it; 3 stores them as "ro.build.version.sdk"
// and asks for the API level; 4 reads a missing property with the value as
// its default.
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stddef.h>
#include <stdint.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "host/properties.h"
#include "tests/fuzz/fuzz_check.h"
#include "tests/fuzz/fuzz_root.h"

namespace {

constexpr size_t kMaxValue = PROPERTY_VALUE_MAX - 1;

const vdfuzz::Checker check("property_fuzz");

// The name rule, written out again: 1 to 256 characters of A-Z a-z 0-9 and
// ". _ - : @", not beginning with ".".
bool validName(const std::string& name) {
    if (name.empty() || name.size() > 256 || name[0] == '.')
        return false;
    for (char c : name) {
        if (!isalnum(static_cast<unsigned char>(c)) && strchr("._-:@", c) == nullptr)
            return false;
    }
    return true;
}

std::string storeFile(const std::string& name) {
    return vdfuzz::fuzzRoot() + "/dev/__properties__/" + name;
}

void removeStored(const std::string& name) {
    std::string file = storeFile(name);
    if (::unlink(file.c_str()) != 0)
        ::rmdir(file.c_str());
}

// Reads through a buffer of exactly the platform's size, so a write past
// it is caught. The text read; its length must be what property_get said.
std::string get(const std::string& name, const char* fallback) {
    std::unique_ptr<char[]> value(new char[PROPERTY_VALUE_MAX]);
    int n = property_get(name.c_str(), value.get(), fallback);
    check(n >= 0 && static_cast<size_t>(n) <= kMaxValue, "a value longer than 91 bytes");
    check(strlen(value.get()) == static_cast<size_t>(n), "a length that is not the text's");
    return std::string(value.get(), static_cast<size_t>(n));
}

// What a stored file of `bytes` reads as: at most 91 bytes, up to a zero byte.
std::string readsAs(const std::string& bytes) {
    std::string head = bytes.substr(0, kMaxValue);
    return head.substr(0, strnlen(head.c_str(), head.size()));
}

void makeStore() {
    ::mkdir((vdfuzz::fuzzRoot() + "/dev").c_str(), 0755);
    ::mkdir((vdfuzz::fuzzRoot() + "/dev/__properties__").c_str(), 0755);
}

void writeRaw(const std::string& file, const std::string& bytes) {
    makeStore();
    int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    check(fd >= 0, "cannot store a file for the test");
    check(::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size()),
          "cannot store a file for the test");
    ::close(fd);
}

void setAndRead(const std::string& name, const std::string& bytes) {
    std::string value = bytes.c_str();  // a C string ends at its first zero byte
    bool valid = validName(name);
    check(host::isValidPropertyName(name.c_str()) == valid, "the name rule differs");
    std::string before = valid ? get(name, "unset") : "";
    int r = property_set(name.c_str(), value.c_str());
    // A name of 256 characters is valid, but no file of the store can carry
    // it (file names end at 255 bytes): its set fails and changes nothing.
    bool accepted = valid && name.size() <= NAME_MAX && value.size() <= kMaxValue;
    check((r == 0) == accepted, "a set accepted or refused against the rules");
    if (valid)
        check(get(name, "unset") == (accepted ? value : before), "a set not read back");
    if (valid)
        removeStored(name);
}

void storeAndRead(const std::string& name, const std::string& bytes, bool folder) {
    if (!validName(name) || name.size() > NAME_MAX)
        return;  // no file of such a name can be a property
    std::string file = storeFile(name);
    if (folder) {
        makeStore();
        ::mkdir(file.c_str(), 0755);
        check(get(name, "unset") == "unset", "a folder read as a property");
    } else {
        writeRaw(file, bytes);
        check(get(name, "unset") == readsAs(bytes), "a stored file read wrongly");
    }
    removeStored(name);
}

void apiLevel(const std::string& bytes) {
    writeRaw(storeFile("ro.build.version.sdk"), bytes);
    std::string text = readsAs(bytes);
    long expected = text.empty() ? -1 : 0;
    for (char c : text) {
        if (c < '0' || c > '9' || expected > 100000) {
            expected = -1;
            break;
        }
        expected = expected * 10 + (c - '0');
    }
    if (expected > 100000)
        expected = -1;
    check(android_get_device_api_level() == expected, "a wrong API level");
    removeStored("ro.build.version.sdk");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    vdfuzz::fuzzRoot();
    if (size < 1)
        return 0;
    std::string rest(reinterpret_cast<const char*>(data) + 1, size - 1);
    size_t zero = rest.find('\0');
    std::string name = rest.substr(0, zero);
    std::string value = zero == std::string::npos ? "" : rest.substr(zero + 1);
    switch (data[0] % 5) {
        case 0:
            setAndRead(name, value);
            break;
        case 1:
        case 2:
            storeAndRead(name, value, data[0] % 5 == 2);
            break;
        case 3:
            apiLevel(value);
            break;
        default:
            if (validName(name))
                removeStored(name);
            check(get(name, value.c_str()) == readsAs(value), "a default returned wrongly");
            break;
    }
    return 0;
}
