/*
 * Implements fakes with predictable answers and the byte writers for several widget records. The
 * font derives its results from a fixed character width, so tests can work out expected positions
 * by hand, while the sprite and linked-object fakes note each request before answering it. The
 * record writers put their own fields first and leave the shared sprite and label layouts to
 * WriteSprite and WriteLabel, so a change in either of those alters each record that embeds it.
 */
#include "ui/components/testing/WidgetFakes.h"

#include "core/SharedPtr.h"

namespace kor::ui::testing {

// Fills lines greedily, word by word. With wrapWidth 60, "one two three" keeps "one two" (42
// units), but adding "three" would make 78, so that word starts a new line. A single word wider
// than the limit stays whole, and a wrapWidth of 0 or less turns wrapping off. Results are
// appended to out, which is not cleared; empty text adds one empty line.
void FixedMetricFont::BreakLines(std::string_view text, std::int32_t wrapWidth, std::vector<std::string>& out) const
{
    std::string line;
    std::size_t start = 0;
    // The <= lets a trailing space yield one last empty word, so "ab " keeps its space; substr
    // accepts a start equal to the size.
    while (start <= text.size()) {
        const std::size_t space = text.find(' ', start);
        const std::string_view word = text.substr(start, space == std::string_view::npos ? text.npos : space - start);
        const std::string joined = line.empty() ? std::string(word) : line + " " + std::string(word);
        if (wrapWidth > 0 && !line.empty() && GetLineWidth(joined) > wrapWidth) {
            out.push_back(line);
            line = std::string(word);
        } else {
            line = joined;
        }
        if (space == std::string_view::npos)
            break;
        start = space + 1;
    }
    out.push_back(line);
}

// Drops characters from the end until the rest plus three dots fits: 8 characters (48 units) in a
// width of 40 become 3 characters and the dots, 36 units. With force, a line that already fits
// gets the dots too. Below 18 units the result is still "...", wider than the limit.
std::string FixedMetricFont::TruncateWithEllipsis(std::string_view line, std::int32_t maxWidth, bool force) const
{
    if (!force && GetLineWidth(line) <= maxWidth)
        return std::string(line);
    std::string kept(line);
    while (!kept.empty() && GetLineWidth(kept) + 3 * kCharWidth > maxWidth)
        kept.pop_back();
    return kept + "...";
}

std::int32_t FixedMetricFont::CountBreakSpaces(std::string_view text) const
{
    std::int32_t n = 0;
    for (char c : text)
        n += c == ' ';
    return n;
}

// For a box of 40 with 2 lines of step 10, 20 units are free: the baseline is boxTop + 20 for
// alignment 1, + 30 for 2 and + 10 otherwise. Text taller than the box makes the free height
// negative, which moves alignments 1 and 2 upwards. lineStep is left unchanged.
std::int32_t FixedMetricFont::GetFirstBaseline(std::int32_t alignVertical, std::int32_t& lineStep,
                                               std::int32_t boxHeight, std::int32_t lineCount,
                                               std::int32_t boxTop) const
{
    const std::int32_t free = boxHeight - lineCount * lineStep;
    switch (alignVertical) {
    case 1:
        return boxTop + free / 2 + kLineHeight;
    case 2:
        return boxTop + free + kLineHeight;
    default:
        return boxTop + kLineHeight;
    }
}

kor::shared_ptr<graphics::Sprite> ReadySpriteRequester::RequestSprite(std::uint64_t key, std::int32_t)
{
    keys.push_back(key);
    // The handle carries the address of texel, an int, merely to be non-null; it must not be
    // dereferenced as a Sprite, nor used after this requester is gone.
    return kor::shared_ptr<graphics::Sprite>(kor::MakeShared<int>(0), reinterpret_cast<graphics::Sprite*>(&texel));
}

bool ReadySpriteRequester::GetSpriteImage(const kor::shared_ptr<graphics::Sprite>&, SpriteTexture& texture,
                                          float (&rect)[4]) const
{
    texture = {&texel, 64, 64};
    rect[0] = 0;
    rect[1] = 0;
    rect[2] = 1;
    rect[3] = 1;
    return true;
}

bool RecordingLinkedObjectSide::GetMenuName(std::int32_t itemId, std::int64_t amount, std::string& out)
{
    ++nameCalls;
    out = "Item " + std::to_string(itemId) + " x" + std::to_string(amount);
    return true;
}

bool RecordingLinkedObjectSide::RequestItemIcon(ItemIconHolder& holder, std::int32_t itemId, std::int64_t amount,
                                                std::int32_t width, std::int32_t height, bool playerAppearance)
{
    // Recorded before the unknown-item test, so failed requests are counted too.
    requests.push_back({itemId, amount, width, height, playerAppearance});
    if (itemId == unknownItem) {
        holder.state = SpriteLoad::Failed;
        return false;
    }
    // Read before the key is overwritten below; a later request on the same holder returns false,
    // even for another item.
    const bool fresh = holder.iconKey == -1;
    // Item id in the high half, low 32 bits of the amount in the low half: item 2, amount 3 gives
    // 0x0000000200000003. The unsigned cast keeps a negative amount from spilling into the item
    // half.
    holder.iconKey = std::int64_t{itemId} << 32 | static_cast<std::uint32_t>(amount);
    holder.sprite = icon;
    return fresh;
}

void WriteSprite(io::ByteWriter& out, const SpriteRecord& sprite)
{
    out.WriteInt32(sprite.spriteId);
    out.WriteUInt16(0);  // angle
    out.WriteUInt8(0);   // flag bits
    out.WriteUInt8(sprite.transparency);
    out.WriteUInt8(0);   // outline
    out.WriteInt32(0);   // shadow colour
    out.WriteUInt8(0);
    out.WriteUInt8(0);
    out.WriteUInt32(sprite.tint);
    out.WriteUInt8(0);
    for (std::uint8_t edge : sprite.edges)
        out.WriteUInt8(edge);
}

void WriteLabel(io::ByteWriter& out, const LabelRecord& label)
{
    out.WriteBigSmartOrNone(label.fontId);
    out.WriteUInt8(0);
    out.WriteStringCp1252(label.text);
    out.WriteUInt8(label.lineHeight);
    out.WriteUInt8(label.alignHorizontal);
    out.WriteUInt8(label.alignVertical);
    out.WriteUInt8(0);  // shadow
    out.WriteUInt32(label.colour);
    out.WriteUInt8(0);  // transparency
    out.WriteUInt8(0);  // line limit
}

namespace {

std::vector<std::uint8_t> TakeWritten(const io::ByteWriter& out)
{
    const auto bytes = out.Written();
    return {bytes.begin(), bytes.end()};
}

}  // namespace

std::vector<std::uint8_t> WriteButtonRecord(const ButtonRecord& record)
{
    io::ByteWriter out = io::ByteWriter::Growable(64);
    out.WriteUInt8(record.active ? 1 : 0);
    out.WriteUInt8(record.canToggle ? 1 : 0);
    out.WriteUInt8(record.clickMode);
    out.WriteUInt8(record.showLinkedObject ? 1 : 0);
    out.WriteUInt8(record.labelFromLinkedObject ? 1 : 0);
    for (std::uint8_t offset : record.offsets)
        out.WriteUInt8(offset);
    out.WriteUInt8(record.transparency);
    out.WriteUInt32(record.colour);
    WriteSprite(out, record.sprite);
    WriteLabel(out, record.label);
    return TakeWritten(out);
}

std::vector<std::uint8_t> WriteCheckBoxRecord(const CheckBoxRecord& record)
{
    io::ByteWriter out = io::ByteWriter::Growable(64);
    out.WriteUInt8(record.active ? 1 : 0);
    out.WriteUInt8(record.ticked);
    out.WriteUInt8(record.alignment);
    out.WriteUInt8(record.boxSize);
    out.WriteUInt8(record.transparency);
    out.WriteUInt32(record.colour);
    WriteSprite(out, record.sprite);
    WriteLabel(out, record.label);
    return TakeWritten(out);
}

std::vector<std::uint8_t> WriteCarouselRecord(const CarouselRecord& record)
{
    io::ByteWriter out = io::ByteWriter::Growable(64);
    out.WriteUInt8(record.active ? 1 : 0);
    out.WriteUInt16(static_cast<std::uint16_t>(record.texts.size()));
    for (const std::string& text : record.texts)
        out.WriteStringCp1252(text);
    // The icon count is written even when texts suppress the ids: one text and two icons give a
    // count of 2 with no ids after it.
    out.WriteUInt16(static_cast<std::uint16_t>(record.icons.size()));
    if (record.texts.empty()) {
        for (std::int32_t icon : record.icons)
            out.WriteInt32(icon);
    }
    out.WriteUInt16(static_cast<std::uint16_t>(record.ids.size()));
    for (std::int32_t id : record.ids)
        out.WriteInt32(id);
    out.WriteUInt16(record.selection);
    out.WriteUInt16(record.arrowWidth);
    out.WriteUInt16(record.arrowHeight);
    out.WriteUInt16(record.arrowOffset);
    for (std::uint8_t margin : record.margins)
        out.WriteUInt8(margin);
    out.WriteUInt8(record.transparency);
    out.WriteUInt32(record.colour);
    WriteLabel(out, record.label);
    WriteSprite(out, record.arrow);
    WriteSprite(out, record.background);
    return TakeWritten(out);
}

}  // namespace kor::ui::testing
