#include "sk2client/services/InterfaceManagerSide.h"

#include "hal/input/PointerState.h"
#include "hal/platform/Clipboard.h"
#include "sk2client/services/CutscenePlayerSide.h"
#include "sk2client/services/ShellSides.h"
#include "sk2client/testing/ShellFakes.h"
#include "ui/Cutscene2DPlayer.h"
#include "ui/InterfaceManager.h"
#include "ui/components/ComponentFactory.h"
#include "ui/components/ComponentHeader.h"
#include "ui/components/CutsceneLayer.h"
#include "ui/components/DrawContext.h"
#include "ui/components/FrameContext.h"
#include "ui/components/GameView.h"
#include "ui/components/MessageCardView.h"
#include "ui/components/MiniMapView.h"
#include "ui/components/WorldMapViews.h"
#include "ui/components/testing/ComponentRecordWriter.h"
#include "ui/components/testing/RecordingInterfaceCanvas.h"
#include "ui/testing/Cutscene2DWriter.h"

#include <gtest/gtest.h>

namespace kor {
namespace {

// The text widgets get the host's clipboard once there is one (the window may come after the
// first tick), and keep it; without the program's text system they get no fonts.
TEST(InterfaceManagerPartTest, TheWidgetsGetTheClipboardOnceTheHostHasOne)
{
    testing::ServiceEventLog log;
    testing::FakeShellHost host(log);
    host.AdoptPart(ClientPart::InterfaceManager, MakeInterfaceManagerPart(host));
    auto& part = host.Part<InterfaceManagerPart>(ClientPart::InterfaceManager);
    ui::InterfaceManager& manager = *part.GetManager();

    part.Update(true);
    EXPECT_EQ(manager.GetClipboard(), nullptr);

    hal::MemoryClipboard desktop;
    host.clipboard = &desktop;
    part.Update(true);
    EXPECT_EQ(manager.GetClipboard(), &desktop);

    hal::MemoryClipboard other;
    host.clipboard = &other;
    part.Update(true);
    EXPECT_EQ(manager.GetClipboard(), &desktop);
    EXPECT_FALSE(manager.GetFont(0));
    host.ClearParts();
}

// The frame record names the host's input router and the process-wide pointer record; the 2-D
// renderer and its scaler only once a frame made them, and no text renderer or fonts here.
TEST(InterfaceManagerPartTest, TheFrameRecordNamesTheClientsInputServices)
{
    testing::ServiceEventLog log;
    testing::FakeShellHost host(log);
    host.AdoptPart(ClientPart::InterfaceManager, MakeInterfaceManagerPart(host));
    const ui::FrameServices& services =
        host.Part<InterfaceManagerPart>(ClientPart::InterfaceManager).GetManager()->GetFrameContext().services;
    EXPECT_EQ(services.inputDevices, &host.router);
    EXPECT_EQ(services.pointer, &hal::GlobalPointer());
    EXPECT_EQ(services.renderer, nullptr);
    EXPECT_EQ(services.scaler, nullptr);
    EXPECT_EQ(services.textRenderer, nullptr);
    EXPECT_EQ(services.fonts, nullptr);
    host.ClearParts();
}

// The session reset stops the playing cutscene with reason 2.
TEST(InterfaceManagerPartTest, TheSessionResetStopsTheCutscene)
{
    testing::ServiceEventLog log;
    testing::FakeShellHost host(log);
    host.AdoptPart(ClientPart::InterfaceManager, MakeInterfaceManagerPart(host));
    host.AdoptPart(ClientPart::CutscenePlayer, MakeCutscenePlayerPart(host));
    ui::Cutscene2DPlayer& player = host.Part<ClientCutscenePlayerPart>(ClientPart::CutscenePlayer).GetPlayer();
    ui::Cutscene2DDefinition definition;
    definition.scenes.emplace_back().end = 1.0f;
    ASSERT_TRUE(ui::testing::DecodeWrittenCutscene2D(player.GetDefinitions(), 3, definition));
    std::vector<std::uint32_t> reasons;
    player.SetLayerCallback([&](std::uint32_t, std::uint32_t reason) { reasons.push_back(reason); });
    ASSERT_TRUE(player.Play(3, false));
    host.Part<InterfaceManagerPart>(ClientPart::InterfaceManager).ResetSession();
    EXPECT_EQ(player.GetCurrentId(), -1);
    EXPECT_EQ(reasons, (std::vector<std::uint32_t>{2}));
    player.SetLayerCallback({});
    host.ClearParts();
}

// Records of the views over the world, the maps, the cutscenes and the message cards build those
// views; without the world, the maps and the card service they neither draw nor take input.
TEST(InterfaceManagerPartTest, RecordsOfTheWorldMapCutsceneAndCardViewsBuildThoseViews)
{
    testing::ServiceEventLog log;
    testing::FakeShellHost host(log);
    host.AdoptPart(ClientPart::InterfaceManager, MakeInterfaceManagerPart(host));
    host.AdoptPart(ClientPart::CutscenePlayer, MakeCutscenePlayerPart(host));

    // A layer's data (scroll size, margins) and a card view's (active, no fonts, no feed address,
    // hide mode 0, no targets) for records of version 9.
    const std::vector<std::uint8_t> layerData(8, 0);
    const std::vector<std::uint8_t> cardData{1, 0, 0, 0, 0, 0, 0, 0, 0};
    struct Case {
        std::uint8_t typeByte;
        std::uint16_t contentKind;
        const std::vector<std::uint8_t>& data;
        bool (*isView)(ui::Component&);
    };
    const Case cases[] = {
        {0, 1337, layerData, [](ui::Component& c) { return dynamic_cast<ui::GameView*>(&c) != nullptr; }},
        {0, 1403, layerData, [](ui::Component& c) { return dynamic_cast<ui::GameView*>(&c) != nullptr; }},
        {0, 1338, layerData, [](ui::Component& c) { return dynamic_cast<ui::MiniMapView*>(&c) != nullptr; }},
        {0, 1400, layerData, [](ui::Component& c) { return dynamic_cast<ui::WorldMapView*>(&c) != nullptr; }},
        {0, 1401, layerData, [](ui::Component& c) { return dynamic_cast<ui::WorldMapOverview*>(&c) != nullptr; }},
        {27, 0, layerData, [](ui::Component& c) { return dynamic_cast<ui::CutsceneLayer*>(&c) != nullptr; }},
        {26, 0, cardData, [](ui::Component& c) { return dynamic_cast<ui::CRMView*>(&c) != nullptr; }},
    };
    ui::testing::RecordingInterfaceCanvas canvas;
    ui::DrawContext context;
    context.canvas = &canvas;
    ui::FrameContext frame;
    std::uint16_t index = 0;
    for (const Case& c : cases) {
        ui::testing::ComponentRecord record;
        record.typeByte = c.typeByte;
        record.contentKind = c.contentKind;
        record.classData = c.data;
        const kor::shared_ptr<ui::Component> view =
            ui::MakeComponentFromRecord({}, 5, index++, ui::testing::WriteComponentRecord(record));
        ASSERT_TRUE(view) << int{c.typeByte} << " " << c.contentKind;
        EXPECT_TRUE(c.isView(*view)) << int{c.typeByte} << " " << c.contentKind;
        view->m_width = 200;
        view->m_height = 100;
        for (bool lastTick : {false, true})
            view->UpdateInput(frame, 0, 0, true, true, true, lastTick);
        view->Draw(&context, 0, 0, 0.0f);
        EXPECT_TRUE(canvas.calls.empty()) << int{c.typeByte} << " " << c.contentKind;
        EXPECT_TRUE(canvas.sprites.calls.empty()) << int{c.typeByte} << " " << c.contentKind;
    }
    host.ClearParts();
}

}  // namespace
}  // namespace kor
