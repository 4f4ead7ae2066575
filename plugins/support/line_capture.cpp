/*
 * Feeds a child tool's output to a rotating log, one poll loop waiting on the tool, the stop
 * signal and the timers for file check, sync and tick. While a resume is under way, each complete
 * line goes through the ResumeFilter, and what it lets out is stored from a list; afterwards whole
 * blocks are written as read, without splitting them for the log. In both modes the bytes after
 * the last line feed wait in `partial` for the next read, and Storer keeps the last lines in
 * `stored` for the next run.
 */
#include "line_capture.h"

#include <errno.h>
#include <poll.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>

#include "tool_process.h"

namespace vdplugin {

namespace {

using Clock = std::chrono::steady_clock;

int millisUntil(Clock::time_point when, Clock::time_point now) {
    // The cast drops the fraction, so one is added to keep poll() from waking just before the
    // deadline: 2.4 ms left gives 3. A deadline well past gives 0, as a negative timeout would
    // wait without end; the upper bound keeps the value within an int.
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(when - now).count();
    return static_cast<int>(std::max<long long>(0, std::min<long long>(left + 1, 1 << 30)));
}

class Storer {
  public:
    Storer(RotatingLog& log, std::vector<std::string>& stored, size_t keep)
        : log_(log), stored_(stored), keep_(keep) {}

    void store(std::vector<std::string>& lines) {
        if (lines.empty())
            return;
        std::string block;
        for (const std::string& line : lines) {
            block += line;
            block += '\n';
        }
        log_.append(block.data(), block.size());
        // No more than the last `keep_` lines can survive trim(), so earlier ones are not copied
        // at all.
        size_t take = std::min(lines.size(), keep_);
        stored_.insert(stored_.end(), lines.end() - static_cast<long>(take), lines.end());
        trim();
        lines.clear();
    }

    // Stores whole lines (each ending in a line feed) as they came, and
    // keeps the last of them for a resume.
    void storeBlock(const char* data, size_t size) {
        if (size == 0)
            return;
        log_.append(data, size);
        // The start of the last `keep_` lines, found from the end.
        const char* end = data + size;
        // With `keep_` 2 and "a\nb\nc\n", `feed` starts at offset 5; the feeds found before it are
        // at 3 and 1, so `from` ends at 2 and "b" and "c" are kept. A block with fewer lines is
        // taken from its start.
        const char* from = data;
        const char* feed = end - 1;  // ending the line counted next
        for (size_t count = 0; count < keep_; ++count) {
            const char* before =
                    feed > data ? static_cast<const char*>(memrchr(data, '\n', feed - data))
                                : nullptr;
            if (before == nullptr) {
                from = data;
                break;
            }
            from = before + 1;
            feed = before;
        }
        for (const char* at = from; at < end;) {
            // Finds a feed each time because the block ends in one; a caller passing an unfinished
            // line would break this loop.
            const char* nl = static_cast<const char*>(memchr(at, '\n', end - at));
            stored_.emplace_back(at, nl);
            at = nl + 1;
        }
        trim();
    }

  private:
    void trim() {
        if (stored_.size() > keep_)
            stored_.erase(stored_.begin(), stored_.end() - static_cast<long>(keep_));
    }

