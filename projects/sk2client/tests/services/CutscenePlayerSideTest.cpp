// The program's cutscene player side: the world's archive 66 through the archive handler, the
// enumeration texts of subtitles, message 187 in and message 61 out on the right connection.
#include "sk2client/services/CutscenePlayerSide.h"

#include "sk2client/testing/ShellFakes.h"

#include "content/kx5/Kx5Buffer.h"
#include "game/forgeline5/config/DefinitionManager.h"
#include "game/forgeline5/config/EnumType.h"
#include "game/forgeline5/config/testing/OpcodeTable.h"
#include "game/forgeline5/config/testing/RecordWriter.h"
#include "test-world/CutsceneWorld.h"
#include "ui/Cutscene2DPlayer.h"
#include "ui/components/ComponentFactory.h"
#include "ui/components/CutsceneLayer.h"
#include "ui/components/DrawContext.h"
#include "ui/components/testing/RecordingInterfaceCanvas.h"
#include "ui/testing/Cutscene2DWriter.h"

#include <gtest/gtest.h>

namespace kor {
namespace {

using testing::RecordingServerConnection;

// The definitions come first because the handler made from them fills them as each group is
// delivered; the lookups below read the same object.
TEST(CutscenePlayerSideTest, TheWorldsCutscenesDecodeThroughTheArchiveHandler)
{
    ui::Cutscene2DDefinitions definitions;
    config::ArchiveHandler handler = MakeCutsceneArchiveHandler(definitions);
    const content::testing::SyntheticArchive archive = testworld::MakeCutsceneArchive();
    for (const auto& [id, group] : archive.groups)
        handler.onGroup(2, static_cast<std::int32_t>(id), 1, 0, MakeKx5Buffer(group.forUse), nullptr);
    handler.onGroup(2, 5, 1, 0, Kx5BufferRef(), nullptr);  // nothing delivered: nothing decoded

    const ui::Cutscene2DDefinition* cutscene = definitions.Find(testworld::kWorldCutscene);
    ASSERT_NE(cutscene, nullptr);
    ASSERT_EQ(cutscene->scenes.size(), 2u);
    // The layers are added up over both scenes, so this does not fix which scene holds how many.
    EXPECT_EQ(cutscene->scenes[0].layers.size() + cutscene->scenes[1].layers.size(), 3u);
    EXPECT_EQ(cutscene->scenes[0].sounds.size(), 1u);
    EXPECT_EQ(cutscene->subtitleEnumeration, testworld::kWorldCutsceneSubtitles);
    EXPECT_FLOAT_EQ(cutscene->GetDuration(), 8.0f);
    EXPECT_EQ(definitions.Find(testworld::kLaterFormCutscene), nullptr);  // version 2: left out
}

TEST(CutscenePlayerSideTest, SubtitleTextsAreTheEnumerationsTextsElseItsDefault)
{
    using config::testing::RecordWriter;
    // Opcode 3: the default text; 5: text entries; 6: number entries; 0 ends the record.
    const std::vector<std::uint8_t> withDefault = RecordWriter()
                                                      .U8(3).String("(missing)")
                                                      .U8(5).U16(1).I32(1).String("Hello")
                                                      .U8(6).U16(1).I32(2).I32(70)
                                                      .U8(0)
                                                      .Take();
    // release() hands the decoded object to the shared pointer, which owns it from here on.
    auto enumeration = kor::shared_ptr<config::EnumType>(config::testing::DecodeRecord<config::EnumType>(withDefault).release());
    const auto texts = MakeEnumerationTexts(enumeration);
    ASSERT_NE(texts, nullptr);
    // Key 1 is a text entry, key 2 exists as a number entry, and key 9 is in neither list, so the
    // last two fall back to the text of opcode 3.
    EXPECT_EQ(texts->GetText(1), "Hello");
    EXPECT_EQ(texts->GetText(2), "(missing)");  // a number is no text
    EXPECT_EQ(texts->GetText(9), "(missing)");

    // Without opcode 3 the fallback is the empty text, and the number stored under key 2 still
    // does not show.
    const std::vector<std::uint8_t> bare = RecordWriter().U8(6).U16(1).I32(2).I32(70).U8(0).Take();
    const auto bareTexts =
        MakeEnumerationTexts(kor::shared_ptr<config::EnumType>(config::testing::DecodeRecord<config::EnumType>(bare).release()));
    EXPECT_EQ(bareTexts->GetText(2), "");
    EXPECT_EQ(MakeEnumerationTexts({}), nullptr);
}

// The id travels as two bytes with 128 added to the low one: 261 is 0x0105, so message 187 carries
// 01 85, high byte first. Message 61 ends with the same two bytes the other way round, 85 01.
TEST(CutscenePlayerSideTest, ServerCutscenesStartFromMessage187AndEndWithMessage61)
{
    testing::ServiceEventLog log;
    testing::FakeShellHost host(log);
    auto& connection = host.AddPart<RecordingServerConnection>(ClientPart::ServerConnection);
    SubsystemHandle part = MakeCutscenePlayerPart(host);
    auto& cutscenes = dynamic_cast<ClientCutscenePlayerPart&>(*part);
    ui::Cutscene2DPlayer& player = cutscenes.GetPlayer();
    ui::Cutscene2DDefinition definition;
    definition.scenes.emplace_back().end = 1.0f;
    ASSERT_TRUE(ui::testing::DecodeWrittenCutscene2D(player.GetDefinitions(), 261, definition));

    // One byte is too short for an id, so the message is dropped and the current id stays -1.
    const std::uint8_t shortBody[] = {0x01};
    cutscenes.OnPlayMessage(shortBody);
    EXPECT_EQ(player.GetCurrentId(), -1);
    const std::uint8_t body[] = {0x01, 0x85};
    cutscenes.OnPlayMessage(body);
    EXPECT_EQ(player.GetCurrentId(), 261);
    EXPECT_TRUE(player.IsServerControlled());
    cutscenes.SetSubtitles(false);
    EXPECT_EQ(player.GetSubtitlesEnabled(), 0);

    // The end goes on the lobby connection in states 20 and 23 when it is up, else the game one,
    // else the fallback one.
    const struct {
        std::int32_t state;
        std::vector<ConnectionKind> connected;
        ConnectionKind expected;
    } cases[] = {
        {20, {ConnectionKind::Lobby, ConnectionKind::Game}, ConnectionKind::Lobby},
        {23, {ConnectionKind::Lobby}, ConnectionKind::Lobby},
        {30, {ConnectionKind::Lobby, ConnectionKind::Game}, ConnectionKind::Game},
        {20, {ConnectionKind::Game}, ConnectionKind::Game},
        {30, {}, ConnectionKind::Fallback},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.state);
        host.mainState = c.state;
        // The fake connection keeps its state between rounds, so both lists are emptied; otherwise
        // the count of sent messages would include earlier rounds.
        connection.connected.clear();
        connection.sent.clear();
        for (ConnectionKind kind : c.connected)
            connection.connected[kind] = true;
        // The first round ends the cutscene that message 187 started. Later rounds find none
        // current and start one themselves, as server controlled, so that Stop has something to
        // report.
        if (player.GetCurrentId() == -1)
            player.Play(261, true);
        player.Stop(ui::Cutscene2DPlayer::kEnded);
        // Exactly one message may go out; the next check then ties it to the expected connection
        // and to its body.
        ASSERT_EQ(connection.sent.size(), 1u);
        EXPECT_EQ(connection.Bodies(c.expected, 61), (std::vector<std::vector<std::uint8_t>>{{0x00, 0x85, 0x01}}));
    }
}

// The interfaces go after the player part at shutdown: a layer that outlives the part draws nothing
// and dies safely, and a part made again serves the layer still holding the finished handler.
TEST(CutscenePlayerSideTest, CutsceneLayersOutliveThePlayerPart)
{
    testing::ServiceEventLog log;
    testing::FakeShellHost host(log);
    ui::Cutscene2DDefinition definition;
    definition.scenes.emplace_back().end = 1.0f;
    const std::vector<std::uint8_t> file = ui::testing::WriteCutscene2DFile(definition);
    // Each part has its own player and definitions, so the file is decoded again for every part,
    // with a fresh reader that starts at the first byte. A failing ASSERT in here leaves the
    // lambda and not the test.
    const auto play = [&](ClientCutscenePlayerPart& part) {
        io::ByteReader reader(file.data(), file.size());
        ASSERT_TRUE(part.GetPlayer().GetDefinitions().Decode(7, reader));
        ASSERT_TRUE(part.GetPlayer().Play(7, false));
        part.GetPlayer().Update(0.0f);
    };
    SubsystemHandle part = MakeCutscenePlayerPart(host);
    // The layer is made without being handed the part or its player, which is why it can be tested
    // across two parts.
    kor::shared_ptr<ui::Component> layer = ui::CreateComponent({}, 27, -1);
    ASSERT_EQ(layer->GetType(), ui::CutsceneLayer::kTypeCode);
    layer->m_width = 40;
    layer->m_height = 30;
    ui::testing::RecordingInterfaceCanvas canvas;
    ui::DrawContext context;
    context.canvas = &canvas;
    play(dynamic_cast<ClientCutscenePlayerPart&>(*part));
    layer->Draw(&context, 0, 0, 0.0f);
    EXPECT_FALSE(canvas.calls.empty());

    // The part goes while the layer lives on. The recorded calls are cleared after it, so whatever
    // is found below can come from the next Draw alone.
    part.reset();
    canvas.calls.clear();
    layer->Draw(&context, 0, 0, 0.0f);
    EXPECT_TRUE(canvas.calls.empty());

    // The same layer object is drawn again here, so it has to pick up the new part's player and
    // let go of what it held from the old one.
    SubsystemHandle again = MakeCutscenePlayerPart(host);
    auto& cutscenes = dynamic_cast<ClientCutscenePlayerPart&>(*again);
    play(cutscenes);
    layer->Draw(&context, 0, 0, 0.0f);
    EXPECT_FALSE(canvas.calls.empty());
    // The layer must go before the part here, since the check after it reads the player that the
    // part owns.
    layer.Reset();  // the layer's end stops the cutscene it drew (reason 3)
    EXPECT_EQ(cutscenes.GetPlayer().GetCurrentId(), -1);
    again.reset();
}

}  // namespace
}  // namespace kor
