// The configuration store: what the configuration's operations keep between
// calls besides the values, which live in the module table.
#pragma once

#include <jansson.h>

#include <atomic>
#include <unordered_map>

#include "base/thread_annotations.h"
#include "modules/module_table.h"
#include "service/service_access.h"

// The JSON strings of the modules' constant texts (names, types, choices),
// made once and shared by every document built afterwards; only values are
// made anew. Documents are built, dumped and released under configMutex, so
// a shared leaf is never in two documents being changed at once.
class DocumentTexts {
  public:
    DocumentTexts() = default;
    ~DocumentTexts();
    DocumentTexts(const DocumentTexts&) = delete;
    DocumentTexts& operator=(const DocumentTexts&) = delete;

    // A new reference to the string of `value`, a constant text of a module
    // that lives as long as the module.
    json_t* constant(const char* value);
    // A new reference to the shared empty list.
    json_t* emptyList();

  private:
    std::unordered_map<const char*, json_t*> constants_;
    json_t* emptyList_ = nullptr;
};

// Built once by runDaemon on the module table (a test builds its own) and
// handed by reference to every configuration operation.
class ConfigStore {
  public:
    explicit ConfigStore(ModuleTable& table);
    ConfigStore(const ConfigStore&) = delete;
    ConfigStore& operator=(const ConfigStore&) = delete;

    // The records whose values make the document, and their lock.
    ModuleTable& modules;
    // The table's way to the controlling service.
    vd::ServiceAccess& service;

    // Held by every writer of a configuration file from the build of its
    // document to the end of its writes, so the files are written in the
    // order the documents were built. Nothing that waits for another process
    // runs under it.
    vd::Mutex fileMutex ACQUIRED_AFTER(modules.lifecycle) ACQUIRED_BEFORE(modules.configMutex);
    // Held from the build of a document to the end of its transfer, so whole
    // documents reach the service in the order they were built. The storage
    // context is resolved before it is taken.
    vd::Mutex sendMutex ACQUIRED_AFTER(modules.lifecycle) ACQUIRED_BEFORE(modules.configMutex);

    // Set when a Bluetooth snoop setting changed; reported to the service.
    std::atomic<bool> snoopChanged{false};

    DocumentTexts texts GUARDED_BY(modules.configMutex);
};
