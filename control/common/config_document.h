// The daemon's configuration document as the controlling side handles it:
// parsed into modules and settings in document order, compared, checked
// against the document the daemon sent last, and changed one value at a time.
#pragma once

#include <stddef.h>

#include <string>
#include <vector>

namespace vdcontrol {

// The largest document sent to the daemon, by any client: far above what
// the daemon's modules declare (settings of at most 4095 bytes each).
constexpr size_t kMaxDocumentBytes = 8u << 20;

struct Setting {
    std::string name;
    std::string type;  // "int", "string", "boolean", "list"
    std::string value;
    std::vector<std::string> list;
};

struct ModuleSettings {
    std::string name;
    std::vector<Setting> settings;
};

using Document = std::vector<ModuleSettings>;

struct SettingChange {
    std::string module;
    std::string setting;
    std::string from;
    std::string to;
};

// Parses a document; false with a one-line `error` when it is not one.
bool parseDocument(const std::string& text, Document& document, std::string& error);
// One line, members in order, as the daemon writes it.
std::string serializeDocument(const Document& document);
// Indented for a person.
std::string prettyDocument(const Document& document);

// The settings whose value differs, in the order of `after`.
std::vector<SettingChange> diffDocuments(const Document& before, const Document& after);
// As a JSON array of {"module", "setting", "from", "to"}.
std::string changesJson(const std::vector<SettingChange>& changes);

// Checks that `candidate` has the shape of `reference` (the daemon's last
// document: the same modules, the same settings in the same order, with
// their types and choices) and that every value fits its type. The daemon
// resets every setting to its default when it receives a document that does
// not, so it is refused here with a one-line reason.
bool checkAgainst(const Document& candidate, const Document& reference, std::string& error);

// A value that fits `setting`'s type: "int" a decimal integer, "boolean"
// true or false, "list" the index of a choice. False with a reason.
bool checkValue(const Setting& setting, const std::string& value, std::string& error);

// Sets one value; for a "list" setting `value` may be the index or the text
// of a choice. False with a reason (unknown module or setting, bad value).
bool setValue(Document& document, const std::string& module, const std::string& setting,
              const std::string& value, std::string& error);

// The module's "Enable Module" value, or "" when it has none.
std::string enableValue(const ModuleSettings& module);

}  // namespace vdcontrol
