// The daemon's state: built by runDaemon and handed to the workers.
#pragma once

#include "config/config_store.h"
#include "daemon/time_check.h"
#include "modules/module_table.h"
#include "service/service_access.h"

// Each worker gets the parts it uses: the service access, the module table,
// the configuration store (which reaches the other two), the time check.
struct Daemon {
    Daemon() : modules(service), config(modules) {}
    Daemon(const Daemon&) = delete;
    Daemon& operator=(const Daemon&) = delete;

    vd::ServiceAccess service;
    ModuleTable modules;
    ConfigStore config;
    SystemTimeCheck timeCheck;
};
