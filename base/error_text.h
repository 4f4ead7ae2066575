// Error texts that code after fork may use.
#pragma once

namespace vd {

// The C library's text for an error number, without strerror's locale
// look-up (which may allocate).
const char* errorText(int err);

}  // namespace vd
