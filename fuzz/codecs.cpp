// Fuzz target for the content payload decoders and the chat prefix-code tables with their UTF-8 form.
//
// Input: byte 0 selects the decoder (low two bits: 0 bzip2, 1 gzip, 2 LZMA, 3 prefix code).
// Payloads: bytes 1-3 are the announced unpacked length (24-bit big-endian, decoded under a 1 MiB
// limit), the rest is the packed payload. Prefix code: byte 1 chooses the table (high bit set: the
// lengths are taken as they stand from the following bytes, modulo 34 so that lengths above 32
// turn up; clear: a complete code is grown from them), byte 2 gives the symbol count less one; the
// bytes after the table are the compressed text.
#include "FuzzCheck.h"
#include "core/compression/HuffmanCodec.h"
#include "core/compression/PayloadDecompressor.h"
#include "game/forgeline5/net/social/ChatCodec.h"

#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <vector>

namespace {

using kor::io::PayloadDecompressor;

constexpr std::uint32_t kLimit = 1u << 20;

using kor::fuzz::Check;

void FuzzPayload(unsigned kind, std::span<const std::uint8_t> input)
{
    if (input.size() < 3)
        return;
    const std::uint32_t unpacked = std::uint32_t{input[0]} << 16 | std::uint32_t{input[1]} << 8 | input[2];
    const auto payload = input.subspan(3);
    const auto packed = static_cast<std::uint32_t>(payload.size());
    std::vector<std::uint8_t> result = {1, 2, 3};
    std::int32_t code = PayloadDecompressor::kFailed;
    switch (kind) {
    case 0: code = PayloadDecompressor::Bzip2(result, payload, 0, packed, unpacked, kLimit); break;
    case 1: code = PayloadDecompressor::Gzip(result, payload, 0, packed, unpacked, kLimit); break;
    default: code = PayloadDecompressor::Lzma(result, payload, 0, packed, unpacked, kLimit); break;
    }
    if (code == PayloadDecompressor::kOk)
        Check(result.size() == unpacked);
    else
        Check(code == PayloadDecompressor::kFailed && result.empty() && result.capacity() == 0);
}

// Lengths of a complete prefix code over count symbols, grown by splitting leaves picked by the
// input bytes.
std::vector<std::uint8_t> GrownTable(std::span<const std::uint8_t>& input, std::size_t count)
{
    std::vector<std::uint8_t> depths = {1, 1};
    while (depths.size() < count && !input.empty()) {
        const std::size_t i = input[0] % depths.size();
        input = input.subspan(1);
        if (depths[i] >= 32)
            break;
        ++depths[i];
        depths.push_back(depths[i]);
    }
    std::vector<std::uint8_t> table(count, 0);
    for (std::size_t i = 0; i < depths.size() && i < count; ++i)
        table[(i * 97) % count] = depths[i];
    return table;
}

void FuzzPrefixCode(std::span<const std::uint8_t> input)
{
    if (input.size() < 2)
        return;
    const bool isRaw = input[0] & 0x80;
    const std::size_t count = std::size_t{input[1]} + 1;
    input = input.subspan(2);

    std::vector<std::uint8_t> table;
    if (isRaw) {
        if (input.size() < count)
            return;
        for (std::size_t i = 0; i < count; ++i)
            table.push_back(input[i] % 34);
        input = input.subspan(count);
    } else {
        table = GrownTable(input, count);
    }

    kor::net::HuffmanCodec codec([&table](std::vector<std::uint8_t>& out) {
        out = table;
        return true;
    });
    if (!codec.IsLoaded())
        return;

    std::vector<std::uint8_t> text;
    const auto consumed = codec.Decompress(input, text);
    // The protocol's UTF-8 form reads the same bytes and its text codes back to itself.
    std::string utf8 = "stale";
    Check(kor::net::DecompressChatText(codec, input, utf8) == consumed);
    if (!consumed) {
        Check(text.empty() && utf8.empty());
        return;
    }
    Check(*consumed <= input.size());
    std::vector<std::uint8_t> utf8Packed;
    kor::net::CompressChatText(codec, utf8, utf8Packed);
    std::string utf8Again;
    Check(kor::net::DecompressChatText(codec, utf8Packed, utf8Again).has_value());

    // What decodes must encode back to a text that decodes the same.
    std::vector<std::uint8_t> packed;
    const std::int32_t written = codec.Compress(text, packed);
    Check(written > 0 && static_cast<std::size_t>(written) == packed.size());
    std::vector<std::uint8_t> again;
    Check(codec.Decompress(packed, again) == std::optional<std::size_t>(packed.size()));
    Check(again == text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1)
        return 0;
    const std::span<const std::uint8_t> input(data + 1, size - 1);
    const unsigned kind = data[0] & 3;
    if (kind == 3)
        FuzzPrefixCode(input);
    else
        FuzzPayload(kind, input);
    return 0;
}
