#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kor::io {
class ByteWriter;
}
namespace kor::net {
struct RsaPublicKey;
}

// The byte forms of the login messages: the secure block (RSA-encrypted) and the client
// information part (XTEA-enciphered by the caller). Pure functions; any thread.
namespace kor::game {

// The largest plain secure block the 1,024-bit login modulus takes: a longer one could not be
// decrypted by the server.
inline constexpr std::size_t kMaxSecureBlockBytes = 128;

// Authenticator kind and its four bytes.
struct Authenticator {
    std::uint8_t kind = 2;
    std::array<std::uint8_t, 4> bytes{};
};

// Six decimal digits: kind 1 (trusted) or 3, the number as 24 bits and a zero. Anything else is no
// code: the remembered token with kind 0, else kind 2 and zeros.
Authenticator MakeAuthenticator(std::string_view text, bool trust, std::optional<std::uint32_t> rememberedToken);

// The plain secure block: byte 10, the key words, the server value, the previous key words (only
// for a login that replaces a lost game connection), the authenticator, and the credentials part
// when asked for: token flag; then the one-time token and a zero, or the password (Windows-1252,
// zero-terminated), the web session value and the client random.
struct SecureBlock {
    std::array<std::uint32_t, 4> keyWords{};
    std::uint64_t serverValue = 0;
    std::optional<std::array<std::uint32_t, 4>> previousKeyWords;
    Authenticator authenticator;
    bool withCredentials = true;
    bool tokenFlag = false;
    std::string_view token;
    std::string_view password;
    std::uint64_t webSessionValue = 0;
    std::uint64_t clientRandom = 0;
    // Extra plain bytes after the authenticator (the browser-login start's tail).
    std::span<const std::uint8_t> tail;
};

enum class SecureBlockResult { Written, TooLong, KeyRefused };

// Appends the encrypted block (u16 length L + 1, a zero, the L bytes of the number). Nothing is
// appended for a block above kMaxSecureBlockBytes or a key the exponentiation refuses. The plain
// bytes are wiped before this returns.
SecureBlockResult WriteSecureBlock(io::ByteWriter& out, const SecureBlock& block, const net::RsaPublicKey& key);

// The client information part, field by field (L lobby only, W world only).
struct ClientInfoPart {
    std::uint8_t launchByteA = 0;      // L: launch parameter 5
    std::uint8_t languageIndex = 0;    // L: launch parameter 6
    std::uint8_t windowMode = 2;       // 3 full screen, else 2
    std::uint16_t width = 0;
    std::uint16_t height = 0;
    std::uint8_t optionsByte = 0;
    std::array<std::uint8_t, 24> uid{};
    std::string launchTextA;           // launch parameter 10
    std::uint32_t launchNumberA = 0;   // launch parameter 7
    std::vector<std::uint8_t> optionsMessage;  // at most 255 bytes are sent
    std::vector<std::uint8_t> clientInfoMessage;
    std::uint32_t updateCounter = 0;
    std::uint64_t launchPairA = 0;     // W: parameters 34 (high) and 18 (low)
    std::uint64_t launchPairB = 0;     // W: parameters 52 (high) and 51 (low)
    std::vector<std::uint32_t> productIds;  // at most 255 are sent
    std::string launchTextB;           // launch parameter 32
    std::string launchTextC;           // W: launch parameter 19
    std::uint8_t launchFlag = 0;       // W: launch parameter 23
    std::uint32_t launchNumberB = 0;   // launch parameter 28
    std::string launchTextD;           // launch parameter 29
    std::uint8_t launchMode = 4;
    std::uint8_t launchPlatform = 0;
    std::uint8_t signOnHint = 0;       // L
    std::uint8_t worldChanged = 1;     // W
    std::uint16_t lobbyNumber = 0xFFFF;  // W
    std::array<std::uint32_t, 46> archiveWords{};
};

// Lobby order: 1, 2, 3, 4, 5, 6, 7, 9, 10, 11, 14, 15, 19, 20, 21, 22, 23, 24, 27. World order:
// 3 to 18, 22, 23, 20, 21, 25, 26, 27.
void WriteClientInfoPart(io::ByteWriter& out, const ClientInfoPart& part, bool world);

// The login key from the modulus's hexadecimal digits (exponent 65537); none for an empty text, a
// character that is not a hexadecimal digit, or a modulus above 1,024 bits.
std::optional<net::RsaPublicKey> LoginKeyFromHex(std::string_view modulusHex);

// The archives whose reference record's first word fills each of the 46 archive words (-1: 0).
const std::array<std::int32_t, 46>& ArchiveWordTable();

}  // namespace kor::game
