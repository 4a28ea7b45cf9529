/*
 * Appends a console variable's value to a string as base64, choosing the byte form by the
 * variant's index. Numbers become four little-endian bytes, a flag one byte, text its own bytes,
 * and an opaque value a block of name, count and data. The type itself is not written, so a reader
 * has to know it beforehand.
 */
#include "sk2client/services/ConsoleVarText.h"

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

// Shifts fix the byte order whatever the machine's own: 258 gives 02 01 00 00.
void AppendLittleEndian(std::string& out, std::uint32_t value)
{
    const std::uint8_t bytes[4] = {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
                                   static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24)};
    AppendBase64(out, bytes, sizeof(bytes));
}

// Block layout: type name, a zero byte, the count byte, then the data. Nothing is appended when
// the name is too long or the allocation fails.
void AppendOpaque(std::string& out, const ConsoleVarOpaque& opaque)
{
    const std::size_t nameLength = opaque.typeName.size();
    // The name, its terminator and the count byte must fit the block.
    if (nameLength > kWorkBlockSize - 2)
        return;
    // The name check above keeps this subtraction from wrapping. A 10-byte name leaves 244 bytes,
    // so a count of 250 with 250 data bytes copies 244.
    const std::size_t copied = std::min({static_cast<std::size_t>(opaque.count), opaque.data.size(),
                                         kWorkBlockSize - 2 - nameLength});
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

}  // namespace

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
        // Keeps the exact bits instead of converting the number: 1.0f goes out as 00 00 80 3F.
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
