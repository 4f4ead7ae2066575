// Building the configuration document from the module table.
#include "config/config_document.h"

#include <jansson.h>
#include <string.h>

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

json_t* constantText(DocumentTexts& texts, const char* value) {
    if (value == nullptr)
        return text(value);
    return texts.constant(value);
}

json_t* listArray(DocumentTexts& texts, const std::vector<const char*>& choices) {
    if (choices.empty())
        return texts.emptyList();
    json_t* list = json_array();
    for (const char* choice : choices)
        json_array_append_new(list, constantText(texts, choice));
    return list;
}

// `corrected` is set when the entry's log folder was replaced.
json_t* settingObject(DocumentTexts& texts, const vd::LogFolderContext& context,
                      const char* moduleName, Module::config& entry, bool& corrected) {
    json_t* setting = json_object();
    json_object_set_new_nocheck(setting, "name", constantText(texts, entry.name));
    json_object_set_new_nocheck(setting, "type", constantText(texts, entry.type));
    if (vd::isLogFolderSetting(entry.name) &&
        vd::correctLogFolder(context, "getconfig", moduleName, entry)) {
        corrected = true;
    }
    json_object_set_new_nocheck(setting, "value", text(entry.currentValue));
    json_object_set_new_nocheck(setting, "list", listArray(texts, entry.list));
    return setting;
}

}  // namespace

char* getConfig(ConfigStore& store) {
    vd::LogFolderContext context = vd::readLogFolderContext(store.service);
    vd::LockGuard<vd::Mutex> lock(store.modules.configMutex);
    return getConfigLocked(store, context);
}

// Every call builds and releases its own tree, so no tree is ever shared
// between callers or freed while another one still uses it.
char* getConfigLocked(ConfigStore& store, const vd::LogFolderContext& context) {
    VLOGD("getconfig:BEGIN");
    bool running = store.modules.runState.load() == kRunning;
    json_t* root = json_object();
    for (auto& pair : store.modules.records) {
        const char* moduleName = pair.config.name != nullptr ? pair.config.name : "";
        json_t* module = json_object();
        json_t* settings = json_array();
        json_object_set_new(root, moduleName, module);
        json_object_set_new_nocheck(module, "settings", settings);
        bool corrected = false;
        for (auto& entry : pair.config.configs)
            json_array_append_new(
                    settings, settingObject(store.texts, context, moduleName, entry, corrected));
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
