/*
 * Turns the values of a login into message bytes. MakeAuthenticator() reduces a typed code or a
 * remembered token to a kind and four bytes; a SecureBlock carries these with the keys and
 * credentials, and WriteSecureBlock() lays it out, encrypts it and appends it to the caller's
 * writer. LoginKeyFromHex() makes the key for that step. WriteClientInfoPart() writes plain fields
 * in one of two orders, for the lobby or the world. Nothing in the bytes names a field, so the
 * order of the writes is the contract to keep.
 */
#include "sk2client/login/LoginBlock.h"

#include "core/io/ByteWriter.h"
#include "core/log/Logger.h"
#include "core/text/HexText.h"
#include "game/forgeline5/net/Buffer.h"

#include <algorithm>

namespace kor::game {
namespace {

// The secure block is built in a buffer of this size (the longest one-time token fits).
constexpr std::size_t kPlainBlockBytes = 518;
constexpr std::uint8_t kBlockMarker = 10;

// Zeroes memory that held a secret; the volatile stores are not dropped by the optimiser.
void WipeBytes(std::uint8_t* bytes, std::size_t size)
{
    volatile std::uint8_t* out = bytes;
    for (std::size_t i = 0; i < size; ++i)
        out[i] = 0;
}

// The length and range tests let MakeAuthenticator() subtract '0' from each character without
// checking again; "12345" and "12 456" both fail.
bool IsSixDigits(std::string_view text)
{
    return text.size() == 6 && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

void WriteText(io::ByteWriter& out, const std::string& text) { out.WriteStringCp1252(text); }

}  // namespace

// A typed code wins over the remembered token. With neither, the defaults of Authenticator go out.
Authenticator MakeAuthenticator(std::string_view text, bool trust, std::optional<std::uint32_t> rememberedToken)
{
    Authenticator result;
    if (IsSixDigits(text)) {
        // "123456" becomes 0x01E240 and is sent as 01 E2 40 00. The largest code, 999999, is
        // 0x0F423F, so 24 bits are enough.
        std::uint32_t code = 0;
        for (char c : text)
            code = code * 10 + static_cast<std::uint32_t>(c - '0');
        result.kind = trust ? 1 : 3;
        result.bytes = {static_cast<std::uint8_t>(code >> 16), static_cast<std::uint8_t>(code >> 8),
                        static_cast<std::uint8_t>(code), 0};
    } else if (rememberedToken) {
        const std::uint32_t token = *rememberedToken;
        result.kind = 0;
        // The token needs all 32 bits, highest byte first, so no zero byte follows as it does
        // after a code.
        result.bytes = {static_cast<std::uint8_t>(token >> 24), static_cast<std::uint8_t>(token >> 16),
                        static_cast<std::uint8_t>(token >> 8), static_cast<std::uint8_t>(token)};
    }
    return result;
}

SecureBlockResult WriteSecureBlock(io::ByteWriter& out, const SecureBlock& block, const net::RsaPublicKey& key)
{
    // Without previous key words or a tail, a password block takes 48 bytes plus the password: 1 +
    // 16 + 8 + 5, then the flag, the terminator and two 8-byte values. 80 one-byte characters just
    // reach the limit of 128; previous key words lower that to 64.
    net::Buffer plain(kPlainBlockBytes);
    io::ByteWriter writer = io::ByteWriter::Fixed(kPlainBlockBytes);
    writer.WriteUInt8(kBlockMarker);
    for (std::uint32_t word : block.keyWords)
        writer.WriteUInt32(word);
    writer.WriteInt64(static_cast<std::int64_t>(block.serverValue));
    // No flag in the block announces these 16 bytes.
    if (block.previousKeyWords) {
        for (std::uint32_t word : *block.previousKeyWords)
            writer.WriteUInt32(word);
    }
    writer.WriteUInt8(block.authenticator.kind);
    writer.WriteBytes(block.authenticator.bytes.data(), block.authenticator.bytes.size());
    writer.WriteBytes(block.tail.data(), block.tail.size());
    if (block.withCredentials) {
        writer.WriteUInt8(block.tokenFlag ? 1 : 0);
        if (block.tokenFlag) {
            writer.WriteCString(block.token);
        } else {
            writer.WriteStringCp1252(block.password);
            writer.WriteInt64(static_cast<std::int64_t>(block.webSessionValue));
            writer.WriteInt64(static_cast<std::int64_t>(block.clientRandom));
        }
    }
    const std::size_t size = writer.Position();
    const bool failed = writer.HasFailed();
    SecureBlockResult result = SecureBlockResult::Written;
    // Tested before the encryption, so a block that is too long leaves the caller's writer
    // untouched.
    if (failed || size > kMaxSecureBlockBytes) {
        core::Logger::Get().Write("login block of " + std::string(failed ? "more than 518" : std::to_string(size)) +
                                      " bytes does not fit the 1,024-bit login key: not sent",
                                  kLogError);
        result = SecureBlockResult::TooLong;
    } else {
        plain.Assign({writer.Data(), size});
        plain.SetPosition(size);
        if (plain.RsaEncrypt(key))
            out.WriteBytes(plain.Data(), plain.Position());
        else
            result = SecureBlockResult::KeyRefused;
    }
    // Only the bytes written held the plain block.
    WipeBytes(writer.Data(), std::min(writer.Position(), writer.Size()));
    // Uses the plain size because the position is read as the encrypted length after the
    // encryption; the capacity bounds the wipe when the block was too long.
    WipeBytes(plain.Storage(), std::min(size, plain.Capacity()));
    return result;
}

std::optional<net::RsaPublicKey> LoginKeyFromHex(std::string_view modulusHex)
{
    net::RsaPublicKey key;
    // Two digits make a byte, so 256 digits are the limit; the length is tested before anything is
    // decoded.
    if (modulusHex.size() > 2 * kMaxSecureBlockBytes || !text::DecodeHex(modulusHex, key.modulus))
        return std::nullopt;
    key.exponent = {0x01, 0x00, 0x01};
    return key;
}

const std::array<std::int32_t, 46>& ArchiveWordTable()
{
    // The index is the place of the word in the message: word 4 belongs to archive 5, and word 45
    // to archive 65.
    static const std::array<std::int32_t, 46> table = {-1, 1,  2,  3,  5,  -1, 8,  -1, 12, 13, 14, 16, 17, 18, 19, 20,
                                                       21, 22, 23, -1, 26, 27, 28, 29, -1, -1, -1, 40, -1, 42, 47, 48,
                                                       49, 52, -1, 54, 55, 56, 57, 58, 59, 60, 61, 62, -1, 65};
    return table;
}

void WriteClientInfoPart(io::ByteWriter& out, const ClientInfoPart& part, bool world)
{
    if (!world) {
        out.WriteUInt8(part.launchByteA);
        out.WriteUInt8(part.languageIndex);
    }
    out.WriteUInt8(part.windowMode);
    out.WriteUInt16(part.width);
    out.WriteUInt16(part.height);
    out.WriteUInt8(part.optionsByte);
    out.WriteBytes(part.uid.data(), part.uid.size());
    WriteText(out, part.launchTextA);
    if (world)
        out.WriteUInt32(part.launchNumberA);
    // The length goes out as one byte. Without the limit, 300 bytes would be announced as 44 and
    // the reader would lose its place.
    const std::size_t optionsSize = std::min<std::size_t>(part.optionsMessage.size(), 255);
    out.WriteUInt8(static_cast<std::uint8_t>(optionsSize));
    out.WriteBytes(part.optionsMessage.data(), optionsSize);
    // Written without a length, unlike the options message before it.
    out.WriteBytes(part.clientInfoMessage.data(), part.clientInfoMessage.size());
    out.WriteUInt32(part.updateCounter);
    if (world) {
        out.WriteInt64(static_cast<std::int64_t>(part.launchPairA));
        out.WriteInt64(static_cast<std::int64_t>(part.launchPairB));
    }
    const std::size_t products = std::min<std::size_t>(part.productIds.size(), 255);
    out.WriteUInt8(static_cast<std::uint8_t>(products));
    for (std::size_t i = 0; i < products; ++i)
        out.WriteUInt32(part.productIds[i]);
    WriteText(out, part.launchTextB);
    if (world) {
        // The byte tells whether the text follows, so an empty text costs one zero byte.
        out.WriteUInt8(part.launchTextC.empty() ? 0 : 1);
        if (!part.launchTextC.empty())
            WriteText(out, part.launchTextC);
        out.WriteUInt8(1);
        out.WriteUInt8(part.launchFlag);
        out.WriteUInt8(part.launchMode);
        out.WriteUInt8(part.launchPlatform);
        out.WriteUInt32(part.launchNumberB);
        WriteText(out, part.launchTextD);
        out.WriteUInt8(part.worldChanged);
        out.WriteUInt16(part.lobbyNumber);
    } else {
        // The world order has already sent this number after the first launch text.
        out.WriteUInt32(part.launchNumberA);
        out.WriteUInt32(part.launchNumberB);
        WriteText(out, part.launchTextD);
        out.WriteUInt8(part.launchMode);
        out.WriteUInt8(part.launchPlatform);
        out.WriteUInt8(part.signOnHint);
    }
    for (std::uint32_t word : part.archiveWords)
        out.WriteUInt32(word);
}

}  // namespace kor::game
