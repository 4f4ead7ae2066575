/*
 * Measures the system and its processes from "/proc" and writes the result as one line of JSON.
 * Sampler::sample reads the files through the parsers of proc_stats and fills a Sample, which
 * toJsonLine then formats without reading anything more. CPU use is a difference between two
 * calls, so the sampler keeps the last CPU times and the ticks per pid, and the first call only
 * lays the base. What could not be read does not stop a sample: it is left empty and mostly
 * appears as null in the JSON.
 */
#include "resource_sampler.h"

#include <dirent.h>
#include <jansson.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>

#include "support/kernel_files.h"

namespace vdresource {

namespace {

// Halves go away from zero: 0.25 becomes 0.3.
double tenths(double value) {
    return std::round(value * 10) / 10;
}

// JSON text must be UTF-8: a process name is any bytes, so a byte that is
// not part of a UTF-8 character becomes U+FFFD.
std::string validUtf8(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size();) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        // The leading bits of the first byte give the length of the character. A continuation byte
        // (10xxxxxx) or a byte from 0xF8 up cannot start one and gives 0.
        size_t length = c < 0x80           ? 1
                        : (c >> 5) == 0x6  ? 2
                        : (c >> 4) == 0xE  ? 3
                        : (c >> 3) == 0x1E ? 4
                                           : 0;
        // The size check catches a character cut off at the end of the name, before its missing
        // bytes are read. 0xC0 and 0xC1 could only start overlong forms of ASCII.
        bool ok = length > 0 && i + length <= text.size() && !(length == 2 && c < 0xC2);
        for (size_t k = 1; ok && k < length; ++k)
            ok = (static_cast<unsigned char>(text[i + k]) >> 6) == 0x2;
        if (ok && length > 1) {
            // No overlong forms, surrogates or code points past U+10FFFF.
            unsigned char d = static_cast<unsigned char>(text[i + 1]);
            if ((c == 0xE0 && d < 0xA0) || (c == 0xED && d >= 0xA0) || (c == 0xF0 && d < 0x90) ||
                c > 0xF4 || (c == 0xF4 && d >= 0x90))
                ok = false;
        }
        if (ok) {
            out.append(text, i, length);
            i += length;
        } else {
            out += "\xEF\xBF\xBD";
            // Only one byte is skipped, so a valid character right after a bad byte survives: 0xC3
            // followed by "A" gives U+FFFD and "A".
            ++i;
        }
    }
    return out;
}

// Keeps the order of the vector. The "_new" calls take over the references, so only the returned
// list has to be released, by whoever it is added to. json_string refuses text that is not UTF-8,
// hence validUtf8.
json_t* processList(const std::vector<ProcessUse>& processes) {
    json_t* list = json_array();
    for (const ProcessUse& p : processes) {
        json_t* entry = json_object();
        json_object_set_new(entry, "pid", json_integer(p.pid));
        json_object_set_new(entry, "name", json_string(validUtf8(p.name).c_str()));
        json_object_set_new(entry, "cpu_pct", json_real(tenths(p.cpuPercent)));
        json_object_set_new(entry, "rss_kb", json_integer(static_cast<json_int_t>(p.rssKb)));
        json_array_append_new(list, entry);
    }
    return list;
}

}  // namespace

// A page of 4096 bytes gives 4 kB. The lower bound of 1 keeps a failed sysconf (-1) from making
// every resident size zero.
Sampler::Sampler(std::string procRoot, size_t top)
    : root_(std::move(procRoot)),
      top_(top),
      pageKb_(static_cast<uint64_t>(std::max(1L, sysconf(_SC_PAGESIZE) / 1024))) {}

