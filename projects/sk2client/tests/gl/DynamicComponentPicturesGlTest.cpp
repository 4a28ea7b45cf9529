// Dynamic components a script makes with the program's commands, drawn by the interface manager on
// the real renderer (Mesa under Xvfb) and read back: the last made is drawn on top until a script
// sends it to the back; a script's colour animation shows as the animation manager steps it.
#include "game/forgeline5/script/ScriptRunner.h"
#include "graphics/ui/gui/InterfaceOwner.h"
#include "graphics/ui/gui/testing/OGL/GuiFrameCapture.h"
#include "hal/render/testing/OGL/GLTestDevice.h"
#include "hal/render/testing/OGL/TestPictures.h"
#include "sk2client/client/Client.h"
#include "sk2client/commands/opcodes/CommandSides.h"
#include "sk2client/commands/opcodes/ProgramCommands.h"
#include "sk2client/testing/ClientServiceFakes.h"
#include "ui/GuiInterfaceCanvas.h"
#include "ui/InterfaceManager.h"
#include "ui/components/DrawContext.h"
#include "ui/components/Interface.h"
#include "ui/components/InterfaceAnimation.h"
#include "ui/components/Shapes.h"
#include "ui/components/testing/ComponentRecordWriter.h"
#include "ui/components/testing/InterfaceRecords.h"
#include "ui/testing/InterfaceFakes.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace kor {
namespace {

using render::testing::Picture;

constexpr std::int32_t kInterface = 5;
constexpr std::uint16_t kCreateChildById = 53, kSetPosition = 695, kSetSize = 518, kSetColour = 1391,
                        kSendToBack = 1224, kSendToFront = 210, kEaseToColour = 847;

class DynamicComponentPicturesGlTest : public render::GLCachesTestDevice {
protected:
    DynamicComponentPicturesGlTest()
    {
        ui::RegisterShapeClasses();
        ui::testing::ComponentRecord root = ui::testing::LayerRecord();
        root.widthValue = kWidth;
        root.heightValue = kHeight;
        m_records.m_interfaces[kInterface] = {ui::testing::WriteComponentRecord(root)};
        m_client.m_mainState = ui::kStateLoginScreen;
        m_manager.SetRootInterface(kInterface);
        m_manager.Update(true);
        m_sides.interfaces = &m_manager;
        opcode::InstallProgramCommands();
        m_runner = std::make_unique<ScriptRunner>(m_gameClient, nullptr, nullptr);
        m_runner->m_commandSides = &m_sides;
        m_state = &m_runner->GetContext(0);
        m_state->m_runner = m_runner.get();
    }
    ~DynamicComponentPicturesGlTest() override
    {
        m_state->Reset();
        m_runner.reset();
        opcode::SetCommandInstaller(nullptr);
    }

    shared_ptr<ui::Component> Root() { return m_manager.GetRootInterface()->GetComponent(0); }
    // Runs opcode on ints (bottom first); true when it continued.
    bool Run(std::uint16_t opcode, std::initializer_list<std::int32_t> ints)
    {
        m_state->m_intCount = 0;
        for (std::int32_t value : ints)
            m_state->m_intStack[m_state->m_intCount++] = value;
        m_state->m_secondary = false;
        return opcode::g_commandTable.entries[opcode].handler(m_gameClient, *m_state).code == game::ScriptError::kContinue;
    }
    // A filled square of colour made under the root at (x, y), left in the active slot.
    void MakeSquare(std::int32_t subId, std::uint32_t colour, std::int32_t x, std::int32_t y)
    {
        ASSERT_TRUE(Run(kCreateChildById, {3, 0, subId, Root()->GetPackedId()}));
        ASSERT_TRUE(Run(kSetPosition, {x, y, 0, 0}));
        ASSERT_TRUE(Run(kSetSize, {24, 24, 0, 0}));
        ASSERT_TRUE(Run(kSetColour, {static_cast<std::int32_t>(colour)}));
        // The filled flag has no command here yet: the definition sets it.
        static_cast<ui::Rectangle&>(*m_state->m_activeComponents[0].component).m_filled = true;
    }
    // The colours at points of a frame of the root drawn by the manager.
    std::vector<std::uint32_t> Colours(const std::vector<std::pair<int, int>>& points)
    {
        m_manager.LayoutComponent(Root(), false, true);
        const Picture picture =
            graphics::testing::DrawGuiFrame(*m_context, kWidth, kHeight, [&](graphics::InterfaceOwner& owner) {
                ui::GuiInterfaceCanvas canvas(owner);
                ui::DrawContext& context = m_manager.GetDrawing().context;
                context.canvas = &canvas;
                Root()->Draw(&context, 0, 0, 0.0f);
                context.canvas = nullptr;
            });
        std::vector<std::uint32_t> out;
        for (const auto& [x, y] : points) {
            const std::uint8_t* pixel = picture.At(x, y);
            out.push_back(static_cast<std::uint32_t>(pixel[0]) << 16 | static_cast<std::uint32_t>(pixel[1]) << 8 |
                          pixel[2]);
        }
        return out;
    }

