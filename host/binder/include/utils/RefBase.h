// Reference counting for objects held through sp<>.
#pragma once

#include <atomic>

namespace android {

class RefBase {
  public:
    void incStrong(const void* id) const;
    void decStrong(const void* id) const;
    int getStrongCount() const;

  protected:
    RefBase();
    virtual ~RefBase();
    // Called when the first strong reference is taken.
    virtual void onFirstRef();

  private:
    RefBase(const RefBase&) = delete;
    RefBase& operator=(const RefBase&) = delete;
    mutable std::atomic<int> mStrong;
};

}  // namespace android
