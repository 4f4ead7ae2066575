// Fixture plug-ins and stand-in tools for a device root.
//
// The fixture plug-ins (tests/plugins/) record each call they receive in
// "/data/fixture_calls.log" and read a script from "/data/fixture_script";
// see tests/plugins/fixture_plugin.cpp for both formats.
#pragma once

#include <string>
#include <vector>

namespace vdtest {

// build/tests/plugins/
std::string fixturePluginDir();

// Copies the fixture library `file` (e.g. "lib_vd_logcat.so") into the
// root's "/system/lib64/", named `as` when given. A copy, not a link: two
// names of one file would load as one library.
void installPlugin(const std::string& root, const std::string& file, const std::string& as = "");

// The call log, one element per line.
std::vector<std::string> fixtureCalls(const std::string& root);
// The modules that received `operation`, in call order.
std::vector<std::string> modulesCalled(const std::string& root, const std::string& operation);
// The details of the first `operation` call of `module`; empty when none.
std::string callDetails(const std::string& root, const std::string& module,
                        const std::string& operation);

// Replaces the fixture script.
void writeFixtureScript(const std::string& root, const std::string& text);

// Installs a "settings" tool in the root's "/system/bin/" that prints
// `output` for every query and, when `countFile` is given, appends a line to
// that device file per call.
void installSettingsTool(const std::string& root, const std::string& output,
                         const std::string& countFile = "");

}  // namespace vdtest
