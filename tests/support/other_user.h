// Running a process as another user, so that modes apply to it even when the
// tests run as root. What that user needs must not depend on where the
// checkout or the build tree lives (a private home or CI folder is common),
// so it is copied into the test's own device root.
#pragma once

#include <sys/types.h>

#include <string>

namespace vdtest {

// "nobody" when the tests run as root; otherwise the tests' own user.
uid_t otherUser();

// Drops every group and becomes `user` (group `user` too). Only calls that are
// safe in a forked child; false when a call fails.
bool becomeUser(uid_t user);

// Copies the host file `from` into the root's "/test-bin/" (the folder and the
// copy mode 0755) and returns the copy's host path; empty on failure.
std::string copyIntoRoot(const std::string& root, const std::string& from);

// Empty when `user` can reach and execute the host file `path`; otherwise one
// line saying why not, for a test to skip with.
std::string unreachableBy(uid_t user, const std::string& path);

}  // namespace vdtest
