// The daemon's way to the controlling service.
//
// runDaemon builds one ServiceAccess and hands it to every worker; the
// objects built on it (the module host, the configuration store) keep a
// reference. Tests build their own around a lookup of their choice.
#pragma once

#include <functional>
#include <map>
#include <set>
#include <string>
#include <thread>

#include "base/thread_annotations.h"
#include "service/Ivd_service.h"
#include "service/service_absence.h"

namespace vd {

// What most callers print when the service cannot be reached.
constexpr char kNoServiceLine[] = "Failed to obtain a handle on vd_service";

// One lookup: the proxy, or null and the lookup's own line saying why (null
// when it has none).
struct ServiceLookup {
    android::sp<Ivd_service> service;
    const char* failure = nullptr;
};

// The binder lookup of the service (Ivd_service::getInterface).
ServiceLookup lookUpService();

class ServiceAccess {
  public:
    using Lookup = std::function<ServiceLookup()>;

    // The daemon's: lookUpService.
    ServiceAccess();
    explicit ServiceAccess(Lookup lookup);
    ServiceAccess(const ServiceAccess&) = delete;
    ServiceAccess& operator=(const ServiceAccess&) = delete;

    // A fresh handle on the service for one operation. When the service
    // cannot be reached, prints the caller's `failureLine` at error priority
    // (nothing for null) and returns null. While the service stays away, a
    // thread prints the line once and then at most once a minute a summary
    // ("... N more times"); the first handle after an absence is announced.
    // The lookup's own line (why the service is away) is printed again at
    // once whenever the reason changes.
    android::sp<Ivd_service> serviceOrLog(const char* failureLine = kNoServiceLine);

    // Whether the calling thread's last serviceOrLog printed a line, for
    // callers with more lines of their own.
    bool failureShown();

    // Forgets the calling thread's record of an absence. A thread of the
    // daemon calls it as it ends, so a later thread that gets the same id
    // starts afresh.
    void forgetThread();

  private:
    // One thread's lookups: only that thread reads or writes its record.
    struct ThreadRecord {
        ServiceAbsence absence;
        bool lastPrinted = false;
        // The callers' lines printed during the current absence.
        std::set<std::string> shown;
        // The lookup's own line last printed: why the service is away.
        std::string cause;
    };

    ThreadRecord& record();

    const Lookup lookup_;
    Mutex recordsMutex_;
    std::map<std::thread::id, ThreadRecord> records_ GUARDED_BY(recordsMutex_);
};

}  // namespace vd
