/*
 * Builds big-endian definition records for the input, list and combo widgets in a chosen format
 * version. Each WritePayload overload creates its own WidgetPayloadWriter, appends the fields in
 * record order and returns the collected bytes. The version is passed down to the nested sprite,
 * style and scrollbar writers, because they have version-dependent fields of their own.
 */
#include "ui/components/testing/WidgetPayloads.h"

namespace kor::ui::testing {
namespace {

class WidgetPayloadWriter {
public:
    // Keeps the low 8 bits, which lets U16 and U32 pass shifted values without masking:
    // U16(0x1234) appends 0x12, then 0x34.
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
        // Older versions simply lack these bytes, so a sprite takes 19 bytes below version 3, 20
        // up to version 5 and 24 from version 6.
        if (version >= 3)
            U8(0);
        if (version >= 6)
            for (std::uint8_t edge : s.edges)
                U8(edge);
    }
    void Style(const TextStylePayload& t, int version)
    {
        // Ids below 0x7fff take two bytes, and 0x7fff itself marks a negative id, so larger ids
        // need four bytes with the top bit set: 5 becomes 00 05, 40000 becomes 80 00 9c 40. The
        // top bit is clear in both two-byte forms, which lets a reader tell the sizes apart.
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
    // Writes the texts with their count, then the keys with theirs. Two texts and one key end with
    // a key count of 1 and no key.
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

std::vector<std::uint8_t> WritePayload(const InputPayload& p, int version)
{
    WidgetPayloadWriter w;
    w.U8(p.active ? 1 : 0);
    w.U8(p.filterMode);
    w.U8(p.visibilityMode);
    w.U16(p.maxLength);
    // Fields are placed by position, not by age: the margins of version 9 come before the key
    // handling mode of version 7.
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
    WidgetPayloadWriter w;
    w.U8(p.active ? 1 : 0);
    w.U8(p.dropDownRows);
    w.U8(p.selectionLimit);
    w.U8(p.entryHeight);
    if (version >= 9)
        w.U8(p.iconScale);
    w.U8(p.buttonSize);
    w.U8(p.buttonOffset);
    w.Entries(p.texts, p.keys);
    // Entries has left out the keys in this case, so the record ends right after the key count;
    // the combo overload does the same.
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
    WidgetPayloadWriter w;
    w.U8(p.active ? 1 : 0);
    w.U8(p.shownRows);
    w.U8(p.entryHeight);
    w.U8(p.buttonSize);
    w.U8(p.buttonOffset);
    w.Entries(p.texts, p.keys);
    if (p.keys.size() != p.texts.size())
        return w.bytes;
    w.U16(p.selected);
    // Written in every version, unlike the list's margins, which need version 9.
    for (std::uint8_t m : p.bodyMargins)
        w.U8(m);
    for (std::uint8_t m : p.headerMargins)
        w.U8(m);
    w.U8(p.transparency);
    w.U32(p.colour);
    // The combo puts the header sprite before the button; the list writes the button first.
    w.Sprite(p.header, version);
    w.Sprite(p.button, version);
    w.Sprite(p.body, version);
    w.Style(p.textStyle, version);
    w.Bar(p.scrollbar, version);
    return w.bytes;
}

}  // namespace kor::ui::testing
