#include "bench/support/daemon_bench.h"

#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

namespace vdbench {

namespace {
// A small file of /proc, read with plain calls: the process may end while
// it is read.
std::string procText(const std::string& path) {
    std::string text;
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return text;
    char buffer[4096];
    ssize_t n;
    while ((n = read(fd, buffer, sizeof(buffer))) > 0)
        text.append(buffer, static_cast<size_t>(n));
    close(fd);
    return text;
}

long statusField(pid_t pid, const char* field) {
    std::istringstream status(procText("/proc/" + std::to_string(pid) + "/status"));
    std::string line;
    std::string key = std::string(field) + ":";
    while (std::getline(status, line)) {
        if (line.compare(0, key.size(), key) == 0)
            return strtol(line.c_str() + key.size(), nullptr, 10);
    }
    return -1;
}
}  // namespace

long residentKiB(pid_t pid) {
    return statusField(pid, "VmRSS");
}

long peakResidentKiB(pid_t pid) {
    return statusField(pid, "VmHWM");
}

void writeLogFile(const std::string& hostPath, size_t size, unsigned seed) {
    static const char* const kTags[] = {"ActivityManager", "WifiService",  "wpa_supplicant",
                                        "Zygote",          "BatteryStats", "InputDispatcher",
                                        "chatty",          "libc",         "TelephonyManager"};
    static const char* const kWords[] = {"connected", "scan",  "rssi=-61", "freed", "timeout",
                                         "Displayed", "state", "ok",       "pid",   "uid=10123"};
    FILE* out = fopen(hostPath.c_str(), "wb");
    if (out == nullptr)
        abort();
    std::string chunk;
    // Unsigned arithmetic wraps, so a seed gives the same text on each run.
    unsigned state = seed * 2654435761u + 1;
    size_t written = 0;
    char line[256];
    for (unsigned n = 0; written < size; ++n) {
        state = state * 1103515245u + 12345u;
        // For the clock n counts hundredths of a second, so n = 6150 prints 00:01:01; the other
        // fields take different bits of `state`.
        int len = snprintf(
                line, sizeof(line), "01-31 %02u:%02u:%02u.%03u %5u %5u %c %s: %s %s %u %s\n",
                (n / 360000) % 24, (n / 6000) % 60, (n / 100) % 60, (state >> 7) % 1000,
                1000 + state % 900, 1000 + (state >> 10) % 900, "VDIWE"[(state >> 3) % 5],
                kTags[(state >> 5) % 9], kWords[(state >> 9) % 10], kWords[(state >> 13) % 10],
                (state >> 16) % 100000, kWords[(state >> 20) % 10]);
        size_t take = static_cast<size_t>(len);
        // The last line is cut short where needed, so the file has exactly `size` bytes and
        // written == size is sure to flush the last chunk.
        if (take > size - written)
            take = size - written;
        chunk.append(line, take);
        written += take;
        if (chunk.size() >= (1 << 20) || written == size) {
            if (fwrite(chunk.data(), 1, chunk.size(), out) != chunk.size())
                abort();
            chunk.clear();
        }
    }
    fclose(out);
}

namespace {
// Fields 14 and 15 of /proc/<pid>/stat: utime and stime.
bool statTimes(pid_t pid, double times[2]) {
    std::string text = procText("/proc/" + std::to_string(pid) + "/stat");
    size_t paren = text.rfind(')');
    if (paren == std::string::npos)
        return false;
    std::istringstream fields(text.substr(paren + 2));
    std::string field;
    // After the name: state is field 3; utime is field 14.
    for (int i = 3; i < 14 && fields >> field; ++i) {
    }
    const double tick = static_cast<double>(sysconf(_SC_CLK_TCK));
    for (int i = 0; i < 2; ++i) {
        long long value;
        if (!(fields >> value))
            return false;
        times[i] = static_cast<double>(value) / tick;
    }
    return true;
}
}  // namespace

double cpuSeconds(pid_t pid) {
    double t[2];
    return statTimes(pid, t) ? t[0] + t[1] : -1;
}

pid_t childNamed(pid_t parent, const std::string& name) {
    DIR* dir = opendir("/proc");
    if (dir == nullptr)
        return -1;
    pid_t found = -1;
    while (struct dirent* e = readdir(dir)) {
        if (e->d_name[0] < '0' || e->d_name[0] > '9')
            continue;
        std::string text = procText(std::string("/proc/") + e->d_name + "/stat");
        size_t open = text.find('(');
        size_t close = text.rfind(')');
        if (open == std::string::npos || close == std::string::npos)
            continue;
        std::istringstream fields(text.substr(close + 2));
        std::string state;
        long ppid = 0;
        if (text.substr(open + 1, close - open - 1) == name && fields >> state >> ppid &&
            ppid == parent) {
            found = static_cast<pid_t>(atol(e->d_name));
            break;
        }
    }
    closedir(dir);
    return found;
}

CpuBusy::CpuBusy() : start_(sample()) {}

// Per processor of this process's set: (busy, total) jiffies.
std::vector<std::pair<unsigned long long, unsigned long long>> CpuBusy::sample() const {
    cpu_set_t set;
    CPU_ZERO(&set);
    sched_getaffinity(0, sizeof(set), &set);
    std::vector<std::pair<unsigned long long, unsigned long long>> out;
    std::ifstream in("/proc/stat");
    std::string line;
    while (std::getline(in, line)) {
        if (line.compare(0, 3, "cpu") != 0 || line.size() < 4 || line[3] < '0' || line[3] > '9')
            continue;
        std::istringstream fields(line.substr(3));
        int cpu;
        fields >> cpu;
        unsigned long long v[8] = {0};
        for (unsigned long long& x : v)
            fields >> x;
        if (cpu < 0 || cpu >= CPU_SETSIZE || !CPU_ISSET(cpu, &set))
            continue;
        unsigned long long idle = v[3] + v[4];
        unsigned long long total = 0;
        for (unsigned long long x : v)
            total += x;
        out.emplace_back(total - idle, total);
    }
    return out;
}

double CpuBusy::sinceStart() const {
    auto now = sample();
    unsigned long long busy = 0, total = 0;
    for (size_t i = 0; i < now.size() && i < start_.size(); ++i) {
        busy += now[i].first - start_[i].first;
        total += now[i].second - start_[i].second;
    }
    return total > 0 ? static_cast<double>(busy) / static_cast<double>(total) : 0;
}

double loadAverage() {
    double load[1] = {0};
    return getloadavg(load, 1) == 1 ? load[0] : -1;
}

double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace vdbench
