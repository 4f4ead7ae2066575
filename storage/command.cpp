#include "storage/command.h"

#include <stdio.h>

#include <stdexcept>
#include <string>

#include "host/files.h"
#include "logging/vlog.h"

namespace {
// Returned when the output holds no usable number. The only caller compares
// the boot count with 1, so 0 reads as "early boot", like a missing count.
constexpr int kNoNumber = 0;
}  // namespace

int ExecuteCommand(const char* command) {
    FILE* pipe = host::popen(command, "r");
    if (pipe == nullptr)
        return -1;
    std::string output;
    char buffer[128];
    while (fgets(buffer, sizeof(buffer), pipe) != nullptr)
        output += buffer;
    int result = kNoNumber;
    try {
        result = std::stoi(output);
    } catch (const std::invalid_argument& e) {
        VLOGE("ExecuteCommand: Invalid argument exception %s", e.what());
    } catch (const std::exception&) {
        VLOGE("ExecuteCommand: exception caught");
    }
    host::pclose(pipe);
    return result;
}
