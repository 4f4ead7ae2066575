// Where a restarted capture goes on: after the last line it stored.
//
// A capture tool is asked for the log from the time of the last stored line
// on, so its first lines repeat some that are stored already. The filter
// holds lines back until it meets the stored lines' end again and drops
// everything up to there. When that end is not in the output (the log was
// cleared, or the lines are filtered otherwise now), it gives up once the
// output runs past that time by more than a slack, or falls silent, and
// then keeps only lines later than the last stored one.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

namespace vdplugin {

// The time of a line as a number that orders like the log; false when the
// line carries none.
using LineKey = bool (*)(const std::string& line, uint64_t& key);

class ResumeFilter {
  public:
    // Nothing to resume after: every line is new.
    ResumeFilter() = default;
    // `stored`: the last lines stored, oldest first (empty: nothing to
    // resume after). `slack`: how far, in key units, the output's order may
    // stray from the lines' times.
    ResumeFilter(std::vector<std::string> stored, LineKey key, uint64_t slack);

    bool resuming() const { return resuming_; }
    // Takes the next line of the output; appends the lines to store to `out`.
    void take(const std::string& line, std::vector<std::string>& out);
    // The output fell silent before the stored end was met.
    void giveUp(std::vector<std::string>& out);

  private:
    bool metStoredEnd(const std::string& line) const;

    bool resuming_ = false;
    std::vector<std::string> stored_;
    LineKey key_ = nullptr;
    bool hasKey_ = false;
    uint64_t lastKey_ = 0;
    uint64_t slack_ = 0;
    // The stored lines at the end that the output must show before it is
    // met: those of the end's time or later.
    size_t tailRun_ = 0;
    std::vector<std::string> pending_;
    size_t pendingBytes_ = 0;
};

}  // namespace vdplugin
