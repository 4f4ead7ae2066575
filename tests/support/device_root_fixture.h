// A temporary device root per test.
//
// Each case gets its own root, its own way to the service and (through the
// fixtures built on this one) its own daemon state, so a case runs alike in
// a process of its own and after other cases in the same process.
#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>

#include <string>
#include <vector>

#include "service/service_access.h"

namespace vdtest {

// Creates a fresh folder laid out like a device (the folders of a simulated
// device, no properties) and points the host layer at it.
class DeviceRootTest : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    // Host path of a device path.
    std::string hostPath(const std::string& devicePath) const;
    // Writes a file at a device path, creating its folders.
    void writeFile(const std::string& devicePath, const std::string& content) const;
    // Content of a file at a device path; empty when missing.
    std::string readFile(const std::string& devicePath) const;
    bool exists(const std::string& devicePath) const;
    // The names in a device folder but "." and "..", sorted; none when it is missing.
    std::vector<std::string> filesIn(const std::string& devicePath) const;
    void makeDirs(const std::string& devicePath) const;
    // Inserts a removable card: the folder "/storage/<name>" with `mode`.
    void insertCard(const std::string& name = "1A2B-3C4D", mode_t mode = 0770) const;
    // The device log written so far ("/dev/log/main.1", then "/dev/log/main").
    std::string logText() const;
    // Whether the log holds `text`, and how often.
    bool logHas(const std::string& text) const;
    size_t logCount(const std::string& text) const;
    // Properties through the platform store.
    void setProperty(const std::string& name, const std::string& value) const;
    std::string property(const std::string& name, const std::string& fallback = "") const;

    std::string root_;
    // The lookup behind service_: a FakePeer in this root, unless a test sets
    // one of its own (before any thread of its own runs).
    vd::ServiceAccess::Lookup serviceLookup_;
    // The test's way to the controlling service.
    vd::ServiceAccess service_{
            [this] { return serviceLookup_ ? serviceLookup_() : vd::lookUpService(); }};
};

// Removes a host folder tree.
void removeTree(const std::string& hostPath);
// The names in a host folder but "." and "..", sorted; none when it is missing.
std::vector<std::string> folderNames(const std::string& hostPath);
// A folder of the build tree (VESTRAD_BUILD_DIR set by CTest).
std::string buildDir();

}  // namespace vdtest
