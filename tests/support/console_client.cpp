#include "tests/support/console_client.h"

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <iterator>

namespace vdtest {

bool awaitConsole(DaemonProcess& service, const std::string& stdoutPath, ConsoleAddress& address,
                  std::string& out) {
    if (!service.waitFor([&] {
            std::ifstream file(stdoutPath);
            out.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
            return out.find("ready on") != std::string::npos;
        }))
        return false;
    const std::string marker = "console on http://127.0.0.1:";
    size_t at = out.find(marker);
    size_t token = at == std::string::npos ? at : out.find("?token=", at);
    if (token == std::string::npos)
        return false;
    address.port = std::stoi(out.substr(at + marker.size()));
    address.token = out.substr(token + 7, out.find('\n', token) - token - 7);
    return true;
}

int connectLoopback(int port) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
        close(fd);
        fd = -1;
    }
    return fd;
}

std::string readOn(int fd, const std::string& until, int timeoutMs, bool* ended) {
    std::string seen;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    if (ended != nullptr)
        *ended = false;
    while (until.empty() || seen.find(until) == std::string::npos) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                            deadline - std::chrono::steady_clock::now())
                            .count();
        pollfd p = {fd, POLLIN, 0};
        if (left <= 0 || poll(&p, 1, static_cast<int>(left)) <= 0)
            break;
        char buffer[4096];
        ssize_t n = read(fd, buffer, sizeof(buffer));
        if (n <= 0) {
            if (ended != nullptr)
                *ended = true;
            break;
        }
        seen.append(buffer, static_cast<size_t>(n));
    }
    return seen;
}

}  // namespace vdtest
