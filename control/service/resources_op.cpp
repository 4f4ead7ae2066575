/*
 * Reads resource samples backwards from a set of rotated JSON Lines files and answers with those
 * of a time window. resourcesOp looks up the module's folder in the daemon's last document, builds
 * the file names newest first and hands them to readSamples. That takes lines from linesFromEnd
 * until a sample is too old or the limit is reached, then reverses what it has. The early stop
 * relies on times that grow within a file and from older files to newer ones.
 */
#include "control/service/resources_op.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>

#include "control/service/device_state.h"
#include "control/service/log_files.h"
#include "host/files.h"

namespace vdservice {

using vdcontrol::Json;

namespace {

const char kModule[] = "ResourceModule";
const char kFile[] = "resource.jsonl";
constexpr int kMaxRotated = 10;  // "Resource Log file count" is at most 10
constexpr size_t kMaxSamples = 5000;
constexpr size_t kChunk = 256 * 1024;
// Bounds the work on one file: of a larger one, only the last 16 MiB are read.
constexpr off_t kMaxBytesPerFile = 16 * 1024 * 1024;

// Calls `take` with each whole line of the file, newest first, until it
// returns false.
template <typename Take>
void linesFromEnd(const std::string& devicePath, Take take) {
    // O_NOFOLLOW refuses a symbolic link as the last part of the path, and O_NONBLOCK keeps the
    // open from waiting if the name is a FIFO.
    int fd = host::open(devicePath.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return;
    off_t end = lseek(fd, 0, SEEK_END);
    off_t stop = end > kMaxBytesPerFile ? end - kMaxBytesPerFile : 0;
    std::string carry;  // the start of the line that ends the text read so far
    bool first = true;
    bool more = true;
    while (more && end > stop) {
        off_t start = std::max(stop, end - static_cast<off_t>(kChunk));
        std::string chunk(static_cast<size_t>(end - start), '\0');
        ssize_t n = pread(fd, &chunk[0], chunk.size(), start);
        // After a short read the carried text would no longer join up with what precedes it. Since
        // `end` is still above 0 here, the carry is dropped as well.
        if (n != static_cast<ssize_t>(chunk.size()))
            break;
        // Joins a line split between two reads. If "a\nbcd\n" is split after "b", the first read
        // leaves "cd" as the carry, and the next one becomes "a\nbcd".
        chunk += carry;
        if (first) {
            // A line still being written has no line end yet.
            size_t last = chunk.rfind('\n');
            chunk.resize(last == std::string::npos ? 0 : last + 1);
            first = false;
        }
        size_t lineEnd = chunk.size();
        for (;;) {
            // `lineEnd` is where the current line stops, without its newline. In "a\nb\n" the
            // first pass finds only an empty rest, which is skipped, the second hands over "b",
            // and "a" is left as the carry.
            size_t nl = lineEnd == 0 ? std::string::npos : chunk.rfind('\n', lineEnd - 1);
            if (nl == std::string::npos)
                break;
            if (nl + 1 < lineEnd && !take(chunk.substr(nl + 1, lineEnd - nl - 1))) {
                more = false;
                break;
            }
            lineEnd = nl;
        }
        carry = chunk.substr(0, lineEnd);
        end = start;
    }
    // The rest is a whole line only when reading got to the start of the file. At the size bound
    // it may lack its beginning, so it is left out.
    if (more && end == 0 && !carry.empty())
        take(carry);
    ::close(fd);
}

// Returns a new reference, which the "o" of json_pack takes over. A missing group, a missing key
// or a value that is no number gives null, and an integer becomes a real.
json_t* member(json_t* sample, const char* group, const char* key) {
    json_t* value = json_object_get(json_object_get(sample, group), key);
    return json_is_number(value) ? json_real(json_number_value(value)) : json_null();
}

}  // namespace

std::vector<Json> readSamples(const std::vector<std::string>& devicePaths, int64_t sinceMs,
                              size_t limit) {
    std::vector<Json> newestFirst;
    bool older = false;
    for (const std::string& path : devicePaths) {
        if (older || newestFirst.size() >= limit)
            break;
        linesFromEnd(path, [&](const std::string& line) {
            Json sample = Json::parse(line);
            // Jansson gives null for a lookup in something that is not an object, so this may come
            // before the checks.
            json_t* time = json_object_get(sample.get(), "epoch_ms");
            if (!sample || !json_is_object(sample.get()) || !json_is_integer(time))
                return true;  // a line cut by a crash, or not a sample
            if (json_integer_value(time) <= sinceMs) {
                older = true;
                return false;
            }
            newestFirst.push_back(std::move(sample));
            return newestFirst.size() < limit;
        });
    }
    std::reverse(newestFirst.begin(), newestFirst.end());
    return newestFirst;
}

OpResult resourcesOp(OpContext& ctx) {
    json_t* since = json_object_get(ctx.request.get(), "since_ms");
    if (since != nullptr && (!json_is_integer(since) || json_integer_value(since) < 0))
        return OpResult::failed(OpResult::Invalid, "\"since_ms\" is a time in milliseconds");
    int64_t sinceMs = since != nullptr ? json_integer_value(since) : nowMs() - 3600 * 1000;

    vdcontrol::Document document = lastDocument(ctx.link.view());
    bool installed = false;
    std::string enabled;
    for (const vdcontrol::ModuleSettings& m : document) {
        if (m.name == kModule) {
            installed = true;
            enabled = vdcontrol::enableValue(m);
        }
    }
    std::string folder = daemonFolder();
    for (const ModuleFolder& m : moduleFolders(document)) {
        if (m.module == kModule)
            folder = m.folder;
    }
    std::vector<std::string> paths;
    std::string base = folder + kFile;
    paths.push_back(base);
    for (int i = 1; i <= kMaxRotated; ++i)
        paths.push_back(base + "." + std::to_string(i));
    std::vector<Json> samples = readSamples(paths, sinceMs, kMaxSamples);

    json_t* list = json_array();
    json_t* interval = json_null();
    for (const Json& s : samples) {
        json_array_append_new(
                list, json_pack("{s:I,s:o,s:o,s:o,s:o,s:o}", "epoch_ms",
                                json_integer_value(json_object_get(s.get(), "epoch_ms")), "cpu_pct",
                                member(s.get(), "cpu", "use_pct"), "memory_pct",
                                member(s.get(), "memory", "used_pct"), "load_1m",
                                member(s.get(), "load", "avg_1m"), "load_5m",
                                member(s.get(), "load", "avg_5m"), "load_15m",
                                member(s.get(), "load", "avg_15m")));
    }
    if (!samples.empty()) {
        // The samples are oldest first, so the last is the newest, and its interval is reported
        // for the whole list.
        json_t* i = json_object_get(samples.back().get(), "interval_s");
        if (json_is_integer(i))
            interval = json_integer(json_integer_value(i));
    }
    OpResult result;
    result.result.set("installed", json_boolean(installed));
    // An empty value, as when the module is not in the document, is reported as null rather than
    // false.
    result.result.set("enabled", enabled.empty() ? json_null() : json_boolean(enabled == "true"));
    result.result.set("folder", folder);
    result.result.set("interval_s", interval);
    result.result.set("samples", list);
    result.result.set("latest",
                      samples.empty() ? json_null() : json_deep_copy(samples.back().get()));
    return result;
}

}  // namespace vdservice
