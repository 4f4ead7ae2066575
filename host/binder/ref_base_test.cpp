/*
 * Checks that sp and RefBase keep the count right through copies, moves, self-assignment and
 * clearing. Counted reports through ints owned by the test, so these can still be read after the
 * object itself has been deleted.
 */
#include <gtest/gtest.h>
#include <utils/RefBase.h>
#include <utils/StrongPointer.h>

namespace {

using android::sp;

class Counted : public android::RefBase {
  public:
    explicit Counted(int* alive, int* firstRefs) : alive_(alive), firstRefs_(firstRefs) {
        ++*alive_;
    }

  protected:
    ~Counted() override { --*alive_; }
    void onFirstRef() override { ++*firstRefs_; }

  private:
    int* alive_;
    int* firstRefs_;
};

TEST(StrongPointer, TheLastReferenceDeletesTheObject) {
    int alive = 0, firstRefs = 0;
    {
        sp<Counted> a = new Counted(&alive, &firstRefs);
        EXPECT_EQ(a->getStrongCount(), 1);
        sp<Counted> b = a;
        // The move hands b's reference to c, so the count stays at 2, held by a and c.
        sp<Counted> c(std::move(b));
        EXPECT_EQ(b, nullptr);
        EXPECT_EQ(a->getStrongCount(), 2);
        sp<Counted> d;
        d = c;
        sp<Counted>& same = d;
        d = same;  // self-assignment keeps the object
        EXPECT_EQ(a->getStrongCount(), 3);
        c.clear();
        d = nullptr;
        EXPECT_EQ(alive, 1);
        EXPECT_EQ(a->getStrongCount(), 1);
    }
    EXPECT_EQ(alive, 0);
    EXPECT_EQ(firstRefs, 1);
}

TEST(StrongPointer, ReassignmentReleasesTheOldObject) {
    int alive = 0, firstRefs = 0;
    sp<Counted> a = new Counted(&alive, &firstRefs);
    a = new Counted(&alive, &firstRefs);
    EXPECT_EQ(alive, 1);
    sp<Counted> b = new Counted(&alive, &firstRefs);
    // Drops a's reference to the second object, which dies, and takes over the third from b, so
    // alive goes from 2 back to 1.
    a = std::move(b);
    EXPECT_EQ(alive, 1);
    a = nullptr;
    EXPECT_EQ(alive, 0);
    EXPECT_EQ(firstRefs, 3);
}

}  // namespace
