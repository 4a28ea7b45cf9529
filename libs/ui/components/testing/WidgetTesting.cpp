#include "ui/components/testing/WidgetTesting.h"

#include "core/ObjectPool.h"
#include "graphics/ui/text/TextMarkup.h"

namespace kor::ui::testing {
namespace {

class PayloadWriter {
public:
    void U8(std::uint32_t v) { bytes.push_back(static_cast<std::uint8_t>(v)); }
    void U16(std::uint32_t v)
    {
        U8(v >> 8);
        U8(v);
    }
    void U32(std::uint32_t v)
    {
        U16(v >> 16);
        U16(v);
    }
    void Text(const std::string& text)
    {
        bytes.insert(bytes.end(), text.begin(), text.end());
        U8(0);
    }
    void Sprite(const SpritePayload& s, int version)
    {
        U32(static_cast<std::uint32_t>(s.spriteId));
        U16(0);     // angle
        U8(0);      // tiling, variant
        U8(0);      // transparency
        U8(0);      // outline
        U32(0);     // shadow
        U8(0);      // flip
        U8(0);      // mirror
        U32(s.tint);
        if (version >= 3)
            U8(0);
        if (version >= 6)
            for (std::uint8_t edge : s.edges)
                U8(edge);
    }
    void Style(const TextStylePayload& t, int version)
    {
        if (t.fontId < 0)
            U16(0x7fff);
        else if (t.fontId < 0x7fff)
            U16(static_cast<std::uint32_t>(t.fontId));
        else
            U32(0x80000000u | static_cast<std::uint32_t>(t.fontId));
        if (version > 1)
            U8(0);
        Text(t.text);
        U8(t.lineHeight);
        U8(t.alignHorizontal);
        U8(t.alignVertical);
        U8(0);  // shadow
        U32(t.colour);
        U8(0);  // transparency
        if (version >= 0)
            U8(t.maxLines);
    }
    void Bar(const ScrollbarPayload& b, int version)
    {
        U8(b.shown ? 1 : 0);
        U8(b.hideWhenFits ? 1 : 0);
        U8(b.width);
        U8(b.buttonLength);
        Sprite(b.background, version);
        Sprite(b.button, version);
        Sprite(b.handle, version);
    }
    void Entries(const std::vector<std::string>& texts, const std::vector<std::int32_t>& keys)
    {
        U16(static_cast<std::uint32_t>(texts.size()));
        for (const std::string& text : texts)
            Text(text);
        U16(static_cast<std::uint32_t>(keys.size()));
        if (keys.size() != texts.size())
            return;  // the decoder stops at an unequal count; the record goes on from here
        for (std::int32_t key : keys)
            U32(static_cast<std::uint32_t>(key));
    }

    std::vector<std::uint8_t> bytes;
};

}  // namespace

kor::shared_ptr<graphics::FontMetrics> MakeWidgetFont(std::uint8_t advance, std::int32_t lineHeight)
{
    auto font = ObjectPool<graphics::FontMetrics>::MakeShared();
    font->lineHeight = lineHeight;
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
                                        std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height)
{
    draws.push_back({std::string(text), colour, style.colour, style.alpha, x, y, width, height});
}

bool Keystroke(WidgetHost& host, std::int32_t key, std::int32_t modifiers, std::uint32_t character)
{
    TextInputTarget* target = host.GetKeyboardFocus();
    if (!target)
        return false;
    const bool consumed = target->HandleKey(key, 0, modifiers);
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
        if (c >= 'a' && c <= 'z')
            key = static_cast<std::int32_t>(c - 'a' + 'A');
        else if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ' ')
            key = static_cast<std::int32_t>(c);
        Keystroke(host, key, c >= 'A' && c <= 'Z' ? keys::kShift : 0, c);
    }
}

std::vector<std::uint8_t> WritePayload(const InputPayload& p, int version)
{
    PayloadWriter w;
    w.U8(p.active ? 1 : 0);
    w.U8(p.filterMode);
    w.U8(p.visibilityMode);
    w.U16(p.maxLength);
    if (version >= 9)
        for (std::uint8_t m : p.margins)
            w.U8(m);
    if (version >= 7)
        w.U8(p.keyHandlingMode);
    w.U8(p.transparency);
    w.U32(p.colour);
    w.Sprite(p.background, version);
    w.Style(p.textStyle, version);
    w.Bar(p.scrollbar, version);
    return w.bytes;
}

std::vector<std::uint8_t> WritePayload(const ListPayload& p, int version)
{
    PayloadWriter w;
    w.U8(p.active ? 1 : 0);
    w.U8(p.dropDownRows);
    w.U8(p.selectionLimit);
    w.U8(p.entryHeight);
    if (version >= 9)
        w.U8(p.iconScale);
    w.U8(p.buttonSize);
    w.U8(p.buttonOffset);
    w.Entries(p.texts, p.keys);
    if (p.keys.size() != p.texts.size())
        return w.bytes;
    w.U16(static_cast<std::uint32_t>(p.selected.size()));
    for (std::uint16_t index : p.selected)
        w.U16(index);
    if (version >= 9) {
        for (std::uint8_t m : p.bodyMargins)
            w.U8(m);
        for (std::uint8_t m : p.headerMargins)
            w.U8(m);
    }
    w.U8(p.transparency);
    w.U32(p.colour);
    w.Sprite(p.button, version);
    w.Sprite(p.header, version);
    w.Sprite(p.body, version);
    w.Style(p.textStyle, version);
    w.Bar(p.scrollbar, version);
    return w.bytes;
}

std::vector<std::uint8_t> WritePayload(const ComboPayload& p, int version)
{
    PayloadWriter w;
    w.U8(p.active ? 1 : 0);
    w.U8(p.shownRows);
    w.U8(p.entryHeight);
    w.U8(p.buttonSize);
    w.U8(p.buttonOffset);
    w.Entries(p.texts, p.keys);
    if (p.keys.size() != p.texts.size())
        return w.bytes;
    w.U16(p.selected);
    for (std::uint8_t m : p.bodyMargins)
        w.U8(m);
    for (std::uint8_t m : p.headerMargins)
        w.U8(m);
    w.U8(p.transparency);
    w.U32(p.colour);
    w.Sprite(p.header, version);
    w.Sprite(p.button, version);
    w.Sprite(p.body, version);
    w.Style(p.textStyle, version);
    w.Bar(p.scrollbar, version);
    return w.bytes;
}

}  // namespace kor::ui::testing
