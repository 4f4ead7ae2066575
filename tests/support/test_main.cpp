// The entry of every unit-test program (vd_add_test links GoogleTest without
// its own main).
#include <gtest/gtest.h>

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
