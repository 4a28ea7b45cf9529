/*
 * Provides the surroundings a text widget needs in tests: fonts, a host, sprites, a text recorder
 * and simulated typing. TypeText splits a string into characters and sends each through Keystroke,
 * which looks up the focused target in the host, so a widget must have taken focus before typing
 * has any effect.
 */
#include "ui/components/testing/WidgetTesting.h"

#include "core/ObjectPool.h"
#include "graphics/ui/text/TextMarkup.h"

namespace kor::ui::testing {

kor::shared_ptr<graphics::FontMetrics> MakeWidgetFont(std::uint8_t advance, std::int32_t lineHeight)
{
    auto font = ObjectPool<graphics::FontMetrics>::MakeShared();
    font->lineHeight = lineHeight;
    // Two thirds of the line height, rounded down: 12 gives 8.
    font->ascent = static_cast<std::uint8_t>(lineHeight * 2 / 3);
    for (int code = 32; code < 256; ++code)
        font->glyphs[static_cast<std::size_t>(code)].advance = advance;
    return font;
}

FakeWidgetHost::FakeWidgetHost()
{
    fonts[0] = MakeWidgetFont(8, 12);
}

kor::shared_ptr<const graphics::FontMetrics> FakeWidgetHost::GetFont(std::int32_t fontId)
{
    // Uses find because operator[] would insert an empty font for each unknown id.
    const auto it = fonts.find(fontId);
    if (it == fonts.end())
        return {};
    return it->second;
}

kor::shared_ptr<graphics::Sprite> ReadyWidgetSprites::RequestSprite(std::uint64_t key, std::int32_t)
{
    requested.push_back(key);
    return kor::shared_ptr<graphics::Sprite>(kor::MakeShared<int>(0), reinterpret_cast<graphics::Sprite*>(&texel));
}

bool ReadyWidgetSprites::GetSpriteImage(const kor::shared_ptr<graphics::Sprite>&, SpriteTexture& texture,
                                        float (&rect)[4]) const
{
    texture = {&texel, 64, 64};
    rect[0] = 0;
    rect[1] = 0;
    rect[2] = 1;
    rect[3] = 1;
    return true;
}

void RecordingWidgetText::DrawTextInBox(const TextStyle& style, std::string_view text, std::uint32_t colour,
                                        std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height,
                                        std::optional<std::int32_t>)
{
    // The text is copied since the view may not outlive the call; the line limit is not recorded.
    draws.push_back({std::string(text), colour, style.colour, style.alpha, x, y, width, height});
}

bool Keystroke(WidgetHost& host, std::int32_t key, std::int32_t modifiers, std::uint32_t character)
{
    TextInputTarget* target = host.GetKeyboardFocus();
    if (!target)
        return false;
    const bool consumed = target->HandleKey(key, 0, modifiers);
    // Focus is read again because handling the key may have moved or cleared it. The character
    // follows even if the key was consumed, and its own result is dropped.
    if (character != 0 && (target = host.GetKeyboardFocus()) != nullptr)
        target->HandleKey(keys::kCharacter, static_cast<std::int32_t>(character), modifiers);
    return consumed;
}

void TypeText(WidgetHost& host, std::string_view utf8)
{
    for (std::size_t pos = 0; pos < utf8.size();) {
        const graphics::DecodedCharacter d = graphics::TextMarkup::DecodeUtf8(utf8, pos);
        pos += d.length;
        std::int32_t key = 0;
        const std::uint32_t c = d.codePoint;
        // Letters share one key code for both cases: 'a' and 'A' both send 65, and just the
        // capital adds shift. Characters outside letters, digits and space send key 0, so their
        // character event carries the text.
        if (c >= 'a' && c <= 'z')
            key = static_cast<std::int32_t>(c - 'a' + 'A');
        else if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ' ')
            key = static_cast<std::int32_t>(c);
        Keystroke(host, key, c >= 'A' && c <= 'Z' ? keys::kShift : 0, c);
    }
}

}  // namespace kor::ui::testing
