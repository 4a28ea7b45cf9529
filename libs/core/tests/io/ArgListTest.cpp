#include "core/ArgList.h"

#include <gtest/gtest.h>

namespace kor {
namespace {

TEST(ArgListTest, PositionalPairs)
{
    const ArgList args({"/opt/game/client", "-server", "world1.example", "-port", "43594", "-server", "other"});
    EXPECT_EQ(args.GetArgument("-port"), "43594");
    EXPECT_EQ(args.GetArgument("world1.example"), "");  // stands at a value position
    EXPECT_EQ(args.GetArgument("-server"), "world1.example");  // the first occurrence wins
    EXPECT_EQ(args.GetArgument("-Server"), "");  // letter case counts
    EXPECT_EQ(args.GetArgument("/opt/game/client"), "");  // the module path is no name
    EXPECT_EQ(args.GetArgument(""), "");
    EXPECT_EQ(args.GetArgument("other"), "");
}

TEST(ArgListTest, NameWithoutValueIsNotFound)
{
    EXPECT_EQ(ArgList({"client", "-debugger"}).GetArgument("-debugger"), "");
    EXPECT_EQ(ArgList({"client"}).GetArgument("client"), "");
    EXPECT_EQ(ArgList().GetArgument("-port"), "");
    // A stray word shifts every later pair.
    const ArgList shifted({"client", "stray", "-port", "1", "2"});
    EXPECT_EQ(shifted.GetArgument("-port"), "");
    EXPECT_EQ(shifted.GetArgument("1"), "2");
    // An empty value word reads the same as a missing one.
    EXPECT_EQ(ArgList({"client", "-clienttoken", ""}).GetArgument("-clienttoken"), "");
}

}  // namespace
}  // namespace kor
