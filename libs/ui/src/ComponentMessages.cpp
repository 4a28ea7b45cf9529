/*
 * Builds the message bodies for actions on interface components, byte by byte. Each encoder fixes
 * its own field order, byte order and offsets, so the same packed id or sub index is laid out
 * differently from one message to the next, and a change has to be matched by whatever reads the
 * body. The opcode is not part of a body; for options it comes from OptionMessageOpcode.
 */
#include "ui/ComponentMessages.h"

#include "core/text/Cp1252.h"

#include <string>

namespace kor::ui {
namespace {

// Shifts as unsigned, so negative values keep their two's complement bytes: -1 gives 0xFF at each
// shift.
std::uint8_t Byte(std::int64_t value, int shift) { return static_cast<std::uint8_t>(static_cast<std::uint64_t>(value) >> shift); }
// The sum wraps in a byte: 200 becomes 328 - 256 = 72.
std::uint8_t Plus128(std::int64_t value) { return static_cast<std::uint8_t>(Byte(value, 0) + 128); }

// Lowest byte first: 0x01020304 is stored as 04 03 02 01.
template <class Out>
void PutLittle32(Out& out, std::size_t at, std::int32_t value)
{
    for (int i = 0; i < 4; ++i)
        out[at + static_cast<std::size_t>(i)] = Byte(value, 8 * i);
}
// Highest byte first: 0x01020304 is stored as 01 02 03 04.
template <class Out>
void PutBig32(Out& out, std::size_t at, std::int32_t value)
{
    for (int i = 0; i < 4; ++i)
        out[at + static_cast<std::size_t>(i)] = Byte(value, 24 - 8 * i);
}
// Packed id bits 8-15, 0-7, 24-31, 16-23.
template <class Out>
void PutMixedId(Out& out, std::size_t at, std::int32_t packedId)
{
    out[at] = Byte(packedId, 8);
    out[at + 1] = Byte(packedId, 0);
    out[at + 2] = Byte(packedId, 24);
    out[at + 3] = Byte(packedId, 16);
}

// The text in Windows-1252, at most room bytes, then a zero.
void AppendText(std::vector<std::uint8_t>& out, std::string_view utf8, std::size_t room)
{
    std::string encoded;
    text::Utf8ToCp1252(utf8, encoded);
    if (encoded.size() > room)
        encoded.resize(room);
    out.insert(out.end(), encoded.begin(), encoded.end());
    out.push_back(0);
}

}  // namespace

std::uint16_t OptionMessageOpcode(std::int32_t option)
{
    constexpr std::uint16_t kOpcodes[10] = {83, 13, 34, 106, 44, 110, 2, 16, 100, 18};
    // Options count from 1. Anything outside 1 to 10 gives 0, which is not in the table and so can
    // mark "no message".
    return option >= 1 && option <= 10 ? kOpcodes[option - 1] : 0;
}

std::array<std::uint8_t, 8> EncodeOptionMessage(std::int32_t graphicId, std::int32_t packedId, std::int32_t subIndex)
{
    std::array<std::uint8_t, 8> body{};
    // Only the low 16 bits of the graphic id and sub index are sent, so a sub index of -1 goes out
    // as FF FF.
    body[0] = Byte(graphicId, 8);
    body[1] = Byte(graphicId, 0);
    PutLittle32(body, 2, packedId);
    body[6] = Byte(subIndex, 8);
    body[7] = Byte(subIndex, 0);
    return body;
}

std::vector<std::uint8_t> EncodeOptionTextMessage(std::int32_t packedId, std::int32_t subIndex, std::int32_t option,
                                                  std::string_view text, std::int32_t param)
{
    std::vector<std::uint8_t> body(8);
    body[0] = Byte(subIndex, 8);
    body[1] = Plus128(subIndex);
    // The param is sent negated modulo 256: 1 becomes 255, and 0 stays 0.
    body[2] = static_cast<std::uint8_t>(0u - Byte(param, 0));
    body[3] = Plus128(option);
    PutLittle32(body, 4, packedId);
    // The 8 bytes already written and the closing zero come off the limit, so a long text is cut
    // and the body stays within kMaxOptionTextBody. The cut is made after conversion to single
    // bytes, so it splits no character.
    AppendText(body, text, kMaxOptionTextBody - body.size() - 1);
    return body;
}

std::array<std::uint8_t, 11> EncodeValueMessage(std::int32_t packedId, std::int32_t subIndex, std::int32_t value,
                                                std::int32_t flag)
{
    std::array<std::uint8_t, 11> body{};
    body[0] = Byte(subIndex, 8);
    body[1] = Plus128(subIndex);
    PutMixedId(body, 2, packedId);
    PutBig32(body, 6, value);
    // Subtracted from 128, unlike Plus128: a flag of 1 becomes 127, not 129.
    body[10] = static_cast<std::uint8_t>(128u - Byte(flag, 0));
    return body;
}

std::vector<std::uint8_t> EncodeInputTextMessage(std::int32_t packedId, std::int32_t subIndex, std::string_view text)
{
    std::vector<std::uint8_t> body(4);
    PutLittle32(body, 0, packedId);
    // Reserves 1 byte for the closing zero and 2 for the sub index that follows the text.
    AppendText(body, text, kMaxInputTextBody - body.size() - 1 - 2);
    body.push_back(Byte(subIndex, 0));
    body.push_back(Byte(subIndex, 8));
    return body;
}

std::array<std::uint8_t, 22> EncodeCardEventMessage(std::int32_t packedId, std::int32_t subIndex,
                                                    const std::array<std::int32_t, 4>& values)
{
    std::array<std::uint8_t, 22> body{};
    body[0] = Byte(subIndex, 8);
    body[1] = Plus128(subIndex);
    PutMixedId(body, 2, packedId);
    PutLittle32(body, 6, values[3]);
    // The upper half goes first, each half low byte first: 0x01020304 becomes 02 01 04 03. The
    // values travel in the order 3, 0, 2, 1.
    body[10] = Byte(values[0], 16);
    body[11] = Byte(values[0], 24);
    body[12] = Byte(values[0], 0);
    body[13] = Byte(values[0], 8);
    PutBig32(body, 14, values[2]);
    PutLittle32(body, 18, values[1]);
    return body;
}

std::array<std::uint8_t, 6> EncodeContinueMessage(std::int32_t packedId, std::int32_t subIndex)
{
    std::array<std::uint8_t, 6> body{};
    PutBig32(body, 0, packedId);
    // The sub index is low byte first here, although the packed id before it is high byte first.
    body[4] = Byte(subIndex, 0);
    body[5] = Byte(subIndex, 8);
    return body;
}

}  // namespace kor::ui
