// Runs a program on a pseudo-terminal of its own, as a person at a terminal
// would: its standard input, output and error are the terminal.
#pragma once

#include <string>
#include <vector>

namespace vdtest {

struct TerminalResult {
    int status = -1;     // exit status, or -1 when killed by a signal
    std::string output;  // everything it wrote to the terminal, with the
                         // terminal's echo of `input`
};

// Runs argv[0] with the current environment plus `env` ("NAME=value"),
// types `input` once it has written `prompt` (at once when `prompt` is
// empty), and waits (at most 60 s).
TerminalResult runOnTerminal(const std::vector<std::string>& argv,
                             const std::vector<std::string>& env, const std::string& prompt = "",
                             const std::string& input = "");

}  // namespace vdtest
