#include <utils/RefBase.h>

namespace android {

RefBase::RefBase() : mStrong(0) {}
RefBase::~RefBase() {}
void RefBase::onFirstRef() {}

void RefBase::incStrong(const void*) const {
    if (mStrong.fetch_add(1, std::memory_order_relaxed) == 0)
        const_cast<RefBase*>(this)->onFirstRef();
}

void RefBase::decStrong(const void*) const {
    // Release pairs with the acquire of the last owner, so the deleting
    // thread sees every write made through the other references.
    if (mStrong.fetch_sub(1, std::memory_order_acq_rel) == 1)
        delete this;
}

int RefBase::getStrongCount() const {
    return mStrong.load(std::memory_order_relaxed);
}

}  // namespace android