    RotatingLog& log_;
    std::vector<std::string>& stored_;
    size_t keep_;
};

}  // namespace

CaptureEnd runLineCapture(LineCaptureOptions options, const StopSignal& stop,
                          std::vector<std::string>& stored, size_t keep) {
    RotatingLog log(options.folder, options.file, options.maxBytes, options.fileCount);
    log.checkFile();
    Storer storer(log, stored, keep);
    // Refers into `options`, which was passed by value, so the caller's own filter object stays as
    // it was.
    ResumeFilter& resume = options.resume;
    // Both parts are needed: calling an empty function throws, and a zero interval would tick on
    // every turn of the loop.
    const bool ticking = options.tick && options.tickInterval.count() > 0;
    if (ticking)
        options.tick(log);

    ToolProcess tool;
    if (stop.raised() || !tool.start(options.tool, options.args))
        return stop.raised() ? CaptureEnd::Stopped : CaptureEnd::Ended;

    CaptureEnd end = CaptureEnd::Ended;
    std::string partial;
    std::vector<std::string> lines;
    std::vector<char> buffer(1024 * 1024);
    auto now = Clock::now();
    auto nextCheck = now + kFileCheckInterval;
    auto nextSync = now + options.syncInterval;
    auto nextTick = now + options.tickInterval;
    // The output's silence counts once it has begun.
    bool sawOutput = false;
    auto lastOutput = now;
    for (;;) {
        auto wake = std::min(nextCheck, nextSync);
        if (ticking)
            wake = std::min(wake, nextTick);
        if (resume.resuming() && sawOutput)
            wake = std::min(wake, lastOutput + kResumeSilence);
        struct pollfd ready[2] = {{tool.output(), POLLIN, 0}, {stop.fd(), POLLIN, 0}};
        // Takes the time afresh, since `now` dates from before the last read and store. EINTR is
        // no error here: the turn goes on to the timers.
        int n = poll(ready, 2, millisUntil(wake, Clock::now()));
        if (n < 0 && errno != EINTR)
            break;
        // Looked at before the output, so a tool that prints without pause cannot hold up a stop.
        if (n > 0 && ready[1].revents != 0) {
            end = CaptureEnd::Stopped;
            break;
        }
        now = Clock::now();
        if (n > 0 && ready[0].revents != 0) {
            ssize_t got = read(tool.output(), buffer.data(), buffer.size());
            // Any event on the pipe leads to a read, a hang-up too, so what is left in it is read
            // before 0 reports the end.
            if (got == 0 || (got < 0 && errno != EINTR && errno != EAGAIN))
                break;  // the end of the stream
            if (got > 0) {
                sawOutput = true;
                lastOutput = now;
                if (resume.resuming()) {
                    partial.append(buffer.data(), static_cast<size_t>(got));
                    size_t start = 0, nl;
                    while ((nl = partial.find('\n', start)) != std::string::npos) {
                        // The rest of this read goes through the filter even if a line in it ends
                        // the resume; block storing begins with the next read.
                        resume.take(partial.substr(start, nl - start), lines);
                        start = nl + 1;
                    }
                    partial.erase(0, start);
                    storer.store(lines);
                } else {
                    // Past a resume the lines go on as they were read.
                    const char* data = buffer.data();
                    const char* end = data + got;
                    // With "ab" held and "c\nde\nf" read, "abc\n" is stored first, then "de\n",
                    // and "f" is held for the next read.
                    if (!partial.empty()) {
                        const char* nl = static_cast<const char*>(memchr(data, '\n', end - data));
                        if (nl == nullptr) {
                            partial.append(data, end);
                            data = end;
                        } else {
                            partial.append(data, nl + 1);
                            storer.storeBlock(partial.data(), partial.size());
                            partial.clear();
                            data = nl + 1;
                        }
                    }
                    if (data < end) {
                        const char* last =
                                static_cast<const char*>(memrchr(data, '\n', end - data));
                        // Without a feed `whole` equals `data`: nothing is stored and all of it is
                        // held.
                        const char* whole = last != nullptr ? last + 1 : data;
                        storer.storeBlock(data, static_cast<size_t>(whole - data));
                        partial.append(whole, end);
                    }
                }
            }
        }
        if (resume.resuming() && sawOutput && now - lastOutput >= kResumeSilence) {
            resume.giveUp(lines);
            storer.store(lines);
        }
        if (now >= nextCheck) {
            log.checkFile();
            // Counted from now, not from the missed deadline, so a long delay is followed by one
            // check rather than a burst.
            nextCheck = now + kFileCheckInterval;
        }
        if (ticking && now >= nextTick) {
            options.tick(log);
            nextTick = now + options.tickInterval;
        }
        if (now >= nextSync) {
            // Comes after the tick, so lines the module has just added are synced too.
            log.sync();
            nextSync = now + options.syncInterval;
        }
    }
    tool.end();
    // An unfinished last line is not stored: the tool prints it again, whole,
    // when the capture goes on.
    if (resume.resuming()) {
        // Lines the filter still holds back would be lost with it; they are stored before the last
        // sync.
        resume.giveUp(lines);
        storer.store(lines);
    }
    log.sync();
    return end;
}

}  // namespace vdplugin
