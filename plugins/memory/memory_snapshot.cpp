/*
 * Turns a proc tree into a text report, stores it under a name made from the time, and removes old
 * reports. The functions share no memory, only the folder and the form of the names: what
 * snapshotName builds, parseName must accept, or keepNewest would pass over the files and they
 * would pile up. A report is written under a temporary name and gets its final one only when it is
 * complete.
 */
#include "memory_snapshot.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <sstream>
#include <vector>

#include "support/folder.h"
#include "support/kernel_files.h"

namespace vdmemory {

namespace {

// The value of the "Key:" line of /proc/<pid>/status or smaps_rollup, with
// its blanks around; empty when there is none.
std::string field(const std::string& text, const std::string& key) {
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        // The colon must follow the key directly, so "Pss" does not match a "Pss_Anon:" line. The
        // size test comes first to keep that index inside the line.
        if (line.size() > key.size() && line.compare(0, key.size(), key) == 0 &&
            line[key.size()] == ':') {
            size_t from = line.find_first_not_of(" \t", key.size() + 1);
            return from == std::string::npos ? "" : line.substr(from);
        }
    }
    return "";
}

// A "N kB" value; -1 when there is none.
long fieldKb(const std::string& text, const char* key) {
    // Parsing stops at the blank before the unit, so "1234 kB" gives 1234. Kernel threads have no
    // VmRSS line and get -1.
    std::string value = field(text, key);
    if (value.empty() || value[0] < '0' || value[0] > '9')
        return -1;
    return strtol(value.c_str(), nullptr, 10);
}

// memory_YYYYMMDD-HHMMSS[-N].txt: its stamp and N (0 when absent).
bool parseName(const std::string& name, std::string& stamp, int& other) {
    const std::string prefix = "memory_", suffix = ".txt";
    // The minimum length is 7 + 15 + 4 = 26, which guarantees the 15 characters that the loop
    // below indexes.
    if (name.size() < prefix.size() + 15 + suffix.size() ||
        name.compare(0, prefix.size(), prefix) != 0 ||
        name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
        return false;
    std::string middle = name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
    for (size_t i = 0; i < 15; ++i) {
        char c = middle[i];
        if (i == 8 ? c != '-' : (c < '0' || c > '9'))
            return false;
    }
    other = 0;
    if (middle.size() > 15) {
        // A lone dash is refused, and at most three digits may follow it, so atoi cannot overflow.
        if (middle[15] != '-' || middle.size() == 16 || middle.size() > 19 ||
            middle.find_first_not_of("0123456789", 16) != std::string::npos)
            return false;
        other = atoi(middle.c_str() + 16);
    }
    stamp = middle.substr(0, 15);
    return true;
}

struct Process {
    long pid;
    std::string name;
    long rss, pss, swap;
};

// A missing value is shown as "-" to keep it apart from a real 0.
std::string kb(long value) {
    return value < 0 ? "-" : std::to_string(value);
}

std::string localStamp(const struct timespec& wall, const char* format) {
    struct tm tm;
    time_t seconds = wall.tv_sec;
    char text[64] = "";
    if (localtime_r(&seconds, &tm) != nullptr)
        strftime(text, sizeof(text), format, &tm);
    return text;
}

}  // namespace

std::string snapshotText(const std::string& procRoot, const struct timespec& wall) {
    std::ostringstream out;
    out << "Memory snapshot " << localStamp(wall, "%Y-%m-%d %H:%M:%S %z") << "\n\n";
    out << "== /proc/meminfo ==\n" << vdplugin::readKernelFile(procRoot + "/meminfo") << "\n";
    std::vector<Process> processes;
    if (DIR* dir = opendir(procRoot.c_str())) {
        while (dirent* e = readdir(dir)) {
            char* end = nullptr;
            long pid = strtol(e->d_name, &end, 10);
            // Only names that are a positive number throughout are processes; "self" and "meminfo"
            // are passed over.
            if (pid <= 0 || *end != '\0')
                continue;
            std::string base = procRoot + "/" + e->d_name;
            std::string status = vdplugin::readKernelFile(base + "/status");
            if (status.empty())
                continue;  // ended meanwhile
            Process p;
            p.pid = pid;
            p.name = field(status, "Name");
            p.rss = fieldKb(status, "VmRSS");
            p.swap = fieldKb(status, "VmSwap");
            p.pss = fieldKb(vdplugin::readKernelFile(base + "/smaps_rollup"), "Pss");
            processes.push_back(p);
        }
        closedir(dir);
    }
    std::sort(processes.begin(), processes.end(), [](const Process& a, const Process& b) {
        // Processes without a resident set carry -1 and so come last. The PID breaks ties, which
        // makes the order repeatable.
        return a.rss != b.rss ? a.rss > b.rss : a.pid < b.pid;
    });
    out << "== processes (kB, largest resident set first) ==\n";
    char line[512];
    snprintf(line, sizeof(line), "%8s %10s %10s %10s  %s\n", "PID", "RSS", "PSS", "SWAP", "NAME");
    out << line;
    for (const Process& p : processes) {
        // The strings from kb are temporaries that live until the call has ended, so their
        // pointers are good for its duration only.
        snprintf(line, sizeof(line), "%8ld %10s %10s %10s  %s\n", p.pid, kb(p.rss).c_str(),
                 kb(p.pss).c_str(), kb(p.swap).c_str(), p.name.c_str());
        out << line;
    }
    return out.str();
}

std::string snapshotName(const struct timespec& wall, int other) {
    std::string name = "memory_" + localStamp(wall, "%Y%m%d-%H%M%S");
    if (other > 0)
        name += "-" + std::to_string(other);
    return name + ".txt";
}

bool isSnapshotName(const std::string& name) {
    std::string stamp;
    int other;
    return parseName(name, stamp, other);
}

std::string writeSnapshot(const std::string& folder, const struct timespec& wall,
                          const std::string& text) {
    vdplugin::Descriptor dir(vdplugin::openFolder(folder, true));
    if (!dir.valid())
        return "";
    // This name does not parse as a snapshot, so keepNewest neither counts nor removes it.
    const std::string part = ".memory.part";
    // An interrupted run may have left the part behind, and O_EXCL below would then fail every
    // time.
    unlinkat(dir.get(), part.c_str(), 0);
    vdplugin::Descriptor out(openat(dir.get(), part.c_str(),
                                    O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0664));
    if (!out.valid())
        return "";
    bool ok = true;
    for (size_t done = 0; ok && done < text.size();) {
        ssize_t n = write(out.get(), text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        ok = n > 0;
        done += ok ? static_cast<size_t>(n) : 0;
    }
    // Synced before linking, so a final name is not given to content that failed to reach the
    // disk.
    ok = ok && fsync(out.get()) == 0;
    // Tries the plain name, then -1 to -99. A link fails with EEXIST where a rename would replace
    // the earlier snapshot of the same second; any other error ends the search.
    for (int other = 0; ok && other < 100; ++other) {
        std::string name = snapshotName(wall, other);
        // Linked under its name only when that is free, then the part goes.
        if (linkat(dir.get(), part.c_str(), dir.get(), name.c_str(), 0) == 0) {
            unlinkat(dir.get(), part.c_str(), 0);
            return name;
        }
        if (errno != EEXIST)
            break;
    }
    unlinkat(dir.get(), part.c_str(), 0);
    return "";
}

// Removes the oldest snapshots until `keep` are left, counting `newest` among them when it is
// named. That one is never removed, whatever its stamp says.
void keepNewest(const std::string& folder, int keep, const std::string& newest) {
    vdplugin::Descriptor dir(vdplugin::openFolder(folder, false));
    if (!dir.valid())
        return;
    struct Snapshot {
        std::string stamp;
        int other;
        std::string name;
    };
    std::vector<Snapshot> snapshots;
    // closedir closes the descriptor it was given, and the folder's own is still needed for the
    // removals, so the listing gets a copy.
    int copy = dup(dir.get());
    DIR* listing = copy >= 0 ? fdopendir(copy) : nullptr;
    if (listing == nullptr) {
        // fdopendir takes the copy over only on success; otherwise it has to be closed here.
        if (copy >= 0)
            close(copy);
        return;
    }
    while (dirent* e = readdir(listing)) {
        Snapshot s;
        s.name = e->d_name;
        if (s.name != newest && parseName(s.name, s.stamp, s.other))
            snapshots.push_back(s);
    }
    closedir(listing);
    // Names order by time, and by N within a second.
    std::sort(snapshots.begin(), snapshots.end(), [](const Snapshot& a, const Snapshot& b) {
        // N is compared as a number, because as text "-10" would come before "-2".
        return a.stamp != b.stamp ? a.stamp < b.stamp : a.other < b.other;
    });
    size_t others = newest.empty() ? static_cast<size_t>(keep) : static_cast<size_t>(keep - 1);
    // With keep 3, a named newest and five others, room is 2 and the three oldest go. With keep 0
    // the wrapped keep - 1 is discarded here and all the others go.
    size_t room = keep > 0 ? others : 0;
    // Adding room on the left avoids an unsigned subtraction that would wrap when there are fewer
    // files than room.
    for (size_t i = 0; i + room < snapshots.size(); ++i)
        unlinkat(dir.get(), snapshots[i].name.c_str(), 0);
}

}  // namespace vdmemory