Sample Sampler::sample() {
    Sample s;
    clock_gettime(CLOCK_REALTIME, &s.wall);
    CpuTimes cpu;
    bool haveCpu = parseCpuTimes(vdplugin::readKernelFile(root_ + "/stat"), cpu);
    uint64_t elapsed = 0;
    if (haveCpu) {
        s.cores = cpu.cores;
        // Without an earlier reading, or when no tick has passed since, there is nothing to divide
        // by: elapsed stays 0 and hasCpu keeps its default.
        if (havePrevious_ && cpu.total > previous_.total) {
            elapsed = cpu.total - previous_.total;
            // The kernel's iowait count can go down, so the idle sum may fall between readings; it
            // then counts as 0 instead of wrapping around.
            uint64_t idle = cpu.idle >= previous_.idle ? cpu.idle - previous_.idle : 0;
            s.hasCpu = true;
            // With 400 ticks passed and 300 of them idle, the use is 25 percent. The min keeps the
            // unsigned subtraction from wrapping if idle grew by more than the total.
            s.cpuPercent = 100.0 * static_cast<double>(elapsed - std::min(idle, elapsed)) /
                           static_cast<double>(elapsed);
        }
    }
    // The result can be ignored: on failure the map stays empty and the JSON shows null for its
    // fields.
    parseMeminfo(vdplugin::readKernelFile(root_ + "/meminfo"), s.memoryKb);
    s.hasLoad = parseLoadavg(vdplugin::readKernelFile(root_ + "/loadavg"), s.load);

    std::vector<ProcessUse> all;
    // Filled anew on each call, so the pids of ended processes are not carried along.
    std::map<pid_t, uint64_t> ticks;
    if (DIR* dir = opendir(root_.c_str())) {
        while (dirent* e = readdir(dir)) {
            // Process folders are named by their pid, which has no leading zero; entries such as
            // "self" or "meminfo" are passed over.
            if (e->d_name[0] < '1' || e->d_name[0] > '9')
                continue;
            ProcessStat stat;
            // A process may end while it is read: it is left out then.
            if (!parseProcessStat(vdplugin::readKernelFile(root_ + "/" + e->d_name + "/stat"),
                                  stat))
                continue;
            ticks[stat.pid] = stat.cpuTicks;
            ProcessUse use;
            use.pid = stat.pid;
            use.name = stat.name;
            use.rssKb = stat.rssPages * pageKb_;
            if (elapsed > 0) {
                // A process not seen last time began since: all its time is new.
                auto before = previousTicks_.find(stat.pid);
                uint64_t since = before == previousTicks_.end() ? 0 : before->second;
                // A pid may have been given to a new process with fewer ticks than the old one
                // had; the use is then 0, not a huge wrapped number.
                uint64_t used = stat.cpuTicks >= since ? stat.cpuTicks - since : 0;
                // The share is of all cores together: on four cores, a process that keeps one core
                // busy uses 100 of 400 ticks, which is 25 percent.
                use.cpuPercent = 100.0 * static_cast<double>(used) / static_cast<double>(elapsed);
            }
            all.push_back(use);
        }
        closedir(dir);
    }
    s.processes = all.size();
    // Works on a copy, since both lists are picked from the same processes. Only the first n
    // places are sorted, and n is capped by the number of processes, so a short list is no
    // problem.
    auto pick = [&](auto greater) {
        std::vector<ProcessUse> sorted = all;
        size_t n = std::min(top_, sorted.size());
        std::partial_sort(sorted.begin(), sorted.begin() + static_cast<long>(n), sorted.end(),
                          greater);
        sorted.resize(n);
        return sorted;
    };
    // Without a CPU measurement every process stands at the same value and a ranking would mean
    // nothing, so the list stays empty.
    if (s.hasCpu) {
        s.topCpu = pick([](const ProcessUse& a, const ProcessUse& b) {
            // Equal values are ordered by pid, so the choice does not depend on the order in which
            // the folder was read.
            return a.cpuPercent != b.cpuPercent ? a.cpuPercent > b.cpuPercent : a.pid < b.pid;
        });
    }
    s.topMemory = pick([](const ProcessUse& a, const ProcessUse& b) {
        return a.rssKb != b.rssKb ? a.rssKb > b.rssKb : a.pid < b.pid;
    });

    if (haveCpu) {
        previous_ = cpu;
        havePrevious_ = true;
    }
    previousTicks_ = std::move(ticks);
    return s;
}