    testing::FakeClientServices m_services;
    Client m_gameClient{m_services.Services()};
    ui::testing::FakeInterfaceClient m_client;
    ui::testing::RecordingHookRunner m_hooks;
    ui::testing::FakeRecordSource m_records;
    ui::testing::RecordingResourceSink m_resources;
    ui::InterfaceManager m_manager{m_client, m_hooks, m_records, &m_resources, [] { return std::int64_t{0}; }};
    opcode::CommandSides m_sides;
    std::unique_ptr<ScriptRunner> m_runner;
    game::ScriptState* m_state = nullptr;
};

// Three overlapping squares made in turn (red, green, blue down the diagonal): green lies over red
// and blue over green; cc_if_sendtoback on blue shows green where they overlap, and on green after
// it blue there and red over green; cc_if_sendtofront on green brings it back over both.
TEST_F(DynamicComponentPicturesGlTest, SendToBackAndFront)
{
    if (!m_window)
        return;
    constexpr std::uint32_t kRed = 0xff0000, kGreen = 0x00ff00, kBlue = 0x0000ff;
    MakeSquare(0, kRed, 4, 4);
    MakeSquare(1, kGreen, 16, 10);
    MakeSquare(2, kBlue, 28, 16);
    const shared_ptr<ui::Component> blue = m_state->m_activeComponents[0].component;
    const auto& container = static_cast<const ui::LayerBase&>(*Root());
    const shared_ptr<ui::Component> green = container.FindDynamicChild(1);
    // Red alone, red and green, green and blue, blue alone.
    const std::vector<std::pair<int, int>> points = {{8, 8}, {20, 20}, {32, 22}, {46, 36}};
    EXPECT_EQ(Colours(points), (std::vector<std::uint32_t>{kRed, kGreen, kBlue, kBlue}));
    ASSERT_TRUE(Run(kSendToBack, {}));
    EXPECT_EQ(Colours(points), (std::vector<std::uint32_t>{kRed, kGreen, kGreen, kBlue}));
    m_state->m_activeComponents[0].component = green;
    ASSERT_TRUE(Run(kSendToBack, {}));
    EXPECT_EQ(Colours(points), (std::vector<std::uint32_t>{kRed, kRed, kBlue, kBlue}));
    ASSERT_TRUE(Run(kSendToFront, {}));
    EXPECT_EQ(Colours(points), (std::vector<std::uint32_t>{kRed, kGreen, kGreen, kBlue}));
}

// cc_if_anim_easeto_xyz (linear, RGB, SET) on a red square toward blue over a second: the drawn square
// is red before the first step, half way at half a second and blue at the end.
TEST_F(DynamicComponentPicturesGlTest, ColourAnimationIsDrawn)
{
    if (!m_window)
        return;
    MakeSquare(0, 0xff0000, 4, 4);
    // Easing, there and back, target, mode, red, green, blue, duration, delay.
    ASSERT_TRUE(Run(kEaseToColour, {0, 0, 6, 0, 0, 0, 255, 1000, 0}));
    ui::AnimationManager& animations = *m_manager.GetAnimationManager();
    EXPECT_EQ(Colours({{10, 10}}), (std::vector<std::uint32_t>{0xff0000}));
    animations.Update(0.5f);
    const std::uint32_t half = Colours({{10, 10}})[0];
    EXPECT_NEAR(static_cast<int>(half >> 16), 128, 2);
    EXPECT_EQ((half >> 8) & 0xff, 0u);
    EXPECT_NEAR(static_cast<int>(half & 0xff), 128, 2);
    animations.Update(0.5f);
    EXPECT_EQ(Colours({{10, 10}}), (std::vector<std::uint32_t>{0x0000ff}));
}


}  // namespace
}  // namespace kor
