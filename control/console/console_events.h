// The console's live updates, as server-sent events:
//   "status"  the status result, whenever it changes (and first of all);
//   "history" {"version": N}, whenever an entry is added or finished;
//   "files"   {"version": N}, whenever a log file is added, grows or goes
//             (the resource samples among them);
// and a comment line every 10 s of silence, so a client that left is
// noticed.
#pragma once

#include <atomic>
#include <functional>
#include <string>

#include "control/service/daemon_link.h"
#include "control/service/store.h"

namespace vdconsole {

// Sends events through `write` until it fails, `stopping` is set or the link
// shuts down.
void serveEvents(vdservice::DaemonLink& link, vdservice::Store& store,
                 const std::atomic<bool>& stopping,
                 const std::function<bool(const std::string&)>& write);

// One event in the stream's form: "event: NAME\ndata: DATA\n\n".
std::string eventText(const std::string& name, const std::string& data);

}  // namespace vdconsole