std::string toJsonLine(const Sample& sample, int intervalSeconds) {
    json_t* root = json_object();
    struct tm tm;
    time_t seconds = sample.wall.tv_sec;
    char time[64] = "";
    // If the local time cannot be worked out, "time" is an empty string, and "epoch_ms" still
    // tells when the sample was taken.
    if (localtime_r(&seconds, &tm) != nullptr) {
        char date[32], zone[8];
        strftime(date, sizeof(date), "%Y-%m-%dT%H:%M:%S", &tm);
        strftime(zone, sizeof(zone), "%z", &tm);  // +hhmm, written +hh:mm
        // A zone of "+0530" is split into "+05" and "30". The milliseconds are padded to three
        // digits, so 5 ms is written ".005".
        snprintf(time, sizeof(time), "%s.%03ld%.3s:%s", date, sample.wall.tv_nsec / 1000000, zone,
                 zone + 3);
    }
    json_object_set_new(root, "type", json_string("resource_sample"));
    json_object_set_new(root, "time", json_string(time));
    // The cast comes before the multiplication, so that the product is worked out in jansson's
    // wide integer type even where time_t is narrow.
    json_object_set_new(root, "epoch_ms",
                        json_integer(static_cast<json_int_t>(sample.wall.tv_sec) * 1000 +
                                     sample.wall.tv_nsec / 1000000));
    json_object_set_new(root, "interval_s", json_integer(intervalSeconds));

    json_t* cpu = json_object();
    // Null means not measured, which a reader must be able to tell from a use of 0.
    json_object_set_new(cpu, "use_pct",
                        sample.hasCpu ? json_real(tenths(sample.cpuPercent)) : json_null());
    json_object_set_new(cpu, "cores", json_integer(sample.cores));
    json_object_set_new(root, "cpu", cpu);

    json_t* memory = json_object();
    const struct {
        const char* key;
        const char* field;
    } kMemory[] = {{"total_kb", "MemTotal"},    {"available_kb", "MemAvailable"},
                   {"free_kb", "MemFree"},      {"buffers_kb", "Buffers"},
                   {"cached_kb", "Cached"},     {"swap_total_kb", "SwapTotal"},
                   {"swap_free_kb", "SwapFree"}};
    for (const auto& m : kMemory) {
        auto it = sample.memoryKb.find(m.field);
        // A field the kernel does not report becomes null, so the members of "memory" are the same
        // in every line.
        json_object_set_new(memory, m.key,
                            it == sample.memoryKb.end()
                                    ? json_null()
                                    : json_integer(static_cast<json_int_t>(it->second)));
    }
    auto total = sample.memoryKb.find("MemTotal");
    auto available = sample.memoryKb.find("MemAvailable");
    // Total 1000 and available 250 give 75.0. The comparison of the two also keeps the unsigned
    // subtraction from wrapping.
    json_object_set_new(
            memory, "used_pct",
            total != sample.memoryKb.end() && available != sample.memoryKb.end() &&
                            total->second > 0 && available->second <= total->second
                    ? json_real(tenths(100.0 *
                                       static_cast<double>(total->second - available->second) /
                                       static_cast<double>(total->second)))
                    : json_null());
    json_object_set_new(root, "memory", memory);

    json_t* load = json_object();
    // When the load is unknown, "load" is an empty object, not one with null members.
    if (sample.hasLoad) {
        json_object_set_new(load, "avg_1m", json_real(sample.load.avg1));
        json_object_set_new(load, "avg_5m", json_real(sample.load.avg5));
        json_object_set_new(load, "avg_15m", json_real(sample.load.avg15));
        json_object_set_new(load, "runnable", json_integer(sample.load.runnable));
        json_object_set_new(load, "tasks", json_integer(sample.load.tasks));
    }
    json_object_set_new(root, "load", load);

    json_object_set_new(root, "processes", json_integer(static_cast<json_int_t>(sample.processes)));
    json_object_set_new(root, "top_cpu", processList(sample.topCpu));
    json_object_set_new(root, "top_memory", processList(sample.topMemory));

    // Compact output has no line breaks, and jansson escapes those inside names, so a sample stays
    // on one line. Ten digits are enough for tenths and print 12.3 without the tail of its binary
    // form.
    char* text = json_dumps(root, JSON_COMPACT | JSON_PRESERVE_ORDER | JSON_REAL_PRECISION(10));
    json_decref(root);
    // json_dumps returns null on failure, which a std::string must not be built from; the caller
    // gets an empty line then. The text is jansson's allocation and is released with free.
    std::string line = text != nullptr ? text : "";
    free(text);
    return line;
}

}  // namespace vdresource
