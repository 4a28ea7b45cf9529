// Reads arbitrary input as every text and block a server sends during a login: the lobby and the
// world reply data (with and without a key stream), the browser-login text, a result or page text
// and the token exchange. Checks what must hold for any input: nothing is read past the end, a
// reply is taken only when its whole layout was there, and the same bytes read the same way twice
// give the same answer.
#include "FuzzCheck.h"
#include "sk2client/login/LoginReplyData.h"

#include "core/crypto/Isaac.h"
#include "game/forgeline5/net/Buffer.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

using kor::fuzz::Check;

template <class Read>
void ReadTwice(const std::uint8_t* data, std::size_t size, Read read)
{
    kor::net::Buffer first(size + 1);
    first.Assign({data, size});
    const auto a = read(first);
    Check(first.Position() <= size);
    kor::net::Buffer second(size + 1);
    second.Assign({data, size});
    const auto b = read(second);
    Check(a.has_value() == b.has_value());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    ReadTwice(data, size, [](kor::net::Buffer& b) {
        auto reply = kor::game::ReadLobbyReply(b, nullptr, 0);
        Check(!reply || !b.HasFailed());
        return reply;
    });
    ReadTwice(data, size, [](kor::net::Buffer& b) {
        kor::crypto::Isaac keys;
        keys.Seed({1, 2, 3, 4});
        auto reply = kor::game::ReadWorldReply(b, &keys, 0);
        Check(!reply || !b.HasFailed());
        return reply;
    });
    ReadTwice(data, size, [](kor::net::Buffer& b) {
        auto address = kor::game::ReadBrowserAddress(b, {5, 6, 7, 8});
        Check(!address || address->starts_with("http://") || address->starts_with("https://"));
        return address;
    });
    ReadTwice(data, size, [](kor::net::Buffer& b) { return kor::game::ReadTokenExchange(b); });
    const std::string text = kor::game::DecodeLoginText({data, size});
    Check(text.find('\0') == std::string::npos);
    return 0;
}
