// vdctl's command line: the command, its words, and the options any command
// may take.
#pragma once

#include <string>
#include <vector>

namespace vdctl {

struct Args {
    std::string command;
    std::vector<std::string> words;  // after the command
    bool json = false;
    bool help = false;
    double timeout = -1;  // seconds; -1: the command's default
    bool follow = false;  // log -f
    int type = -1;        // delete-logs --type
    int limit = -1;       // history -n
    std::string cwd;      // where vdctl was started, for relative file names
};

// Parses argv; false with a one-line `error` for a bad option. Options may
// stand anywhere before "--"; a word such as "-1" or "-" is not an option.
bool parseArgs(int argc, char** argv, Args& args, std::string& error);

}  // namespace vdctl
