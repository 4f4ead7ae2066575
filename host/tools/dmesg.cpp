// dmesg [-w]: prints the kernel log, one "[seconds.micros] message" line per
// record, as the device's dmesg does.
//
//   -w   keep printing records as they come
//
// The kernel log is the device's "/dev/kmsg" when the device root has one
// (a regular file of kernel records, "prio,seq,usecs,flags;message" one per
// line, as a simulated device keeps its kernel log), else the host's
// /dev/kmsg where it may be read.
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <string>

#include "host/device_root.h"
#include "host/file_lines.h"
#include "host/tools/tool_start.h"

namespace {

const char kUsage[] =
        "usage: dmesg [-w]\n"
        "  -w  keep printing kernel records as they come\n";

// Prints one record "prio,seq,usecs,flags[,...];message"; continuation
// lines (" KEY=value") and anything else are passed over.
void printRecord(const std::string& record) {
    size_t semicolon = record.find(';');
    if (record.empty() || record[0] == ' ' || semicolon == std::string::npos)
        return;
    std::string header = record.substr(0, semicolon);
    unsigned long long prio = 0, seq = 0, usecs = 0;
    if (sscanf(header.c_str(), "%llu,%llu,%llu", &prio, &seq, &usecs) != 3)
        return;
    size_t end = record.find('\n', semicolon);
    std::string message = record.substr(
            semicolon + 1, end == std::string::npos ? std::string::npos : end - semicolon - 1);
    printf("[%5llu.%06llu] %s\n", usecs / 1000000, usecs % 1000000, message.c_str());
}

// The host's kernel log: every read returns one record.
int followDevice(int fd, bool follow) {
    char record[8192 + 1];
    for (;;) {
        ssize_t n = read(fd, record, sizeof(record) - 1);
        if (n > 0) {
            record[n] = '\0';
            printRecord(record);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno == EPIPE)
            continue;  // records were overwritten before they were read
        if (n < 0 && errno != EAGAIN) {
            fprintf(stderr, "dmesg: cannot read the kernel log: %s\n", strerror(errno));
            return 1;
        }
        fflush(stdout);
        if (!follow)
            return 0;
        struct pollfd ready = {fd, POLLIN, 0};
        poll(&ready, 1, -1);
    }
}

// The device's file: records one per line, read as it grows.
int followFile(int fd, bool follow) {
    host::FileLines file;
    file.adopt(fd);
    for (;;) {
        file.readLines(printRecord);
        fflush(stdout);
        if (!follow)
            return 0;
        struct timespec pause = {0, 100 * 1000 * 1000};
        nanosleep(&pause, nullptr);
    }
}

}  // namespace

int main(int argc, char** argv) {
    vdtool::startTool("dmesg", argc, argv, kUsage);
    bool follow = false;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "-w") {
            follow = true;
        } else {
            fprintf(stderr, "dmesg: bad argument \"%s\"\n%s", argv[i], kUsage);
            return 2;
        }
    }
    std::string device = host::mappedOrEmpty("/dev/kmsg");
    struct stat st;
    if (!device.empty() && lstat(device.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
        int fd = open(device.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        if (fd < 0) {
            fprintf(stderr, "dmesg: cannot read %s: %s\n", device.c_str(), strerror(errno));
            return 1;
        }
        return followFile(fd, follow);
    }
    int fd = open("/dev/kmsg", O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        fprintf(stderr, "dmesg: cannot read the kernel log: %s\n", strerror(errno));
        return 1;
    }
    return followDevice(fd, follow);
}
