#include "content/killtests/tests/DiskCacheKillLoop.h"

#include "content/testing/TempCacheRoots.h"

#include <gtest/gtest.h>

namespace {

// A few seeds of the kill loop in every run; the slow binary runs many more.
TEST(DiskCacheKillTest, KilledWriterLeavesOnlyGoodRowsOrNone)
{
    kor::testing::TempCacheRoots folder;
    const std::string failed = kor::content::testing::RunKillSeeds(folder.Base(), 1, 3, 2);
    EXPECT_TRUE(failed.empty()) << failed;
}

}  // namespace
