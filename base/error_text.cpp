/*
 * Replaces the null description of an unknown number with fixed text.
 */
#include "base/error_text.h"

#include <string.h>

namespace vd {

const char* errorText(int err) {
    const char* text = strerrordesc_np(err);
    return text != nullptr ? text : "Unknown error";
}

}  // namespace vd
