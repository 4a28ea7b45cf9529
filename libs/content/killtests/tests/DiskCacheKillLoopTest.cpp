#include "content/killtests/tests/DiskCacheKillLoop.h"

#include "content/testing/TempCacheRoots.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

// KOR_CACHE_KILL_SEEDS sets the number of seeds: 25 by default, which keeps the test run's time
// within its budget (a seed takes about a second under the sanitizers); 1000 for the long run.
// Failing seeds are printed with what failed.
TEST(DiskCacheKillLoopTest, EverySeedReadsBackServerBytesOrRefetches)
{
    const char* text = std::getenv("KOR_CACHE_KILL_SEEDS");
    const auto seeds = static_cast<std::uint32_t>(text ? std::strtoul(text, nullptr, 10) : 25);
    kor::testing::TempCacheRoots folder;
    const std::string failed = kor::content::testing::RunKillSeeds(folder.Base(), 1000, seeds, 4);
    EXPECT_TRUE(failed.empty()) << failed;
}

}  // namespace
