#include "control/vdctl/args.h"

#include <errno.h>
#include <stdlib.h>

namespace vdctl {

namespace {

// Accepts the text only if strtod uses all of it: "2.5" passes and "2.5s" does not. errno is
// cleared first because strtod sets it only on a range error, as for "1e999".
bool number(const std::string& text, double& value) {
    if (text.empty())
        return false;
    char* end = nullptr;
    errno = 0;
    value = strtod(text.c_str(), &end);
    return errno == 0 && end != nullptr && *end == '\0';
}

// A lone "-" and words such as "-5" count as plain words, so a negative number can be given as an
// argument.
bool isOption(const std::string& word) {
    return word.size() > 1 && word[0] == '-' && !(word[1] >= '0' && word[1] <= '9');
}

}  // namespace

bool parseArgs(int argc, char** argv, Args& args, std::string& error) {
    bool options = true;
    for (int i = 1; i < argc; ++i) {
        std::string word = argv[i];
        std::string joined;
        bool hasJoined = false;
        size_t equals = word.find('=');
        if (options && word.compare(0, 2, "--") == 0 && equals != std::string::npos) {
            joined = word.substr(equals + 1);
            word.resize(equals);
            hasJoined = true;
        }
        auto value = [&](std::string& out) {
            if (hasJoined) {
                out = joined;
                hasJoined = false;
                return true;
            }
            if (i + 1 >= argc) {
                error = word + " needs a value";
                return false;
            }
            out = argv[++i];
            return true;
        };
        if (options && word == "--") {
            options = false;
        } else if (options && isOption(word)) {
            std::string text;
            double n = 0;
            if (word == "--json") {
                args.json = true;
            } else if (word == "--help" || word == "-h") {
                args.help = true;
            } else if (word == "-f" || word == "--follow") {
                args.follow = true;
            } else if (word == "-d") {
                args.follow = false;
            } else if (word == "--timeout") {
                if (!value(text))
                    return false;
                if (!number(text, n) || !(n > 0) || n > 86400) {
                    error = "--timeout takes a number of seconds above 0 (at most 86400)";
                    return false;
                }
                args.timeout = n;
            } else if (word == "--type") {
                if (!value(text))
                    return false;
                if (text != "0" && text != "1" && text != "2") {
                    error = "--type takes 0, 1 or 2";
                    return false;
                }
                args.type = text[0] - '0';
            } else if (word == "-n") {
                if (!value(text))
                    return false;
                if (!number(text, n) || n < 1 || n > 100000 || n != static_cast<int>(n)) {
                    error = "-n takes a count from 1 to 100000";
                    return false;
                }
                args.limit = static_cast<int>(n);
            } else if (word == "--yes" || word == "-y") {
                args.yes = true;
            } else if (word == "--all") {
                args.all = true;
            } else if (word == "--version") {
                args.version = true;
            } else if (word == "--color" || word == "--colour") {
                if (!value(text))
                    return false;
                if (text != "auto" && text != "always" && text != "never") {
                    error = "--color takes auto, always or never";
                    return false;
                }
                args.colour = text;
            } else if (word == "-o" || word == "--output") {
                if (!value(text))
                    return false;
                if (text != "json" && text != "threadtime") {
                    error = word + " takes json or threadtime";
                    return false;
                }
                args.output = text == "json" ? "json" : "";
            } else if (word == "--since") {
                if (!value(text))
                    return false;
                args.since = text;
            } else {
                error = "unknown option " + word;
                return false;
            }
            if (hasJoined) {
                error = word + " takes no value";
                return false;
            }
        } else if (args.command.empty()) {
            args.command = word;
        } else {
            args.words.push_back(word);
        }
    }
    return true;
}

}  // namespace vdctl
