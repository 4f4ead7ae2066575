// What the resource module reads from the kernel's "/proc": the text of its
// files parsed into numbers. Every parser takes the file's text and fails
// (false) rather than guess on text it does not know.
#pragma once

#include <stdint.h>
#include <sys/types.h>

#include <map>
#include <string>

namespace vdresource {

// The first ("cpu") line of /proc/stat, in clock ticks summed over all cores.
struct CpuTimes {
    uint64_t total = 0;  // every state
    uint64_t idle = 0;   // idle and iowait
    int cores = 0;       // the "cpuN" lines
};
bool parseCpuTimes(const std::string& stat, CpuTimes& times);

// /proc/meminfo: every "Name: value kB" line, in kB.
bool parseMeminfo(const std::string& text, std::map<std::string, uint64_t>& fields);

// /proc/loadavg: "0.52 0.58 0.59 1/467 12345".
struct Load {
    double avg1 = 0, avg5 = 0, avg15 = 0;
    int runnable = 0;
    int tasks = 0;
};
bool parseLoadavg(const std::string& text, Load& load);

// /proc/<pid>/stat: "pid (comm) state ppid ...", comm may hold blanks and
// parentheses.
struct ProcessStat {
    pid_t pid = 0;
    std::string name;
    uint64_t cpuTicks = 0;  // utime + stime
    uint64_t rssPages = 0;
};
bool parseProcessStat(const std::string& text, ProcessStat& process);

}  // namespace vdresource
