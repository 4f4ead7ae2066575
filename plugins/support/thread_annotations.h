// Clang thread-safety annotations and an annotated mutex for plug-ins.
//
// Plug-ins see only the SDK, so they carry their own copy of these few
// macros; with clang and -Wthread-safety the compiler checks that guarded
// state is only touched with its lock held, with other compilers they vanish.
#pragma once

#include <mutex>

#if defined(__clang__)
#define VDP_THREAD_ANNOTATION(x) __attribute__((x))
#else
#define VDP_THREAD_ANNOTATION(x)
#endif

#define CAPABILITY(x) VDP_THREAD_ANNOTATION(capability(x))
#define SCOPED_CAPABILITY VDP_THREAD_ANNOTATION(scoped_lockable)
#define GUARDED_BY(x) VDP_THREAD_ANNOTATION(guarded_by(x))
#define REQUIRES(...) VDP_THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
#define ACQUIRE(...) VDP_THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
#define RELEASE(...) VDP_THREAD_ANNOTATION(release_capability(__VA_ARGS__))
#define EXCLUDES(...) VDP_THREAD_ANNOTATION(locks_excluded(__VA_ARGS__))

namespace vdplugin {

// std::mutex with the capability annotation.
class CAPABILITY("mutex") Mutex {
  public:
    void lock() ACQUIRE() { m_.lock(); }
    void unlock() RELEASE() { m_.unlock(); }

  private:
    std::mutex m_;
};

class SCOPED_CAPABILITY Lock {
  public:
    explicit Lock(Mutex& m) ACQUIRE(m) : m_(m) { m_.lock(); }
    ~Lock() RELEASE() { m_.unlock(); }
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;

  private:
    Mutex& m_;
};

}  // namespace vdplugin
