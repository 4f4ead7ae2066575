/*
 * Answers questions about processes from the text and folders under /proc, without signals or
 * waiting. Queries about children and about whether a process has ended share one parser of the
 * stat line; queries about threads and descriptors share one lister of a folder's numeric entries.
 * Nothing is cached, so a result is a snapshot that may be out of date on return. A process that
 * cannot be read gives an empty result, or counts as ended, instead of an error.
 */
#include "tests/support/child_processes.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <sstream>

namespace vdtest {

namespace {

struct ProcessStat {
    std::string name;
    char state = '?';
    long ppid = 0;
};

// False when the process is gone, also while it is being read: a process
// may end at any moment, so nothing here throws.
bool readStat(const std::string& pid, ProcessStat& stat) {
    int fd = open(("/proc/" + pid + "/stat").c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    // A longer line is cut at its end; the fields wanted here stand at its front.
    char buffer[1024];
    ssize_t n = read(fd, buffer, sizeof(buffer) - 1);
    close(fd);
    if (n <= 0)
        return false;
    // "pid (comm) state ppid ...": comm may hold blanks and parentheses, so
    // the fields are read from its last closing parenthesis on.
    std::string text(buffer, static_cast<size_t>(n));
    size_t nameStart = text.find('(');
    size_t nameEnd = text.rfind(')');
    if (nameStart == std::string::npos || nameEnd == std::string::npos || nameEnd < nameStart)
        return false;
    // For "12 (a) b) S 7" the name is "a) b", and the rest gives state S and parent 7.
    stat.name = text.substr(nameStart + 1, nameEnd - nameStart - 1);
    std::istringstream rest(text.substr(nameEnd + 1));
    rest >> stat.state >> stat.ppid;
    return true;
}

}  // namespace

std::vector<pid_t> childrenNamed(pid_t parent, const std::string& name) {
    std::vector<pid_t> children;
    DIR* proc = opendir("/proc");
    if (proc == nullptr)
        return children;
    while (dirent* entry = readdir(proc)) {
        char* end = nullptr;
        long pid = strtol(entry->d_name, &end, 10);
        ProcessStat stat;
        // Names such as "self" convert to 0 and drop out before their stat is read.
        if (pid > 0 && *end == '\0' && readStat(entry->d_name, stat) && stat.ppid == parent &&
            stat.name == name) {
            children.push_back(static_cast<pid_t>(pid));
        }
    }
    closedir(proc);
    return children;
}

bool processEnded(pid_t pid) {
    ProcessStat stat;
    return !readStat(std::to_string(pid), stat) || stat.state == 'Z';
}

namespace {
std::string procFolder(pid_t pid, const char* what) {
    return "/proc/" + (pid == 0 ? std::string("self") : std::to_string(pid)) + "/" + what;
}

std::vector<long> numberedEntries(const std::string& folder) {
    std::vector<long> numbers;
    DIR* dir = opendir(folder.c_str());
    if (dir == nullptr)
        return numbers;
    while (dirent* entry = readdir(dir)) {
        char* end = nullptr;
        long number = strtol(entry->d_name, &end, 10);
        // Descriptor 0 is a real entry, so a name without digits is told apart by where parsing
        // stopped, not by the value 0.
        if (end != entry->d_name && *end == '\0')
            numbers.push_back(number);
    }
    closedir(dir);
    // readdir promises no order; sorting as numbers puts 10 after 9.
    std::sort(numbers.begin(), numbers.end());
    return numbers;
}
}  // namespace

size_t threadCount(pid_t pid) {
    return numberedEntries(procFolder(pid, "task")).size();
}

std::vector<std::string> openDescriptors(pid_t pid) {
    std::string folder = procFolder(pid, "fd");
    std::vector<std::string> out;
    for (long fd : numberedEntries(folder)) {
        char target[4096];
        // readlink adds no terminator, so one byte is held back for it.
        ssize_t n =
                readlink((folder + "/" + std::to_string(fd)).c_str(), target, sizeof(target) - 1);
        if (n < 0)
            continue;  // the one that listed the folder, closed by now
        target[n] = '\0';
        out.push_back(std::to_string(fd) + " -> " + target);
    }
    return out;
}

}  // namespace vdtest
