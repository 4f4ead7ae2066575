#include "control/common/config_document.h"

#include <ctype.h>
#include <errno.h>
#include <jansson.h>
#include <limits.h>
#include <stdlib.h>

#include <algorithm>

#include "control/common/json_lines.h"

namespace vdcontrol {

namespace {

// The limit is also spelled out in checkValue's message, so the two have to change together.
constexpr size_t kMaxValue = 4095;

bool readSetting(json_t* item, Setting& setting, std::string& where, std::string& error) {
    // These lookups may run before the type test below: jansson returns null for a missing key or
    // a non-object, and its json_is_ tests answer false for null.
    json_t* name = json_object_get(item, "name");
    json_t* type = json_object_get(item, "type");
    json_t* value = json_object_get(item, "value");
    json_t* list = json_object_get(item, "list");
    if (!json_is_object(item) || !json_is_string(name) || !json_is_string(type) ||
        !json_is_string(value) || !json_is_array(list)) {
        error = where + ": a setting needs the texts \"name\", \"type\", \"value\" and a \"list\"";
        return false;
    }
    setting.name = json_string_value(name);
    setting.type = json_string_value(type);
    setting.value.assign(json_string_value(value), json_string_length(value));
    size_t i;
    json_t* choice;
    json_array_foreach(list, i, choice) {
        if (!json_is_string(choice)) {
            error = where + " / " + setting.name + ": every choice of \"list\" must be a text";
            return false;
        }
        setting.list.push_back(json_string_value(choice));
    }
    return true;
}

// Returns a new reference, which the callers pass to a Json. The `_new` calls take over the
// references they are given, so nothing built here is released by hand.
json_t* toJson(const Document& document) {
    json_t* root = json_object();
    for (const ModuleSettings& module : document) {
        json_t* settings = json_array();
        for (const Setting& s : module.settings) {
            json_t* item = json_object();
            json_object_set_new(item, "name", json_string(s.name.c_str()));
            json_object_set_new(item, "type", json_string(s.type.c_str()));
            json_object_set_new(item, "value", json_stringn(s.value.data(), s.value.size()));
            json_t* list = json_array();
            for (const std::string& choice : s.list)
                json_array_append_new(list, json_string(choice.c_str()));
            json_object_set_new(item, "list", list);
            json_array_append_new(settings, item);
        }
        json_t* object = json_object();
        json_object_set_new(object, "settings", settings);
        json_object_set_new(root, module.name.c_str(), object);
    }
    return root;
}

// Accepts the plain decimal form of an int: "0", "-5" and "2147483647" pass; "", "-", "+5", "007"
// and "2147483648" do not. Ten digits are enough for any int and few enough that strtoll cannot
// overflow.
bool isInteger(const std::string& v) {
    size_t start = !v.empty() && v[0] == '-' ? 1 : 0;
    if (v.size() == start || v.size() - start > 10)
        return false;
    for (size_t i = start; i < v.size(); ++i) {
        if (v[i] < '0' || v[i] > '9')
            return false;
    }
    if (v[start] == '0' && v.size() > start + 1)
        return false;  // no leading zeros
    // Its single digit gets past the leading-zero test, so it needs a test of its own.
    if (v == "-0")
        return false;
    errno = 0;
    long long n = strtoll(v.c_str(), nullptr, 10);
    return errno == 0 && n >= INT_MIN && n <= INT_MAX;
}

const ModuleSettings* findModule(const Document& d, const std::string& name) {
    for (const ModuleSettings& m : d) {
        if (m.name == name)
            return &m;
    }
    return nullptr;
}

}  // namespace

bool parseDocument(const std::string& text, Document& document, std::string& error) {
    json_error_t jerror;
    Json root(json_loadb(text.data(), text.size(), 0, &jerror));
    if (!root) {
        error = "not a JSON document (line " + std::to_string(jerror.line) + ": " + jerror.text +
                ")";
        return false;
    }
    if (!json_is_object(root.get())) {
        error = "the document must be a JSON object of modules";
        return false;
    }
    // Collected apart from `document` because an error can still turn up in the last setting.
    Document out;
    const char* key;
    json_t* value;
    json_object_foreach(root.get(), key, value) {
        ModuleSettings module;
        module.name = key;
        json_t* settings = json_object_get(value, "settings");
        if (!json_is_object(value) || !json_is_array(settings)) {
            error = module.name + ": a module needs an array \"settings\"";
            return false;
        }
        size_t i;
        json_t* item;
        json_array_foreach(settings, i, item) {
            Setting setting;
            if (!readSetting(item, setting, module.name, error))
                return false;
            module.settings.push_back(std::move(setting));
        }
        out.push_back(std::move(module));
    }
    document = std::move(out);
    return true;
}

std::string serializeDocument(const Document& document) {
    return Json(toJson(document)).dump(0);
}

std::string prettyDocument(const Document& document) {
    return Json(toJson(document)).dump(JSON_INDENT(2));
}

std::vector<SettingChange> diffDocuments(const Document& before, const Document& after) {
    std::vector<SettingChange> changes;
    for (const ModuleSettings& module : after) {
        const ModuleSettings* old = findModule(before, module.name);
        for (size_t i = 0; i < module.settings.size(); ++i) {
            const Setting& s = module.settings[i];
            const Setting* was = nullptr;
            if (old != nullptr) {
                // Settings are matched by position first, by name when the shape moved.
                if (i < old->settings.size() && old->settings[i].name == s.name)
                    was = &old->settings[i];
                for (size_t j = 0; was == nullptr && j < old->settings.size(); ++j) {
                    if (old->settings[j].name == s.name)
                        was = &old->settings[j];
                }
            }
            if (was == nullptr || was->value != s.value) {
                SettingChange change{module.name, s.name, was != nullptr ? was->value : "",
                                     s.value,     "",     ""};
                if (was != nullptr)
                    change.fromChoice = choiceOf(*was, was->value);
                change.toChoice = choiceOf(s, s.value);
                changes.push_back(std::move(change));
            }
        }
    }
    return changes;
}

void mergeChanges(std::vector<SettingChange>& changes, const std::vector<SettingChange>& later) {
    for (const SettingChange& next : later) {
        auto same = std::find_if(changes.begin(), changes.end(), [&](const SettingChange& c) {
            return c.module == next.module && c.setting == next.setting;
        });
        if (same == changes.end()) {
            changes.push_back(next);
            continue;
        }
        same->to = next.to;
        same->toChoice = next.toChoice;
        if (same->from == same->to)
            changes.erase(same);
    }
}

std::string changesJson(const std::vector<SettingChange>& changes) {
    Json array(json_array());
    for (const SettingChange& c : changes) {
        json_t* item = json_object();
        json_object_set_new(item, "module", json_string(c.module.c_str()));
        json_object_set_new(item, "setting", json_string(c.setting.c_str()));
        json_object_set_new(item, "from", json_stringn(c.from.data(), c.from.size()));
        json_object_set_new(item, "to", json_stringn(c.to.data(), c.to.size()));
        if (!c.fromChoice.empty())
            json_object_set_new(item, "from_choice", json_string(c.fromChoice.c_str()));
        if (!c.toChoice.empty())
            json_object_set_new(item, "to_choice", json_string(c.toChoice.c_str()));
        json_array_append_new(array.get(), item);
    }
    return array.dump(JSON_COMPACT);
}

bool parseChanges(const std::string& text, std::vector<SettingChange>& changes,
                  std::string& error) {
    Json array = Json::parse(text, &error);
    if (!array || !json_is_array(array.get())) {
        error = "the changes are no JSON array" + (error.empty() ? "" : ": " + error);
        return false;
    }
    changes.clear();
    size_t i;
    json_t* item;
    json_array_foreach(array.get(), i, item) {
        json_t* module = json_object_get(item, "module");
        json_t* setting = json_object_get(item, "setting");
        json_t* to = json_object_get(item, "to");
        if (!json_is_string(module) || !json_is_string(setting) || !json_is_string(to)) {
            error = "change " + std::to_string(i + 1) +
                    " needs the texts \"module\", \"setting\" and \"to\"";
            return false;
        }
        SettingChange c;
        c.module = json_string_value(module);
        c.setting = json_string_value(setting);
        c.to.assign(json_string_value(to), json_string_length(to));
        changes.push_back(std::move(c));
    }
    return true;
}

bool applyChanges(Document& document, const std::vector<SettingChange>& changes,
                  std::string& error) {
    for (const SettingChange& c : changes) {
        ModuleSettings* module = nullptr;
        for (ModuleSettings& m : document) {
            if (m.name == c.module) {
                module = &m;
                break;
            }
        }
        Setting* target = nullptr;
        for (size_t i = 0; module != nullptr && target == nullptr && i < module->settings.size();
             ++i) {
            if (module->settings[i].name == c.setting)
                target = &module->settings[i];
        }
        if (target == nullptr) {
            error = module == nullptr ? "the daemon has no module \"" + c.module + "\""
                                      : "the module \"" + c.module + "\" has no setting \"" +
                                                c.setting + "\"";
            return false;
        }
        std::string reason;
        if (!checkValue(*target, c.to, reason)) {
            error = c.module + " / " + reason;
            return false;
        }
        target->value = c.to;
    }
    return true;
}

bool checkValue(const Setting& setting, const std::string& value, std::string& error) {
    std::string where = setting.name + ": \"" + value + "\"";
    if (value.size() > kMaxValue) {
        error = setting.name + ": a value holds at most 4095 bytes";
        return false;
    }
    if (setting.type == "int" && !isInteger(value)) {
        error = where + " is not a whole number";
        return false;
    }
    if (setting.type == "boolean" && value != "true" && value != "false") {
        error = where + " is not true or false";
        return false;
    }
    if (setting.type == "list") {
        bool digits = !value.empty() && value.size() < 10;
        for (char c : value)
            digits = digits && c >= '0' && c <= '9';
        if (!digits || static_cast<size_t>(atoi(value.c_str())) >= setting.list.size() ||
            (value[0] == '0' && value.size() > 1)) {
            error = where + " is not one of its choices";
            return false;
        }
    }
    return true;
}

// Modules are found by name and may come in any order, but settings must stand at the same
// positions. The check stops at the first difference.
bool checkAgainst(const Document& candidate, const Document& reference, std::string& error) {
    // With equal counts, finding each reference module in the candidate also rules out extra ones,
    // provided the reference repeats no name.
    if (candidate.size() != reference.size()) {
        error = "the document holds " + std::to_string(candidate.size()) +
                " modules; the daemon has " + std::to_string(reference.size());
        return false;
    }
    for (const ModuleSettings& ref : reference) {
        const ModuleSettings* mod = findModule(candidate, ref.name);
        if (mod == nullptr) {
            error = "the module \"" + ref.name + "\" is missing";
            return false;
        }
        if (mod->settings.size() != ref.settings.size()) {
            error = ref.name + ": " + std::to_string(mod->settings.size()) +
                    " settings; the daemon has " + std::to_string(ref.settings.size());
            return false;
        }
        for (size_t i = 0; i < ref.settings.size(); ++i) {
            const Setting& want = ref.settings[i];
            const Setting& got = mod->settings[i];
            std::string at = ref.name + " / setting " + std::to_string(i + 1);
            if (got.name != want.name) {
                error = at + " is \"" + got.name + "\"; the daemon has \"" + want.name + "\" there";
                return false;
            }
            if (got.type != want.type) {
                error = ref.name + " / " + want.name + ": type \"" + got.type +
                        "\"; the daemon has \"" + want.type + "\"";
                return false;
            }
            // Extra choices at the end are accepted. The size test comes first because std::equal
            // reads as many items from `got` as `want` has.
            if (got.list.size() < want.list.size() ||
                !std::equal(want.list.begin(), want.list.end(), got.list.begin())) {
                error = ref.name + " / " + want.name + ": the choices differ from the daemon's";
                return false;
            }
            std::string reason;
            // The value is checked against the reference's choices: with 3 of them there and 4 in
            // the candidate, "3" is refused.
            if (!checkValue(want, got.value, reason)) {
                error = ref.name + " / " + reason;
                return false;
            }
        }
    }
    return true;
}

std::string choiceOf(const Setting& setting, const std::string& value) {
    std::string ignored;
    if (setting.type != "list" || !checkValue(setting, value, ignored))
        return "";
    return setting.list[static_cast<size_t>(atoi(value.c_str()))];
}

std::string nearestName(const std::string& given, const std::vector<std::string>& names) {
    auto lower = [](std::string text) {
        for (char& c : text)
            c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
        return text;
    };
    std::string a = lower(given);
    if (a.size() > 256)
        return "";
    std::string best;
    size_t bestDistance = std::max<size_t>(2, a.size() / 4) + 1;
    for (const std::string& name : names) {
        std::string b = lower(name);
        if (b.size() > 256)
            continue;
        // Edit distance, one row at a time.
        std::vector<size_t> row(b.size() + 1);
        for (size_t j = 0; j <= b.size(); ++j)
            row[j] = j;
        for (size_t i = 1; i <= a.size(); ++i) {
            size_t diagonal = row[0];
            row[0] = i;
            for (size_t j = 1; j <= b.size(); ++j) {
                size_t above = row[j];
                row[j] = std::min(
                        {row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
                diagonal = above;
            }
        }
        if (row[b.size()] < bestDistance) {
            bestDistance = row[b.size()];
            best = name;
        }
    }
    return best;
}

namespace {

// "; did you mean "X"?" or " (there are: "A", "B" ...)".
std::string suggestion(const std::string& given, const std::vector<std::string>& names) {
    std::string nearest = nearestName(given, names);
    if (!nearest.empty())
        return "; did you mean \"" + nearest + "\"?";
    std::string all;
    for (const std::string& name : names)
        all += (all.empty() ? "" : ", ") + ("\"" + name + "\"");
    return all.empty() ? "" : " (there are: " + all + ")";
}

}  // namespace

const Setting* findSetting(const Document& document, const std::string& module,
                           const std::string& setting) {
    for (const ModuleSettings& m : document) {
        if (m.name != module)
            continue;
        for (const Setting& s : m.settings) {
            if (s.name == setting)
                return &s;
        }
    }
    return nullptr;
}

bool setValue(Document& document, const std::string& module, const std::string& setting,
              const std::string& value, std::string& error) {
    std::vector<std::string> moduleNames;
    for (ModuleSettings& m : document) {
        moduleNames.push_back(m.name);
        if (m.name != module)
            continue;
        std::vector<std::string> settingNames;
        for (Setting& s : m.settings) {
            settingNames.push_back(s.name);
            if (s.name != setting)
                continue;
            // A list takes the text of a choice, or its index.
            std::string chosen = value;
            if (s.type == "list") {
                for (size_t i = 0; i < s.list.size(); ++i) {
                    if (s.list[i] == value) {
                        chosen = std::to_string(i);
                        break;
                    }
                }
            }
            std::string reason;
            if (!checkValue(s, chosen, reason)) {
                error = module + " / " + reason;
                if (s.type == "list" && !s.list.empty()) {
                    error += " (choices:";
                    for (size_t i = 0; i < s.list.size(); ++i)
                        error += std::string(i > 0 ? "," : "") + " \"" + s.list[i] + "\"";
                    error += "; or their index, 0 to " + std::to_string(s.list.size() - 1) + ")";
                }
                return false;
            }
            s.value = chosen;
            return true;
        }
        error = "the module \"" + module + "\" has no setting \"" + setting + "\"" +
                suggestion(setting, settingNames);
        return false;
    }
    error = "the daemon has no module \"" + module + "\"" + suggestion(module, moduleNames);
    return false;
}

// Both name and type must match. The empty result means that there is no such setting, though an
// unchecked document may also hold an empty value.
std::string enableValue(const ModuleSettings& module) {
    for (const Setting& s : module.settings) {
        if (s.name == "Enable Module" && s.type == "boolean")
            return s.value;
    }
    return "";
}

}  // namespace vdcontrol
