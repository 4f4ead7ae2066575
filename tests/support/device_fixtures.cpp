#include "tests/support/device_fixtures.h"

#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "tests/support/device_root_fixture.h"

namespace vdtest {

namespace {
void writeText(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}
}  // namespace

std::string fixturePluginDir() {
    return buildDir() + "/tests/plugins/";
}

void installPlugin(const std::string& root, const std::string& file, const std::string& as) {
    std::ifstream in(fixturePluginDir() + file, std::ios::binary);
    if (!in)
        ADD_FAILURE() << "missing fixture plug-in " << fixturePluginDir() << file;
    ::mkdir((root + "/system").c_str(), 0755);
    ::mkdir((root + "/system/lib64").c_str(), 0755);
    // Truncation lets a second install under the same name replace the first.
    std::ofstream out(root + "/system/lib64/" + (as.empty() ? file : as),
                      std::ios::binary | std::ios::trunc);
    out << in.rdbuf();
}

std::vector<std::string> fixtureCalls(const std::string& root) {
    std::vector<std::string> lines;
    std::ifstream in(root + "/data/fixture_calls.log");
    std::string line;
    while (std::getline(in, line))
        lines.push_back(line);
    return lines;
}

std::vector<std::string> modulesCalled(const std::string& root, const std::string& operation) {
    std::vector<std::string> modules;
    for (const std::string& line : fixtureCalls(root)) {
        // Only the first two words count here, so calls with and without details are both found,
        // and a module appears once per call.
        std::istringstream words(line);
        std::string module, op;
        words >> module >> op;
        if (op == operation)
            modules.push_back(module);
    }
    return modules;
}

std::string callDetails(const std::string& root, const std::string& module,
                        const std::string& operation) {
    std::string prefix = module + " " + operation;
    for (const std::string& line : fixtureCalls(root)) {
        // A call without details and no call at all both give an empty string; modulesCalled tells
        // the two apart.
        if (line == prefix)
            return "";
        // The blank after the prefix belongs to the comparison, so "stop" does not match a line
        // with "stopped". For the line "m start 5" the details of "start" are "5".
        if (line.compare(0, prefix.size() + 1, prefix + " ") == 0)
            return line.substr(prefix.size() + 1);
    }
    return "";
}

void writeFixtureScript(const std::string& root, const std::string& text) {
    ::mkdir((root + "/data").c_str(), 0777);
    writeText(root + "/data/fixture_script", text);
}

void installSettingsTool(const std::string& root, const std::string& output,
                         const std::string& countFile) {
    // With output "5" and countFile "/data/n" the script appends its arguments to "./data/n" and
    // then prints 5, whatever it was asked. The single quotes keep the shell from expanding the
    // output.
    std::string script = "#!/bin/sh\n";
    // Tools run in the device root, so a device path is relative to "." there.
    if (!countFile.empty())
        script += "echo \"$*\" >> \"." + countFile + "\"\n";
    script += "echo '" + output + "'\n";
    ::mkdir((root + "/system").c_str(), 0755);
    ::mkdir((root + "/system/bin").c_str(), 0755);
    std::string path = root + "/system/bin/settings";
    writeText(path, script);
    ::chmod(path.c_str(), 0755);
}

}  // namespace vdtest
