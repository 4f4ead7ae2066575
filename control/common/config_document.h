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
    // For a "list" setting, the choices the two indexes name (empty when an
    // index names none, and for the other types).
    std::string fromChoice;
    std::string toChoice;
};

// Parses a document; false with a one-line `error` when it is not one.
bool parseDocument(const std::string& text, Document& document, std::string& error);
// One line, members in order, as the daemon writes it.
std::string serializeDocument(const Document& document);
// Indented for a person.
std::string prettyDocument(const Document& document);

// The settings whose value differs, in the order of `after`.
std::vector<SettingChange> diffDocuments(const Document& before, const Document& after);
// Adds `later` (changes made after those of `changes`) as one net change
// per setting: a setting changed again keeps its first "from", and one back
// at its first value is no change.
void mergeChanges(std::vector<SettingChange>& changes, const std::vector<SettingChange>& later);
// As a JSON array of {"module", "setting", "from", "to"}, with "from_choice"
// and "to_choice" for a list setting.
std::string changesJson(const std::vector<SettingChange>& changes);

// Parses the text of changesJson back: each change needs its "module",
// "setting" and "to". False with a one-line `error` otherwise.
bool parseChanges(const std::string& text, std::vector<SettingChange>& changes, std::string& error);
// Gives each setting the changes name its `to` (a list setting takes an
// index), found by module and setting name. False with a reason, and
// `document` partly changed, when one is not there or its value does not fit.
bool applyChanges(Document& document, const std::vector<SettingChange>& changes,
                  std::string& error);

// Checks that `candidate` has the shape of `reference` (the daemon's last
// document: the same modules, the same settings in the same order, with
// their types and choices) and that every value fits its type. The daemon
// resets every setting to its default when it receives a document that does
// not, so it is refused here with a one-line reason.
bool checkAgainst(const Document& candidate, const Document& reference, std::string& error);

// A value that fits `setting`'s type: "int" a decimal integer, "boolean"
// true or false, "list" the index of a choice. False with a reason.
bool checkValue(const Setting& setting, const std::string& value, std::string& error);

// The choice a "list" setting's value names; "" when it names none, and for
// the other types.
std::string choiceOf(const Setting& setting, const std::string& value);

// Sets one value; a "list" setting takes the text of a choice or its index
// (a text that is a choice wins over an index). False with a reason: an
// unknown module or setting (with the nearest name, or the names there
// are), or a value that does not fit.
bool setValue(Document& document, const std::string& module, const std::string& setting,
              const std::string& value, std::string& error);

// The setting `setting` of the module `module`; null when there is none.
const Setting* findSetting(const Document& document, const std::string& module,
                           const std::string& setting);

// The name of `names` nearest to `given` (letter case ignored, a few edits
// at most); "" when none is near.
std::string nearestName(const std::string& given, const std::vector<std::string>& names);
// The module's "Enable Module" value, or "" when it has none.
std::string enableValue(const ModuleSettings& module);

}  // namespace vdcontrol
