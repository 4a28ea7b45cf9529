/*
 * Checks that a failed assertion ends the process after printing its formatted message, location
 * and condition.
 */
#include "heap/Assert.h"

#include <gtest/gtest.h>

namespace {

TEST(AssertDeathTest, DefaultHandlerWritesBannerMessageAndLocation)
{
    EXPECT_DEATH(KOR_ASSERT(1 + 1 == 3, "value %d", 7), "\\*\\* FATAL ERROR \\*\\*value 7\n.*\\([0-9]+\\): 1 \\+ 1 == 3");
}

}  // namespace
