#pragma once

// The peer's RSA test key pair (1,024 bits, hexadecimal, most significant digit first): the client
// is configured with the public half, the peer recovers login blocks with the private one.
namespace kor::peer {

extern const char* const kTestModulusHex;
extern const char* const kTestPublicExponentHex;
extern const char* const kTestPrivateExponentHex;

}  // namespace kor::peer
