#include "content/kx5/Kx5Buffer.h"
#include "game/forgeline5/config/ArchiveRegistration.h"
#include "game/forgeline5/config/testing/DefinitionWorld.h"
#include "game/forgeline5/config/testing/FakeKx5Client.h"
#include "game/forgeline5/script/CommandTable.h"
#include "game/forgeline5/script/ScriptCache.h"
#include "game/forgeline5/script/testing/ScriptAssembler.h"
#include "test-world/InterfaceWorld.h"
#include "test-world/LoginScripts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <optional>
#include <string>

namespace kor::testworld {
namespace {

// The world's compiled login scripts are the ones the script assembler writes from their text (the
// scroll and wheel hooks' first argument stands for the event's vertical step or wheel steps).
TEST(LoginScriptsTest, AreTheAssembledScripts)
{
    opcode::RegisterCommands();  // the operand widths
    const std::string marker = std::to_string(kLoginInterface << 16 | kMarkerComponent);
    const std::string notice = std::to_string(kLoginInterface << 16 | kNoticeComponent);
    const std::string paged = std::to_string(kLoginInterface << 16 | kPagedLayerComponent);
    const std::string scroller = std::to_string(kLoginInterface << 16 | kScrollerComponent);
    const std::string content = std::to_string(kLoginInterface << 16 | kScrollContentComponent);
    const std::string panel = std::to_string(kLoginInterface << 16 | kPanelComponent);
    std::string placeholders;
    const std::size_t last = std::size(kFieldComponents) - 1;
    for (std::size_t i = 0; i < last; ++i)
        placeholders += std::string("const_string ") + kFieldPlaceholders[i] + "\nconst_int " +
                        std::to_string(0x77777700) + "\nconst_int 255\nconst_int " +
                        std::to_string(kLoginInterface << 16 | kFieldComponents[i]) + "\n780\n";
    const std::map<std::uint32_t, std::string> texts = {
        {kLoginLoadScript,
         placeholders + "const_int 100\nconst_int 100\nconst_int 0\nconst_int 0\nconst_int " + marker + "\n1495\n"
         "const_int " + std::to_string(kMarkerColour) + "\nconst_int " + marker + "\n1554\n"
         "const_int 11\nconst_string \nconst_int " + marker + "\n1117\n"
         "const_int 50\nconst_int 12\nconst_string \nconst_int " + notice + "\n1054\npop_long_discard\n"
         "const_int 1\nconst_int 0\nconst_int " + paged + "\n841\n"
         "const_int 15\nconst_int " + "-2147483646" + "\nconst_int " + content +
             "\nconst_string ii\nconst_int " + scroller + "\n549\n"
             "const_int 12\nconst_int " + scroller + "\n1032\nconst_int 100\nconst_int " + scroller + "\n1546\n"
             "const_int 16\nconst_int -2147483646\nconst_int " + panel + "\nconst_string ii\nconst_int " + panel +
             "\n322\n"
             // The last placeholder: the prompt of the row whose field is 2, and the unit of key 2.
             "const_int 0\nconst_int 2\nconst_int 3\nconst_int 0\n1430\n"
             "const_int -1\nconst_int 1\nconst_int 1\nconst_int 0\n970\nconst_int -1\n271\n967\n"
             "const_int 16\nconst_int 0\n1462\nconst_int 0\nconst_int 36\nconst_int 0\nconst_int 2\n1432\n"
             "join_string 2\nconst_int " + std::to_string(0x77777700) + "\nconst_int 255\nconst_int " +
             std::to_string(kLoginInterface << 16 | kFieldComponents[last]) + "\n780\nreturn\n"},
        {kMarkerHoverScript,
         "const_int " + std::to_string(kHoverColour) + "\nconst_int " + marker + "\n1554\nconst_int 1\n216\nreturn\n"},
        {kHideNoticeScript, "const_int 1\nconst_int " + notice + "\n208\nreturn\n"},
        {kMenuOpenedScript, "const_int " + std::to_string(kMenuTriggerColour) + "\nconst_int " + marker + "\n1554\nreturn\n"},
        {kPaintScript, ".locals 2 0 0\n.args 2 0 0\npush_int_local 0\npush_int_local 1\n1554\nreturn\n"},
        {kScrollScript,
         ".locals 2 0 0\n.args 2 0 0\nconst_int 0\npush_int_local 1\n2043\npush_int_local 0\n271\n"
         "const_int -160\n2026\nconst_int 0\n1697\nconst_int 0\nconst_int 0\npush_int_local 1\n1495\nreturn\n"},
        {kPanelWheelScript,
         ".locals 2 0 0\n.args 2 0 0\nconst_int 0\npush_int_local 1\n1779\npush_int_local 0\nconst_int 40\n415\n"
         "271\npush_int_local 1\n224\nreturn\n"},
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

// The menu's open trigger (type 30, id 0) finds its script by name key in the world's script
// archive, as the client's script cache looks it up; the close trigger (id 1) finds none.
TEST(LoginScriptsTest, TheMenuTriggerIsFoundByNameInTheScriptArchive)
{
    config::testing::DefinitionWorldOptions options;
    options.scriptFiles = MakeLoginScripts();
    options.scriptNameKeys = MakeTriggerNameKeys();
    config::testing::FakeKx5Client content;
    std::vector<Kx5BufferRef> files;
    for (const content::testing::SyntheticArchive& archive : config::testing::MakeDefinitionWorld(options)) {
        if (archive.id != 12)
            continue;
        for (const auto& [id, group] : archive.groups) {
            files.resize(std::max<std::size_t>(files.size(), id + 1));
            files[id] = MakeKx5Buffer(group.forUse);
        }
        content.AddArchive(archive);
    }
    const std::unique_ptr<config::RegisteredArchives> archives = config::RegisterArchives(std::nullopt, nullptr);
    opcode::RegisterCommands();
    game::ScriptCache cache(&files, nullptr, &content, config::GetArchiveGlobal(12));
    const LoadResult* status = nullptr;
    const shared_ptr<game::ClientScript> opened = cache.FindTriggerScript(status, 30, 0, 0);
    ASSERT_TRUE(status->IsReady());
    EXPECT_EQ(opened->GetId(), kMenuOpenedScript);
    cache.FindTriggerScript(status, 30, 1, 0);
    EXPECT_TRUE(status->IsFailed());
}

}  // namespace
}  // namespace kor::testworld
