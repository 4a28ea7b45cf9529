// A button whose look a script changed through the sprite and text commands, drawn by the interface
// manager on the real renderer (Mesa under Xvfb) and read back: it must show what a button whose
// records hold the same values shows, and differ from the button as decoded.
#include "core/io/ByteReader.h"
#include "game/forgeline5/script/CommandTable.h"
#include "game/forgeline5/script/ScriptState.h"
#include "graphics/ui/gui/GUIManager.h"
#include "graphics/ui/sprites/testing/SpriteSetWriter.h"
#include "hal/render/testing/OGL/TestPictures.h"
#include "sk2client/client/Client.h"
#include "sk2client/commands/opcodes/ProgramCommands.h"
#include "sk2client/testing/ClientServiceFakes.h"
#include "ui/components/Widgets.h"
#include "ui/components/testing/WidgetFakes.h"
#include "ui/drawing/CacheSpriteRequester.h"
#include "ui/drawing/RendererLabelFonts.h"
#include "ui/drawing/tests/DrawingWorld.h"
#include "ui/drawing/tests/GlManagerFixture.h"

#include <gtest/gtest.h>

#include <vector>

namespace kor {
namespace {

using render::testing::Picture;

constexpr std::int32_t kSprite = 21;   // 16 x 16: the left half kLeftColour, the right half kRightColour
constexpr std::uint32_t kLeftColour = 0xF0A020;
constexpr std::uint32_t kRightColour = 0x2060F0;
constexpr std::int32_t kFontId = 4;
constexpr std::uint32_t kFontFile = 2;
constexpr std::uint32_t kTint = 0x80FF80;

using Box = ui::testing::RootBox;
constexpr Box kScripted{20, 20, 160, 48};
constexpr Box kReference{200, 20, 160, 48};
constexpr Box kDecoded{380, 20, 160, 48};

class ScriptedButtonLookGlTest : public ui::testing::GlManagerFixture {
protected:
    ScriptedButtonLookGlTest()
    {
        std::vector<std::uint8_t> halves(256);
        for (std::size_t i = 0; i < halves.size(); ++i)
            halves[i] = i % 16 < 8 ? 1 : 2;
        m_world.AddSprites(
            {{kSprite, graphics::testing::WritePaletteSet(16, 16, {kLeftColour, kRightColour}, {{0, 0, 16, 16, 0, halves, {}}})}});
        m_world.AddSans(kFontId, kFontFile, 16);
        opcode::InstallProgramCommands();
        opcode::RegisterCommands();
    }
    ~ScriptedButtonLookGlTest() override { opcode::SetCommandInstaller(nullptr); }

    void ReleaseOnRenderThread() override { m_world.Release(); }

    // A button of the world's kind: the two-colour sprite, a white "Play" label in DejaVu Sans.
    static kor::shared_ptr<ui::ButtonBase> MakeButton()
    {
        kor::shared_ptr<ui::Component> made = ui::CreateButton({});
        kor::shared_ptr<ui::ButtonBase> button(made, static_cast<ui::ButtonBase*>(made.Get()));
        const std::vector<std::uint8_t> bytes = ui::testing::WriteButtonRecord(
            {.colour = 0xffffff,
             .sprite = {.spriteId = kSprite},
             .label = {.fontId = kFontId, .text = "Play", .colour = 0xffffff}});
        io::ByteReader reader(bytes.data(), bytes.size());
        button->Decode(reader, 6);
        EXPECT_FALSE(reader.HasFailed());
        return button;
    }

    // Runs one command on the button in the primary slot with ints pushed first to last.
    void Run(const kor::shared_ptr<ui::Component>& button, std::uint16_t opcode, std::vector<std::int32_t> ints)
    {
        m_state.m_activeComponents[0].component = button;
        m_state.m_intCount = 0;
        for (std::int32_t value : ints)
            m_state.m_intStack[m_state.m_intCount++] = value;
        m_state.m_secondary = false;
        EXPECT_EQ(opcode::g_commandTable.entries[opcode].handler(m_client, m_state).code, game::ScriptError::kContinue)
            << opcode;
        m_state.m_activeComponents[0].component = {};
    }

