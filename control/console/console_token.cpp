/*
 * Makes a random token as hex text, stores it through a neighbouring ".new" file renamed over the
 * target, and checks a given text against it. Making and storing report failure through `error`;
 * the comparison only answers yes or no.
 */
#include "control/console/console_token.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include "host/files.h"

namespace vdconsole {

std::string newToken(std::string& error) {
    unsigned char random[32];
    if (getrandom(random, sizeof(random), 0) != static_cast<ssize_t>(sizeof(random))) {
        error = std::string("no random bytes for the console token: ") + strerror(errno);
        return "";
    }
    static const char kHex[] = "0123456789abcdef";
    std::string token;
    for (unsigned char byte : random) {
        // The high half comes first: byte 0xa7 becomes "a7".
        token.push_back(kHex[byte >> 4]);
        token.push_back(kHex[byte & 15]);
    }
    return token;
}

bool writeTokenFile(const std::string& devicePath, const std::string& token, std::string& error) {
    std::string temporary = devicePath + ".new";
    // A ".new" file left by an interrupted run would make O_EXCL fail below. The result is
    // ignored, as usually there is none.
    host::unlink(temporary.c_str());
    int fd = host::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                        0600);
    if (fd < 0) {
        error = "cannot create " + temporary + ": " + strerror(errno);
        return false;
    }
    std::string line = token + "\n";
    // The umask can only narrow the mode given to open, so fchmod sets it exactly. fsync comes
    // before the rename, so the final name does not point at unwritten data.
    bool ok = fchmod(fd, 0600) == 0 &&
              ::write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size()) &&
              fsync(fd) == 0;
    // close and unlink may overwrite errno before the message is built.
    int saved = errno;
    ::close(fd);
    if (ok && host::rename(temporary.c_str(), devicePath.c_str()) == 0)
        return true;
    if (ok)
        saved = errno;
    host::unlink(temporary.c_str());
    error = "cannot write " + devicePath + ": " + strerror(saved);
    return false;
}

bool sameToken(const std::string& given, const std::string& token) {
    if (token.empty() || given.size() != token.size())
        return false;
    unsigned char differ = 0;
    for (size_t i = 0; i < token.size(); ++i)
        differ |= static_cast<unsigned char>(given[i] ^ token[i]);
    return differ == 0;
}

}  // namespace vdconsole
