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
    int limit = -1;       // history -n, log -n
    bool yes = false;     // --yes: do not ask
    bool all = false;     // history --all
    bool version = false;
    std::string colour = "auto";  // --color=auto|always|never
    std::string output;           // -o json
    std::string since;            // log --since TIME
    std::string cwd;              // where vdctl was started, for relative file names
};

// Parses argv; false with a one-line `error` for a bad option. Options may
// stand anywhere before "--"; a word such as "-1" or "-" is not an option.
// An option's value follows it, or it is joined with "=" ("--color=never").
bool parseArgs(int argc, char** argv, Args& args, std::string& error);

}  // namespace vdctl
