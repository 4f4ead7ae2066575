// The command thread.
#pragma once

#include <string>

#include "base/thread_annotations.h"
#include "config/config_store.h"
#include "daemon/time_check.h"
#include "service/Ivd_service.h"

// Polls the controlling service for one command at a time and runs it before
// the next poll. One per daemon, on the command thread.
class CommandHandler {
  public:
    CommandHandler(ConfigStore& store, SystemTimeCheck& timeCheck);
    CommandHandler(const CommandHandler&) = delete;
    CommandHandler& operator=(const CommandHandler&) = delete;

    // The thread's entry: polls until the stop flag is set.
    void messageHandler();
    // Polls and runs commands until the stop flag is set, looking the service
    // up afresh for each poll.
    void vd_service_handler();

    // "fresh_connect": the versions, the document and the run state.
    void sendInfo() EXCLUDES(store_.modules.lifecycle, store_.modules.configMutex);
    // "recovery_copy": starts the enabled recovery module again while running.
    void copyRecoveryLogs() EXCLUDES(store_.modules.lifecycle, store_.modules.configMutex);

    // Text of the most recent poll reply, for the command thread itself.
    const std::string& lastCommand() const { return lastCommand_; }

  private:
    // Runs the command named by `text`; false when there is none.
    bool dispatch(const std::string& text, Ivd_service& service);
    void applyReceivedConfig(Ivd_service& service);

    ConfigStore& store_;
    SystemTimeCheck& timeCheck_;
    std::string lastCommand_;
};
