#include "control/service/password_file.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include "control/service/profile.h"
#include "host/files.h"

namespace vdservice {

namespace {

constexpr size_t kMaxPassword = 4096;

std::string octal(mode_t mode) {
    char text[8];
    // The mask drops the file type bits, so a regular file's 0100640 prints as "0640" and the text
    // fits the buffer.
    snprintf(text, sizeof(text), "%04o", static_cast<unsigned>(mode & 07777));
    return text;
}

bool makeParents(const std::string& devicePath) {
    // The search starts after the leading slash and stops before the last component:
    // "/data/vd_service/backup_password" creates "/data" and "/data/vd_service".
    for (size_t at = devicePath.find('/', 1); at != std::string::npos;
         at = devicePath.find('/', at + 1)) {
        std::string part = devicePath.substr(0, at);
        if (host::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST)
            return false;
    }
    return true;
}

}  // namespace

bool readPasswordFile(const std::string& devicePath, std::string& password, std::string& error) {
    std::string odd = oddPathPart(devicePath);
    if (devicePath.empty() || devicePath[0] != '/' || !odd.empty()) {
        error = "the password file's path " + devicePath +
                " is refused: " + (odd.empty() ? "it is not absolute" : "it has " + odd);
        return false;
    }
    int fd = host::open(devicePath.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        error = "cannot open the password file " + devicePath + ": " + strerror(errno);
        return false;
    }
    struct stat st;
    bool ok = false;
    if (fstat(fd, &st) != 0) {
        error = "cannot read the password file " + devicePath + ": " + strerror(errno);
    } else if (!S_ISREG(st.st_mode)) {
        error = "the password file " + devicePath + " is not a regular file";
    } else if (st.st_uid != geteuid()) {
        error = "the password file " + devicePath + " belongs to another user";
    } else if ((st.st_mode & 077) != 0) {
        error = "the password file " + devicePath + " has mode " + octal(st.st_mode) +
                "; refused until it is 0600 (chmod 600)";
    } else if (st.st_size > static_cast<off_t>(kMaxPassword)) {
        error = "the password file " + devicePath + " is larger than 4096 bytes";
    } else {
        ok = true;
    }
    std::string text;
    if (ok) {
        char buffer[kMaxPassword + 1];
        ssize_t n;
        while ((n = ::read(fd, buffer, sizeof(buffer))) > 0 && text.size() <= kMaxPassword)
            text.append(buffer, static_cast<size_t>(n));
        if (n < 0) {
            error = "cannot read the password file " + devicePath + ": " + strerror(errno);
            ok = false;
        }
    }
    ::close(fd);
    if (!ok)
        return false;
    size_t end = text.find_first_of("\r\n");
    if (end != std::string::npos)
        text.resize(end);
    if (text.empty()) {
        error = "the password file " + devicePath + " is empty";
        return false;
    }
    password = std::move(text);
    return true;
}

bool createPasswordFileIfMissing(const std::string& devicePath, std::string& error) {
    struct stat st;
    // lstat does not follow links, so even a dangling link counts as an existing file and is left
    // alone.
    if (host::lstat(devicePath.c_str(), &st) == 0)
        return true;
    if (!makeParents(devicePath)) {
        error = "cannot create the folder of " + devicePath + ": " + strerror(errno);
        return false;
    }
    static const char kAlphabet[] = "ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz23456789";
    unsigned char random[24];
    if (getrandom(random, sizeof(random), 0) != static_cast<ssize_t>(sizeof(random))) {
        error = std::string("no random bytes for a password: ") + strerror(errno);
        return false;
    }
    std::string password;
    // The alphabet has 57 characters, without I, O, l, 0 and 1, and the subtraction leaves out its
    // closing NUL. Byte 200 gives index 29, which is "f". The 24 bytes make a password of 24
    // characters.
    for (unsigned char byte : random)
        password.push_back(kAlphabet[byte % (sizeof(kAlphabet) - 1)]);
    password.push_back('\n');
    int fd = host::open(devicePath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                        0600);
    if (fd < 0) {
        // Somebody created the file after the lstat above; it is kept, just as if it had been
        // found there.
        if (errno == EEXIST)
            return true;
        error = "cannot create the password file " + devicePath + ": " + strerror(errno);
        return false;
    }
    // The umask can take bits away from the mode given to open, so the exact mode is set before
    // the password is written.
    bool ok = fchmod(fd, 0600) == 0 && ::write(fd, password.data(), password.size()) ==
                                               static_cast<ssize_t>(password.size());
    if (!ok)
        error = "cannot write the password file " + devicePath + ": " + strerror(errno);
    ::close(fd);
    return ok;
}

}  // namespace vdservice
