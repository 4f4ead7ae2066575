// The client side of one connection: a remote binder.
#pragma once

#include <binder/IBinder.h>

#include "base/thread_annotations.h"

namespace host {
namespace binder {

class RemoteBinder : public android::IBinder {
  public:
    // Takes ownership of the connected socket `fd`.
    explicit RemoteBinder(int fd);

    // One transaction at a time per connection. A broken connection gives
    // DEAD_OBJECT with an empty reply, now and for every later call.
    android::status_t transact(uint32_t code, const android::Parcel& data, android::Parcel* reply,
                               uint32_t flags = 0) override;

  protected:
    // Closes the connection.
    ~RemoteBinder() override;

  private:
    void breakConnection() REQUIRES(mMutex);

    vd::Mutex mMutex;
    int mFd GUARDED_BY(mMutex);
};

}  // namespace binder
}  // namespace host
