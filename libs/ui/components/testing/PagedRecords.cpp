/*
 * Serialises the three paged test records into payload bytes. Each writer fills its own growable
 * ByteWriter, shares the four-byte margin helper, leaves sprites and labels to WriteSprite and
 * WriteLabel, and returns a copy of the written part. The order of the writes is the format:
 * moving one shifts every field after it.
 */
#include "ui/components/testing/PagedRecords.h"

#include "core/io/ByteWriter.h"

#include <bit>

namespace kor::ui::testing {
namespace {

// The copy lets the result outlive the writer, which is a local of the calling function.
std::vector<std::uint8_t> TakePagedBytes(const io::ByteWriter& out)
{
    const auto bytes = out.Written();
    return {bytes.begin(), bytes.end()};
}

// Taking a reference to an array of exactly four makes any other length a compile error.
void WriteFourBytes(io::ByteWriter& out, const std::uint8_t (&bytes)[4])
{
    for (std::uint8_t b : bytes)
        out.WriteUInt8(b);
}

}  // namespace

std::vector<std::uint8_t> WritePagedLayerRecord(const PagedLayerRecord& record)
{
    io::ByteWriter out = io::ByteWriter::Growable(128);
    out.WriteUInt8(record.staticPages);
    out.WriteUInt8(record.activePage);
    // A flag in 16 bits, not a count: three labels still write 1, then the three texts.
    out.WriteUInt16(record.labels.empty() ? 0 : 1);
    for (const std::string& label : record.labels) {
        for (char c : label)
            out.WriteUInt8(static_cast<std::uint8_t>(c));
        // The zero ends the label, so the text itself must not contain one; an empty label is this
        // byte alone.
        out.WriteUInt8(0);
    }
    // Icon ids follow their flag with no count either; an empty list writes just the 0.
    out.WriteUInt16(record.iconIds.empty() ? 0 : 1);
    for (std::int32_t id : record.iconIds)
        out.WriteInt32(id);
    WriteFourBytes(out, record.margins);
    out.WriteUInt8(record.transparency);
    out.WriteUInt32(record.colour);
    WriteSprite(out, record.background);
    return TakePagedBytes(out);
}

std::vector<std::uint8_t> WritePageHeaderRecord(const PageHeaderRecord& record)
{
    io::ByteWriter out = io::ByteWriter::Growable(128);
    out.WriteUInt8(record.enabled ? 1 : 0);
    for (std::uint16_t v :
         {record.tabSize, record.tabSpacing, record.iconSize, record.disabledIconSize, record.disabledIconGap})
        out.WriteUInt16(v);
    out.WriteUInt8(record.toggleVisuals ? 1 : 0);
    WriteFourBytes(out, record.contentMargins);
    WriteFourBytes(out, record.tabMargins);
    out.WriteUInt16(record.linkedIndex);
    out.WriteUInt8(record.transparency);
    out.WriteUInt32(record.colour);
    WriteSprite(out, record.background);
    WriteSprite(out, record.disabledIcon);
    WriteSprite(out, record.tabSprite);
    WriteLabel(out, record.text);
    return TakePagedBytes(out);
}

std::vector<std::uint8_t> WritePagedCarouselRecord(const PagedCarouselRecord& record)
{
    io::ByteWriter out = io::ByteWriter::Growable(128);
    out.WriteUInt8(record.enabled ? 1 : 0);
    out.WriteUInt8(record.staticPages);
    out.WriteUInt8(record.activePage);
    out.WriteUInt8(record.buttonParameter);
    out.WriteUInt16(record.fadeSize);
    // A negative spacing goes out as its two's complement byte: -1 becomes 0xff.
    out.WriteUInt8(static_cast<std::uint8_t>(record.pageSpacing));
    for (std::uint16_t v : {record.buttonWidth, record.buttonHeight, record.buttonOffset})
        out.WriteUInt16(v);
    // Writes the float's bit pattern, so 1.25 goes out as 0x3fa00000; a numeric conversion would
    // cut it to 1.
    out.WriteUInt32(std::bit_cast<std::uint32_t>(record.sideVisibility));
    out.WriteUInt32(std::bit_cast<std::uint32_t>(record.sideScale));
    out.WriteUInt8(record.sideInput ? 1 : 0);
    WriteFourBytes(out, record.bodyMargins);
    WriteFourBytes(out, record.pageMargins);
    out.WriteUInt8(record.transparency);
    out.WriteUInt32(record.colour);
    WriteSprite(out, record.buttonSprite);
    WriteSprite(out, record.background);
    WriteSprite(out, record.entryBackground);
    return TakePagedBytes(out);
}

}  // namespace kor::ui::testing
