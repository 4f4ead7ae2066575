// The console's access token: random at every start of the service, printed
// in the console's address and kept in a file of mode 0600 below the device
// root, so that only this user can reach the console.
#pragma once

#include <string>

namespace vdconsole {

constexpr const char kTokenFile[] = "/data/vd_service/console_token";

// 32 random bytes as 64 hex digits; empty (with `error`) when the system has
// no random bytes to give.
std::string newToken(std::string& error);

// Replaces the file at `devicePath` with `token` and a line end, mode 0600,
// never through a link. False with `error`.
bool writeTokenFile(const std::string& devicePath, const std::string& token, std::string& error);

// Compares in time that does not depend on where the texts differ.
bool sameToken(const std::string& given, const std::string& token);

}  // namespace vdconsole
