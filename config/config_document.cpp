// Building the configuration document from the module table.
#include "config/config_document.h"

#include <jansson.h>
#include <string.h>

#include <unordered_map>

#include "config/log_folder_check.h"
#include "logging/vlog.h"
#include "modules/run_state.h"

namespace {

// Jansson checks the UTF-8 of every string again while it serialises, so the
// build skips that check: a value that is not UTF-8 makes json_dumps fail
// and the document null, as the check at build time would.
json_t* text(const char* value) {
    if (value == nullptr)
        value = "";
    return json_stringn_nocheck(value, strlen(value));
}

// Names, type texts and choices are constant texts that live as long as
// their module, so their JSON strings are made once and shared by every
// document built afterwards; only values are made anew. Documents are built,
// dumped and released under configMutex, so a shared leaf is never in two
// documents being changed at once.
// Never destroyed: documents may still be built while the process exits.
std::unordered_map<const char*, json_t*>* const constantTexts PT_GUARDED_BY(configMutex) =
        new std::unordered_map<const char*, json_t*>;
json_t* emptyList GUARDED_BY(configMutex) = nullptr;

json_t* constantText(const char* value) REQUIRES(configMutex) {
    if (value == nullptr)
        return text(value);
    json_t*& cached = (*constantTexts)[value];
    if (cached == nullptr)
        cached = text(value);
    return json_incref(cached);
}

json_t* listArray(const std::vector<const char*>& choices) REQUIRES(configMutex) {
    if (choices.empty()) {
        if (emptyList == nullptr)
            emptyList = json_array();
        return json_incref(emptyList);
    }
    json_t* list = json_array();
    for (const char* choice : choices)
        json_array_append_new(list, constantText(choice));
    return list;
}

// `corrected` is set when the entry's log folder was replaced.
json_t* settingObject(const vd::LogFolderContext& context, const char* moduleName,
                      Module::config& entry, bool& corrected) REQUIRES(configMutex) {
    json_t* setting = json_object();
    json_object_set_new_nocheck(setting, "name", constantText(entry.name));
    json_object_set_new_nocheck(setting, "type", constantText(entry.type));
    if (vd::isLogFolderSetting(entry.name) &&
        vd::correctLogFolder(context, "getconfig", moduleName, entry)) {
        corrected = true;
    }
    json_object_set_new_nocheck(setting, "value", text(entry.currentValue));
    json_object_set_new_nocheck(setting, "list", listArray(entry.list));
    return setting;
}

}  // namespace

char* getConfig() {
    vd::LogFolderContext context = vd::readLogFolderContext();
    vd::LockGuard<vd::Mutex> lock(configMutex);
    return getConfigLocked(context);
}

// Every call builds and releases its own tree, so no tree is ever shared
// between callers or freed while another one still uses it.
char* getConfigLocked(const vd::LogFolderContext& context) {
    VLOGD("getconfig:BEGIN");
    bool running = runState.load() == kRunning;
    json_t* root = json_object();
    for (auto& pair : moduleTable) {
        const char* moduleName = pair.config.name != nullptr ? pair.config.name : "";
        json_t* module = json_object();
        json_t* settings = json_array();
        json_object_set_new(root, moduleName, module);
        json_object_set_new_nocheck(module, "settings", settings);
        bool corrected = false;
        for (auto& entry : pair.config.configs)
            json_array_append_new(settings, settingObject(context, moduleName, entry, corrected));
        // A running module still logs into the folder it was started with,
        // which the daemon may be about to remove (a switch of the storage
        // root or the mode): the next restart of marked modules moves it.
        if (corrected && running)
            pair.restartNeeded = 1;
    }
    VLOGD("getconfig before return");
    char* document = json_dumps(root, 0);
    json_decref(root);
    if (document == nullptr)
        VLOGE("getconfig::the configuration could not be serialised");
    return document;
}

void decrefJson() {}
