#include "game/forgeline5/script/testing/ScriptAssembler.h"
#include "test-world/InterfaceWorld.h"
#include "test-world/LoginScripts.h"

#include <gtest/gtest.h>

#include <string>

namespace kor::testworld {
namespace {

// The world's compiled login scripts are the ones the script assembler writes from their text.
TEST(LoginScriptsTest, AreTheAssembledScripts)
{
    const std::string marker = std::to_string(kLoginInterface << 16 | kMarkerComponent);
    const std::string notice = std::to_string(kLoginInterface << 16 | kNoticeComponent);
    const std::string paged = std::to_string(kLoginInterface << 16 | kPagedLayerComponent);
    const std::map<std::uint32_t, std::string> texts = {
        {kLoginLoadScript,
         "const_int 100\nconst_int 100\nconst_int 0\nconst_int 0\nconst_int " + marker + "\n1495\n"
         "const_int " + std::to_string(kMarkerColour) + "\nconst_int " + marker + "\n1554\n"
         "const_int 11\nconst_string \nconst_int " + marker + "\n1117\n"
         "const_int 50\nconst_int 12\nconst_string \nconst_int " + notice + "\n1054\npop_long_discard\n"
         "const_int 1\nconst_int 0\nconst_int " + paged + "\n841\nreturn\n"},
        {kMarkerHoverScript, "const_int " + std::to_string(kHoverColour) + "\nconst_int " + marker + "\n1554\nreturn\n"},
        {kHideNoticeScript, "const_int 1\nconst_int " + notice + "\n208\nreturn\n"},
    };
    const std::map<std::uint32_t, std::vector<std::uint8_t>> scripts = MakeLoginScripts();
    ASSERT_EQ(scripts.size(), texts.size());
    for (const auto& [id, text] : texts) {
        SCOPED_TRACE(id);
        std::string error;
        const game::testing::AssembledScript assembled = game::testing::AssembleScript(text, &error);
        ASSERT_TRUE(error.empty()) << error;
        ASSERT_EQ(scripts.count(id), 1u);
        EXPECT_EQ(scripts.at(id), assembled.bytes);
    }
}

}  // namespace
}  // namespace kor::testworld
