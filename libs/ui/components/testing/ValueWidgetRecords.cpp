/*
 * Turns in-memory descriptions of three widgets into flat byte vectors for tests. Each public
 * writer fills a local ByteWriter field by field and ends by copying the bytes out through
 * TakeRecordBytes. The bytes carry no field names or offsets, so the order of the write calls is
 * the format; WriteSprite and WriteLabel add the nested parts.
 */
#include "ui/components/testing/ValueWidgetRecords.h"

#include "core/io/ByteWriter.h"

namespace kor::ui::testing {
namespace {

// Copies the bytes into a vector so that the result outlives the writer, which is local to each
// caller.
std::vector<std::uint8_t> TakeRecordBytes(const io::ByteWriter& out)
{
    const auto bytes = out.Written();
    return {bytes.begin(), bytes.end()};
}

// The zero marks the end, so text must not contain a zero character itself.
void WriteZeroTerminated(io::ByteWriter& out, const std::string& text)
{
    for (char c : text)
        out.WriteUInt8(static_cast<std::uint8_t>(c));
    out.WriteUInt8(0);
}

}  // namespace

std::vector<std::uint8_t> WriteRadialOverlayRecord(const RadialOverlayRecord& record)
{
    io::ByteWriter out = io::ByteWriter::Growable(64);
    out.WriteUInt8(record.transparency);
    out.WriteUInt32(record.colour);
    WriteSprite(out, record.mask);
    return TakeRecordBytes(out);
}

std::vector<std::uint8_t> WriteRadioGroupRecord(const RadioGroupRecord& record)
{
    io::ByteWriter out = io::ByteWriter::Growable(128);
    // The flag is brace-cast to a byte because the elements of this list must share one type; a
    // plain 1 : 0 would be an int.
    for (std::uint8_t b : {std::uint8_t{record.enabled ? std::uint8_t{1} : std::uint8_t{0}}, record.columns,
                           record.spacing, record.buttonSize, record.labelSpacing, record.minSelected,
                           record.maxSelected})
        out.WriteUInt8(b);
    out.WriteUInt16(static_cast<std::uint16_t>(record.options.size()));
    for (const auto& option : record.options)
        WriteZeroTerminated(out, option.first);
    // The options go out as two lists, each with its own count: ("A", 5) and ("B", 7) give 2, A,
    // B, then 2, 5, 7. The counts are 16-bit, so keep options below 65536.
    out.WriteUInt16(static_cast<std::uint16_t>(record.options.size()));
    for (const auto& option : record.options)
        out.WriteInt32(option.second);
    out.WriteUInt8(record.selectedIndex);
    for (std::uint8_t m : record.contentMargins)
        out.WriteUInt8(m);
    for (std::uint8_t m : record.buttonMargins)
        out.WriteUInt8(m);
    out.WriteUInt8(record.transparency);
    out.WriteUInt32(record.colour);
    WriteLabel(out, record.text);
    WriteSprite(out, record.buttonSprite);
    return TakeRecordBytes(out);
}

std::vector<std::uint8_t> WriteSliderRecord(const SliderRecord& record)
{
    io::ByteWriter out = io::ByteWriter::Growable(128);
    out.WriteUInt8(record.enabled ? 1 : 0);
    for (std::int32_t v : {record.minimum, record.maximum, record.value, record.scale, record.tick})
        out.WriteInt32(v);
    out.WriteUInt16(static_cast<std::uint16_t>(record.labels.size()));
    for (const std::string& label : record.labels)
        WriteZeroTerminated(out, label);
    for (std::uint16_t v : {record.trackOffsetX, record.trackOffsetY, record.trackHeight, record.notchSize,
                            record.thumbWidth, record.thumbHeight})
        out.WriteUInt16(v);
    out.WriteUInt8(record.transparency);
    out.WriteUInt32(record.colour);
    WriteLabel(out, record.text);
    WriteSprite(out, record.track);
    WriteSprite(out, record.notch);
    WriteSprite(out, record.thumb);
    return TakeRecordBytes(out);
}

}  // namespace kor::ui::testing
