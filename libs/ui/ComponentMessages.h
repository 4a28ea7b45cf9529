#pragma once

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

// The bodies of the client messages the components' options and widgets send. Sub-indices are 16
// bits (-1: none, sent as 0xffff); "+128" is the low byte plus 128, modulo 256. Texts are converted
// to Windows-1252 and cut to what the message's length field can hold.
namespace kor::ui {

// The opcodes of options 1 to 10 (0 outside).
std::uint16_t OptionMessageOpcode(std::int32_t option);
inline constexpr std::uint16_t kOpcodeOptionText = 5;
inline constexpr std::uint16_t kOpcodeValue = 66;
inline constexpr std::uint16_t kOpcodeCardEvent = 78;
inline constexpr std::uint16_t kOpcodeContinue = 96;
inline constexpr std::uint16_t kOpcodeInputText = 113;
// The most body bytes of the messages with a one-byte (5) and a two-byte (113) length.
inline constexpr std::size_t kMaxOptionTextBody = 0xff;
inline constexpr std::size_t kMaxInputTextBody = 0xffff;

// Graphic id u16 big-endian; packed id int32 little-endian; sub-index u16 big-endian.
std::array<std::uint8_t, 8> EncodeOptionMessage(std::int32_t graphicId, std::int32_t packedId, std::int32_t subIndex);
// Sub-index high byte, low byte +128; the parameter's low byte negated; option +128; packed id int32
// little-endian; the text with a terminating zero.
std::vector<std::uint8_t> EncodeOptionTextMessage(std::int32_t packedId, std::int32_t subIndex, std::int32_t option,
                                                  std::string_view text, std::int32_t param);
// Sub-index high byte, low byte +128; packed id bits 8-15, 0-7, 24-31, 16-23; value int32 big-endian;
// 128 - flag.
std::array<std::uint8_t, 11> EncodeValueMessage(std::int32_t packedId, std::int32_t subIndex, std::int32_t value,
                                                std::int32_t flag);
// Packed id int32 little-endian; the text with a terminating zero; sub-index u16 little-endian.
std::vector<std::uint8_t> EncodeInputTextMessage(std::int32_t packedId, std::int32_t subIndex, std::string_view text);
// Sub-index high byte, low byte +128; packed id bits 8-15, 0-7, 24-31, 16-23; the fourth value int32
// little-endian; the first value bits 16-23, 24-31, 0-7, 8-15; the third int32 big-endian; the second
// int32 little-endian.
std::array<std::uint8_t, 22> EncodeCardEventMessage(std::int32_t packedId, std::int32_t subIndex,
                                                    const std::array<std::int32_t, 4>& values);
// Packed id int32 big-endian; sub-index u16 little-endian.
std::array<std::uint8_t, 6> EncodeContinueMessage(std::int32_t packedId, std::int32_t subIndex);

}  // namespace kor::ui
