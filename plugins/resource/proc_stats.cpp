/*
 * Turns the text of four kinds of "/proc" files into numbers without opening any file itself. The
 * parsers keep no state and can be called in any order. Each one gathers its values in locals and
 * assigns the caller's object only at the end, so a false result leaves that object as it was. The
 * strict number check in toNumber is shared by all but the load parser, which relies on sscanf.
 */
#include "proc_stats.h"

#include <stdio.h>
#include <stdlib.h>

#include <sstream>
#include <vector>

namespace vdresource {

namespace {

// Accepting digits only rules out the signs and leading blanks that strtoull would take. The limit
// of 19 digits rules out overflow: 9999999999999999999 still fits in 64 bits, while some numbers
// of 20 digits do not.
bool toNumber(const std::string& word, uint64_t& value) {
    if (word.empty() || word.find_first_not_of("0123456789") != std::string::npos ||
        word.size() > 19)
        return false;
    value = strtoull(word.c_str(), nullptr, 10);
    return true;
}

}  // namespace

bool parseCpuTimes(const std::string& stat, CpuTimes& times) {
    std::istringstream in(stat);
    std::string line;
    CpuTimes parsed;
    bool found = false;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string label;
        words >> label;
        if (label == "cpu") {
            // user nice system idle iowait irq softirq steal (guest time is
            // counted in user time already)
            std::string word;
            // Fewer than eight fields are accepted. For "cpu 10 0 5 80 5 0 0 0" the total is 100
            // and idle is 85, from fields 3 (idle) and 4 (iowait).
            for (int field = 0; field < 8 && words >> word; ++field) {
                uint64_t value = 0;
                if (!toNumber(word, value))
                    return false;
                parsed.total += value;
                if (field == 3 || field == 4)
                    parsed.idle += value;
            }
            found = true;
        } else if (label.size() > 3 && label.compare(0, 3, "cpu") == 0) {
            ++parsed.cores;
        }
    }
    // A total of zero counts as unknown text.
    if (!found || parsed.total == 0)
        return false;
    if (parsed.cores == 0)
        parsed.cores = 1;
    times = parsed;
    return true;
}

bool parseMeminfo(const std::string& text, std::map<std::string, uint64_t>& fields) {
    std::istringstream in(text);
    std::string line;
    std::map<std::string, uint64_t> parsed;
    while (std::getline(in, line)) {
        size_t colon = line.find(':');
        if (colon == std::string::npos || colon == 0)
            continue;
        std::istringstream rest(line.substr(colon + 1));
        std::string number, unit;
        rest >> number >> unit;
        uint64_t value = 0;
        if (!toNumber(number, value))
            continue;
        // Lines without a unit, such as plain counts, are kept as they are; those with another
        // unit are dropped. If a name occurs twice, the last value wins.
        if (unit == "kB" || unit.empty())
            parsed[line.substr(0, colon)] = value;
    }
    // MemTotal serves as the sign that the text really is meminfo.
    if (parsed.count("MemTotal") == 0)
        return false;
    fields = parsed;
    return true;
}

bool parseLoadavg(const std::string& text, Load& load) {
    Load parsed;
    if (sscanf(text.c_str(), "%lf %lf %lf %d/%d", &parsed.avg1, &parsed.avg5, &parsed.avg15,
               &parsed.runnable, &parsed.tasks) != 5)
        return false;
    load = parsed;
    return true;
}

bool parseProcessStat(const std::string& text, ProcessStat& process) {
    // The first " (" and the last ')' enclose the name, whatever it holds: "42 (a (b) c) S ..."
    // gives "a (b) c". Splitting at blanks first would shift all later fields.
    size_t open = text.find(" (");
    size_t close = text.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close < open)
        return false;
    uint64_t pid = 0;
    if (!toNumber(text.substr(0, open), pid) || pid == 0)
        return false;
    // After the name: state (field 3), then fields 4 on; utime and stime
    // are fields 14 and 15, rss field 24.
    std::istringstream rest(text.substr(close + 1));
    std::vector<std::string> fields;
    std::string word;
    while (rest >> word)
        fields.push_back(word);
    // fields[0] is field 3, so field N is at N - 3: utime at 11, stime at 12 and rss at 21, which
    // needs 22 entries.
    if (fields.size() < 22)
        return false;
    uint64_t utime = 0, stime = 0, rss = 0;
    if (!toNumber(fields[11], utime) || !toNumber(fields[12], stime))
        return false;
    // rss may be reported negative for a process being torn down.
    if (!toNumber(fields[21], rss))
        rss = 0;
    process.pid = static_cast<pid_t>(pid);
    process.name = text.substr(open + 2, close - open - 2);
    process.cpuTicks = utime + stime;
    process.rssPages = rss;
    return true;
}

}  // namespace vdresource
