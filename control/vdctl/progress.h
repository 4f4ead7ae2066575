// A one-line progress indicator on standard error, shown only when standard
// error is a terminal: a spinner, what is awaited, and the time so far.
#pragma once

#include <chrono>
#include <string>

namespace vdctl {

class Progress {
  public:
    // Enabled only on a terminal.
    Progress();
    ~Progress();
    bool enabled() const { return enabled_; }
    // Replaces the text and redraws.
    void update(const std::string& text);
    // Redraws with the next spinner frame.
    void tick();
    // Erases the line (before printing a result or an error).
    void clear();

  private:
    void draw();

    bool enabled_;
    bool shown_ = false;
    int frame_ = 0;
    std::string text_;
    std::chrono::steady_clock::time_point start_;
};

}  // namespace vdctl
