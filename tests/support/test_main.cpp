#include <gtest/gtest.h>

#include <cstdio>

#include "support/test_support.hpp"

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    const int rc = RUN_ALL_TESTS();
    // Scratch folders outlive a run only when a test failed, for a look at what it left.
    for (const auto& dir : vl::test::temp_dirs_made()) {
        if (rc == 0)
            vl::test::remove_tree(dir);
        else
            std::printf("scratch folder kept: %s\n", dir.string().c_str());
    }
    return rc;
}
