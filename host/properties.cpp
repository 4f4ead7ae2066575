#include "host/properties.h"

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <string>

#include "base/write_fully.h"
#include "host/device_root.h"

namespace {

constexpr size_t kMaxValue = PROPERTY_VALUE_MAX - 1;

bool storeFolder(std::string& folder) {
    return host::mapPath("/dev/__properties__", folder);
}

void makeFolders(const std::string& folder) {
    std::string dev = folder.substr(0, folder.rfind('/'));
    ::mkdir(dev.c_str(), 0755);
    ::mkdir(folder.c_str(), 0755);
}

// Reads up to `max` bytes of the property file into `out`; -1 when it is
// missing or no regular file (a folder of that name is no property).
ssize_t readStored(const std::string& file, char* out, size_t max) {
    int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return -1;
    }
    size_t got = 0;
    while (got < max) {
        ssize_t n = ::read(fd, out + got, max - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += static_cast<size_t>(n);
    }
    ::close(fd);
    return static_cast<ssize_t>(got);
}

// True when the property file holds exactly `len` bytes equal to `value`.
bool storedValueIs(const std::string& file, const char* value, size_t len) {
    char stored[PROPERTY_VALUE_MAX + 1];
    ssize_t got = readStored(file, stored, sizeof(stored));
    return got == static_cast<ssize_t>(len) && memcmp(stored, value, len) == 0;
}

}  // namespace

namespace host {
bool isValidPropertyName(const char* name) {
    if (name == nullptr || name[0] == '\0' || name[0] == '.')
        return false;
    size_t len = 0;
    for (const char* p = name; *p != '\0'; ++p, ++len) {
        char c = *p;
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                  c == '.' || c == '_' || c == '-' || c == ':' || c == '@';
        if (!ok || len >= 256)
            return false;
    }
    return true;
}
}  // namespace host

int property_get(const char* key, char* value, const char* default_value) {
    std::string folder;
    if (host::isValidPropertyName(key) && storeFolder(folder)) {
        ssize_t got = readStored(folder + "/" + key, value, kMaxValue);
        if (got >= 0) {
            value[got] = '\0';
            return static_cast<int>(strlen(value));
        }
    }
    if (default_value == nullptr)
        default_value = "";
    size_t len = strnlen(default_value, kMaxValue);
    memcpy(value, default_value, len);
    value[len] = '\0';
    return static_cast<int>(len);
}

int property_set(const char* key, const char* value) {
    if (!host::isValidPropertyName(key))
        return -1;
    if (value == nullptr)
        value = "";
    size_t len = strlen(value);
    if (len > kMaxValue)
        return -1;
    std::string folder;
    if (!storeFolder(folder))
        return -1;

    // Writing the value a property already holds changes nothing a reader
    // can see, so it is skipped: the daemon re-asserts some properties on
    // every call (the secure-mode decision), and a write costs a file
    // creation and a rename.
    if (storedValueIs(folder + "/" + key, value, len))
        return 0;
    makeFolders(folder);

    // Write a temporary file in the same folder, then rename it over the
    // property: a reader sees the old value or the new one, never a part.
    // Temporary names start with "." and so never collide with a property.
    static std::atomic<unsigned> counter{0};
    std::string tmp = folder + "/.tmp." + std::to_string(getpid()) + "." +
                      std::to_string(static_cast<long>(syscall(SYS_gettid))) + "." +
                      std::to_string(counter++);
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return -1;
    bool ok = vd::writeFully(fd, value, len);
    ok = (::close(fd) == 0) && ok;
    std::string file = folder + "/" + key;
    if (!ok || ::rename(tmp.c_str(), file.c_str()) != 0) {
        ::unlink(tmp.c_str());
        return -1;
    }
    return 0;
}

int android_get_device_api_level() {
    char value[PROPERTY_VALUE_MAX];
    if (property_get("ro.build.version.sdk", value, "") == 0)
        return -1;
    if (value[0] < '0' || value[0] > '9')
        return -1;
    char* end = nullptr;
    errno = 0;
    long level = strtol(value, &end, 10);
    if (errno != 0 || end == value || *end != '\0' || level < 0 || level > 100000)
        return -1;
    return static_cast<int>(level);
}
