// Status codes of the binder stand-in.
#pragma once

#include <stdint.h>

namespace android {

typedef int32_t status_t;

enum : status_t {
    // Both names for success are 0; the other codes are negative.
    OK = 0,
    NO_ERROR = 0,
    UNKNOWN_ERROR = INT32_MIN,
    NO_MEMORY = -12,
    ALREADY_EXISTS = -17,
    BAD_VALUE = -22,
    DEAD_OBJECT = -32,
    NAME_NOT_FOUND = -2,
    NOT_ENOUGH_DATA = -61,
    UNKNOWN_TRANSACTION = -74,
    // Counted up from INT32_MIN, like UNKNOWN_ERROR, to stay clear of the small negative codes.
    BAD_TYPE = INT32_MIN + 1,
    FAILED_TRANSACTION = INT32_MIN + 2,
    PERMISSION_DENIED = -1,
};

}  // namespace android
