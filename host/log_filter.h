// Filterspecs over lines of the device log, as logcat reads them: TAG:P or
// *:P with P one of V D I W E F S. "vestrad:D *:S" shows vestrad's lines of
// priority D and above and nothing else.
#pragma once

#include <stddef.h>

#include <map>
#include <string>

namespace host {

class LogFilter {
  public:
    // Adds one filterspec; false when it is not one.
    bool add(const std::string& spec);
    // Makes the default silent ("*:S").
    void silenceByDefault();
    // True when a threadtime line ("MM-DD HH:MM:SS.mmm  PID  TID P TAG: text")
    // passes. Lines of another form always pass.
    bool shows(const std::string& line) const;
    bool shows(const char* line, size_t size) const;
    // True when every line passes (no filterspec narrows the default).
    bool showsEverything() const;

  private:
    int defaultRank_ = 0;  // V
    std::map<std::string, int> byTag_;
};

}  // namespace host
