#pragma once

#include "graphics/ui/text/FontMetrics.h"
#include "hal/platform/Clipboard.h"
#include "ui/components/DrawContext.h"
#include "ui/components/TextInputTarget.h"
#include "ui/components/testing/RecordingInterfaceCanvas.h"
#include "ui/components/testing/WidgetPayloads.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kor::ui::testing {

// A font whose every printable code advances `advance` pixels, lines `lineHeight` apart ('*' too).
kor::shared_ptr<graphics::FontMetrics> MakeWidgetFont(std::uint8_t advance, std::int32_t lineHeight);

// The interface manager's widget side in tests: a real focus slot, fonts by id (font 0 ready by
// default, 8 px a character, 12 px lines) and an in-memory clipboard.
class FakeWidgetHost final : public WidgetHost {
public:
    FakeWidgetHost();

    void SetKeyboardFocus(TextInputTarget& target) override { focus.Set(target); }
    void ClearKeyboardFocus() override { focus.Clear(); }
    TextInputTarget* GetKeyboardFocus() const override { return focus.Get(); }
    kor::shared_ptr<const graphics::FontMetrics> GetFont(std::int32_t fontId) override;
    hal::Clipboard* GetClipboard() override { return hasClipboard ? &clipboard : nullptr; }

    KeyboardFocusSlot focus;
    std::map<std::int32_t, kor::shared_ptr<graphics::FontMetrics>> fonts;
    hal::MemoryClipboard clipboard;
    bool hasClipboard = true;
};

// Every sprite with an id is ready, on one 64 x 64 texture.
class ReadyWidgetSprites final : public SpriteRequester {
public:
    kor::shared_ptr<graphics::Sprite> RequestSprite(std::uint64_t key, std::int32_t flags) override;
    bool IsSpriteReady(const kor::shared_ptr<graphics::Sprite>&) const override { return true; }
    bool GetSpriteImage(const kor::shared_ptr<graphics::Sprite>&, SpriteTexture& texture,
                        float (&rect)[4]) const override;

    std::vector<std::uint64_t> requested;
    int texel = 0;
};

// Records the texts drawn with their colours (the call's and the style's); every font is ready.
class RecordingWidgetText final : public InterfaceTextDrawer {
public:
    struct Draw {
        std::string text;
        std::uint32_t colour = 0;       // the call's 0xRRGGBBAA
        std::uint32_t styleColour = 0;  // the style's 0xRRGGBB
        std::uint8_t styleAlpha = 0;
        std::int32_t x = 0, y = 0, width = 0, height = 0;
    };
    bool IsFontReady(std::int32_t) const override { return true; }
    void DrawTextInBox(const TextStyle& style, std::string_view text, std::uint32_t colour, std::int32_t x,
                       std::int32_t y, std::int32_t width, std::int32_t height,
                       std::optional<std::int32_t> maxLines = std::nullopt) override;

    std::vector<Draw> draws;
};

// A draw context over recorders: ready sprites, recorded texts and canvas calls.
struct RecordingWidgetDraw {
    RecordingWidgetDraw()
    {
        context.canvas = &canvas;
        context.sprites = &sprites;
        context.text = &text;
    }
    RecordingWidgetDraw(const RecordingWidgetDraw&) = delete;
    RecordingWidgetDraw& operator=(const RecordingWidgetDraw&) = delete;

    ReadyWidgetSprites sprites;
    RecordingWidgetText text;
    RecordingInterfaceCanvas canvas;
    DrawContext context;
};

// A keystroke as the interface manager delivers it: the key event to the focused target, then its
// character event (when it makes one) to the target focused by then. Returns whether the key event
// was consumed; false without a focused target.
bool Keystroke(WidgetHost& host, std::int32_t key, std::int32_t modifiers = 0, std::uint32_t character = 0);
// Types every character of utf8 as its own keystroke.
void TypeText(WidgetHost& host, std::string_view utf8);



}  // namespace kor::ui::testing
