#include "base/never_freed.h"

#if defined(__SANITIZE_ADDRESS__)
#define VD_LEAK_CHECKER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(leak_sanitizer)
#define VD_LEAK_CHECKER 1
#endif
#endif

#ifdef VD_LEAK_CHECKER
#include <sanitizer/lsan_interface.h>
#endif

namespace vd {

void neverFreed(const void* object) {
#ifdef VD_LEAK_CHECKER
    __lsan_ignore_object(object);
#else
    (void)object;
#endif
}

}  // namespace vd