    // Two frames of the buttons at their boxes (the first loads the sprite and the font); the second
    // read back.
    Picture Draw(const std::vector<std::pair<kor::shared_ptr<ui::Component>, Box>>& buttons)
    {
        std::unique_ptr<ui::RendererLabelFonts> labels;
        ui::CacheSpriteRequester sprites(m_world.m_textures.GetSpriteCache());
        return DrawRoots(
            kWidth, kHeight, buttons,
            [&](graphics::GUIManager& gui, ui::DrawContext& context) {
                labels = std::make_unique<ui::RendererLabelFonts>(
                    gui, [this](std::int32_t id) { return m_world.GetFont(id); });
                context.sprites = &sprites;
                context.fonts = labels.get();
            },
            {}, [this] { m_world.m_textures.GetSpriteCache().RetryPendingLoads(); });
    }

    static std::uint32_t Rgb(const Picture& picture, std::int32_t x, std::int32_t y) { return RgbAt(picture, x, y); }
    // How many pixels of box a differ from those of box b (of the same size).
    static std::int32_t Differences(const Picture& picture, const Box& a, const Box& b)
    {
        std::int32_t count = 0;
        for (std::int32_t y = 0; y < a.height; ++y)
            for (std::int32_t x = 0; x < a.width; ++x)
                count += Rgb(picture, a.x + x, a.y + y) != Rgb(picture, b.x + x, b.y + y);
        return count;
    }

    static constexpr std::int32_t kWidth = 1280;
    static constexpr std::int32_t kHeight = 720;
    testing::FakeClientServices m_services;
    Client m_client{m_services.Services()};
    game::ScriptState m_state;
    ui::testing::DrawingWorld m_world;
};

// The script tints the sprite (part 0), mirrors it and shadows the label; the reference holds the
// same values in its records. The scripted button is the reference pixel for pixel, mirrored (its
// left edge shows the sprite's tinted right half) and not the button as decoded.
TEST_F(ScriptedButtonLookGlTest, ScriptedLookEqualsTheReference)
{
    if (!OpenWindow(kWidth, kHeight))
        GTEST_SKIP() << "no display for drawing tests";
    const kor::shared_ptr<ui::ButtonBase> scripted = MakeButton();
    Run(scripted, 289, {static_cast<std::int32_t>(kTint), 0});  // cc_if_setpartcolour: colour, part
    Run(scripted, 1456, {0, 1, 0});                              // cc_if_setpartflip: -, mirror, part
    Run(scripted, 2010, {1, 0});                                 // cc_if_setparttextshadow: flag, part
    const kor::shared_ptr<ui::ButtonBase> reference = MakeButton();
    reference->m_sprite.tint = kTint;
    reference->m_sprite.flags |= ui::SlicedSprite::kMirror;
    reference->m_label.flags |= ui::TextStyle::kShadow;
    const kor::shared_ptr<ui::ButtonBase> decoded = MakeButton();

    const Picture picture = Draw({{scripted, kScripted}, {reference, kReference}, {decoded, kDecoded}});
    EXPECT_EQ(Differences(picture, kScripted, kReference), 0);
    EXPECT_GT(Differences(picture, kScripted, kDecoded), kScripted.width * kScripted.height / 4);
    // Tinted right half on the left (a button's state rows take the sprite's tint once more as the
    // sprite draws them); the decoded button shows its plain left half there.
    const std::int32_t midY = kScripted.y + 2;
    const auto tinted = [](std::uint32_t colour) {
        std::uint32_t out = 0;
        for (int shift = 0; shift < 24; shift += 8)
            out |= ((colour >> shift & 0xff) * (kTint >> shift & 0xff) / 0xff) << shift;
        return out;
    };
    const std::uint32_t tintedRight = tinted(tinted(kRightColour));
    const std::uint32_t left = Rgb(picture, kScripted.x + 2, midY);
    for (int shift = 0; shift < 24; shift += 8)
        EXPECT_NEAR(static_cast<int>(left >> shift & 0xff), static_cast<int>(tintedRight >> shift & 0xff), 3)
            << std::hex << left;
    EXPECT_EQ(Rgb(picture, kDecoded.x + 2, midY), kLeftColour);
}

}  // namespace
}  // namespace kor
