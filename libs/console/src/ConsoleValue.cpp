/*
 * Converts console variable values to and from Base64 text for storage. The number of the
 * alternative held in the variant selects the byte layout, and the text does not contain that
 * number, so it has to be kept beside the text and passed back when decoding. Numbers are stored
 * as four little-endian bytes, a bool as one byte, a string as its raw bytes and an opaque value
 * as its type name, a count and data. Decoding checks sizes and returns nothing on a mismatch.
 */
#include "console/ConsoleValue.h"

#include "core/crypto/Base64.h"
#include "heap/Memory.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <span>

namespace kor {

namespace {

constexpr std::size_t kWorkBlockSize = 256;

void AppendBase64(std::string& out, const void* bytes, std::size_t size)
{
    util::Base64Encode(out, std::span(static_cast<const std::uint8_t*>(bytes), size),
                       util::Base64Tables::Get().standardAlphabet);
}

void AppendLittleEndian(std::string& out, std::uint32_t value)
{
    // Shifts fix the byte order whatever the machine's own order: 258 becomes 2, 1, 0, 0.
    const std::uint8_t bytes[4] = {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
                                   static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24)};
    AppendBase64(out, bytes, sizeof(bytes));
}

void AppendOpaque(std::string& out, const ConsoleVarOpaque& opaque)
{
    const std::size_t nameLength = opaque.typeName.size();
    // The name, its terminator and the count byte must fit the block.
    if (nameLength > kWorkBlockSize - 2)
        return;
    // Limited by the count, the data array and the room left in the block. A 4-character name with
    // 12 data bytes copies 12 and encodes 4 + 2 + 12 = 18 bytes.
    const std::size_t copied = std::min({static_cast<std::size_t>(opaque.count), opaque.data.size(),
                                         kWorkBlockSize - 2 - nameLength});
    // If the pool has no block, out is left as it was and the caller gets no error.
    auto* block = static_cast<std::uint8_t*>(memory::PoolAllocate(kWorkBlockSize, 16));
    if (block == nullptr)
        return;
    std::memcpy(block, opaque.typeName.data(), nameLength);
    block[nameLength] = 0;
    block[nameLength + 1] = opaque.count;
    std::memcpy(block + nameLength + 2, opaque.data.data(), copied);
    AppendBase64(out, block, nameLength + 2 + copied);
    memory::Free(block);
}

// Needs at least four bytes; the callers check for exactly four. Each char is made unsigned before
// widening, because a signed char of 0xFF would otherwise fill the upper bytes with ones.
std::uint32_t ReadLittleEndian(const std::string& bytes)
{
    return static_cast<std::uint32_t>(static_cast<std::uint8_t>(bytes[0])) |
           static_cast<std::uint32_t>(static_cast<std::uint8_t>(bytes[1])) << 8 |
           static_cast<std::uint32_t>(static_cast<std::uint8_t>(bytes[2])) << 16 |
           static_cast<std::uint32_t>(static_cast<std::uint8_t>(bytes[3])) << 24;
}

// Stored layout: type name, 0, count n, then n data bytes. Everything is checked against the
// decoded size before it is read and against the 31-byte data array before it is written.
std::optional<ConsoleValue> DecodeOpaque(const std::string& bytes)
{
    const std::size_t nameEnd = bytes.find('\0');
    if (nameEnd == std::string::npos || nameEnd == 0 || nameEnd > kWorkBlockSize - 2)
        return std::nullopt;
    if (nameEnd + 1 >= bytes.size())
        return std::nullopt;  // no count byte
    ConsoleVarOpaque opaque;
    const std::size_t count = static_cast<std::uint8_t>(bytes[nameEnd + 1]);
    // The subtraction cannot wrap, since the count byte was found to exist and nameEnd + 2 is
    // therefore at most the size. Bytes after the counted data are ignored.
    if (count == 0 || count > opaque.data.size() || bytes.size() - (nameEnd + 2) < count)
        return std::nullopt;
    opaque.typeName.assign(bytes, 0, nameEnd);
    opaque.count = static_cast<std::uint8_t>(count);
    std::memcpy(opaque.data.data(), bytes.data() + nameEnd + 2, count);
    return ConsoleValue(std::move(opaque));
}

}  // namespace

std::optional<ConsoleValue> DecodeConsoleVarValue(std::int32_t kind, std::string_view text)
{
    std::string bytes;
    if (!util::Base64Decode(text, bytes))
        return std::nullopt;
    switch (kind) {
    case 0:
        if (bytes.size() != 4)
            return std::nullopt;
        // The cast restores the sign: four bytes of 0xFF give -1.
        return ConsoleValue(std::in_place_index<0>, static_cast<std::int32_t>(ReadLittleEndian(bytes)));
    case 1:
        if (bytes.size() != 4)
            return std::nullopt;
        return ConsoleValue(std::in_place_index<1>, ReadLittleEndian(bytes));
    case 2:
        if (bytes.size() != 1)
            return std::nullopt;
        return ConsoleValue(std::in_place_index<2>, bytes[0] != 0);
    case 3:
        if (bytes.size() != 4)
            return std::nullopt;
        // The bit pattern is stored, not a decimal text, so a float comes back exactly: 1.0 is
        // 0x3F800000, stored as 0, 0, 128, 63.
        return ConsoleValue(std::in_place_index<3>, std::bit_cast<float>(ReadLittleEndian(bytes)));
    case 4:
        // The limit applies to the decoded bytes, not to the longer Base64 text. Zero bytes inside
        // the string are kept.
        if (bytes.size() > kMaxStoredStringBytes)
            return std::nullopt;
        return ConsoleValue(std::in_place_index<4>, std::move(bytes));
    case 5:
        return DecodeOpaque(bytes);
    default:
        return std::nullopt;
    }
}

// The case numbers must stay the same as in DecodeConsoleVarValue; reordering the variant's
// alternatives would change the meaning of values already stored.
void EncodeConsoleVarValue(const ConsoleVarValue& value, std::string& out)
{
    switch (value.index()) {
    case 0:
        AppendLittleEndian(out, static_cast<std::uint32_t>(std::get<0>(value)));
        break;
    case 1:
        AppendLittleEndian(out, std::get<1>(value));
        break;
    case 2: {
        const std::uint8_t byte = std::get<2>(value) ? 1 : 0;
        AppendBase64(out, &byte, 1);
        break;
    }
    case 3:
        AppendLittleEndian(out, std::bit_cast<std::uint32_t>(std::get<3>(value)));
        break;
    case 4: {
        const std::string& text = std::get<4>(value);
        AppendBase64(out, text.data(), text.size());
        break;
    }
    case 5:
        AppendOpaque(out, std::get<5>(value));
        break;
    default:
        break;  // valueless after a failed assignment: nothing to store
    }
}

}  // namespace kor
