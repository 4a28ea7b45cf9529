#pragma once

// The peer's RSA test key pair (1,024 bits, hexadecimal, most significant digit first): the client
// is configured with the public half, the peer recovers login blocks with the private one.
#include <cstdint>
#include <span>
#include <vector>

namespace kor::peer {

extern const char* const kTestModulusHex;
extern const char* const kTestPublicExponentHex;
extern const char* const kTestPrivateExponentHex;

// The block a client enciphered with the public half: c^d mod n as big-endian bytes; empty when c
// is not below the modulus or the arithmetic fails.
std::vector<std::uint8_t> RecoverWithTestKey(std::span<const std::uint8_t> cipher);

}  // namespace kor::peer
