#include "config/config_store.h"

#include <string.h>

namespace {

// Jansson checks the UTF-8 of every string again while it serialises, so the
// build skips that check here too (see config_document.cpp).
json_t* text(const char* value) {
    return json_stringn_nocheck(value, strlen(value));
}

}  // namespace

DocumentTexts::~DocumentTexts() {
    for (auto& constant : constants_)
        json_decref(constant.second);
    json_decref(emptyList_);
}

json_t* DocumentTexts::constant(const char* value) {
    json_t*& cached = constants_[value];
    if (cached == nullptr)
        cached = text(value);
    return json_incref(cached);
}

json_t* DocumentTexts::emptyList() {
    if (emptyList_ == nullptr)
        emptyList_ = json_array();
    return json_incref(emptyList_);
}

ConfigStore::ConfigStore(ModuleTable& table) : modules(table), service(table.service) {}
