// The deployment check and copy, made to run in a child forked from the
// threaded daemon.
#pragma once

#include <stddef.h>
#include <time.h>

#include <string>

namespace vd {

// Everything the check needs, prepared before the fork: the check itself then
// allocates nothing and takes no lock, it only makes system calls and logs.
struct DeployPlan {
    // False without a work-profile folder: then there is no source at all.
    bool haveWorkProfile = false;
    std::string source;         // the work-profile file, as composed
    std::string trimmedSource;  // the same, trimmed (for the log lines)
    std::string target;         // the trimmed internal configuration file
    // Host paths of the three; empty when the device path was refused.
    std::string sourceHost;
    std::string trimmedSourceHost;
    std::string targetHost;
    // The lengths of their prefixes whose links are followed.
    size_t sourceTrusted = 0;
    size_t trimmedSourceTrusted = 0;
    size_t targetTrusted = 0;
    time_t now = 0;  // the wall clock when the plan was made
    // Faults injected on the source (exposed for testing), looked up here
    // because the child may take no lock: errno values, 0 for none.
    int openFault = 0;
    int readFault = 0;
};

// The plan for deploying "config.json" of `workProfileFolder`.
DeployPlan makeDeployPlan(const std::string& workProfileFolder);

// Checks the work-profile file and copies it over the internal file when it
// is fresh; writes the outcome text ("SUCCESS" or "FAILURE:" and a reason)
// into `out`, cut to fit `size` with its terminator.
void runDeployCheck(const DeployPlan& plan, char* out, size_t size);

// Runs the check and writes its outcome text, without a terminator, to `fd`.
void writeDeployOutcome(const DeployPlan& plan, int fd);

}  // namespace vd
