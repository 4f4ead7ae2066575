// The history in words: what was asked as a person would have typed it, and
// what the daemon answered as short lines. The console's page (entryWords in
// console.js) keeps the same rules; tests/support/history_words.json holds
// the cases both are checked against.
#pragma once

#include <jansson.h>

#include <string>
#include <vector>

namespace vdctl {

struct EntryWords {
    std::string request;               // "LogcatModule / Main log file count = 0"
    std::vector<std::string> changes;  // a line per changed setting
    std::vector<std::string> answer;   // a line per fact, none that `changes` has already
};

// The words of one history entry ({operation, request, changes, answer}).
EntryWords entryWords(json_t* entry);

// "MODULE / SETTING: \"FROM\" -> \"TO\"", a list setting's values by their
// choices.
std::string changeLine(json_t* change);

// "12 KiB": sizes as people read them.
std::string sizeText(long long bytes);

}  // namespace vdctl
