/*
 * Turns the server's login answers into structs the login can use. The lobby and world readers
 * share one opening part, then follow their own layouts, so the order of the read statements is
 * the order of the bytes and can't be changed. Both take the local millisecond clock to work out a
 * clock offset. The readers that return an optional give nothing when the buffer has failed, so a
 * caller never gets a half-filled result.
 */
#include "sk2client/login/LoginReplyData.h"

#include "core/text/Cp1252.h"
#include "game/forgeline5/net/Buffer.h"

#include <algorithm>

namespace kor::game {
namespace {

// On the wire this value means no world is suggested; ReadLobbyReply turns it into -1.
constexpr std::uint32_t kNoSuggestedWorld = 0xFFFF;

// Only 1 counts as set: a byte of 2 or 255 reads as false.
bool ReadFlag(net::Buffer& data) { return data.ReadUInt8() == 1; }

// a - b with the wrap of two's complement: the server's values may be anything.
std::int64_t WrappingDifference(std::int64_t a, std::uint64_t b)
{
    // Subtracting as unsigned wraps, where signed overflow would be undefined behaviour.
    return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) - b);
}

// Sign-extends by hand, as ReadUInt24 gives an unsigned number: 0xFFFFFF is 16777215, less
// 16777216 gives -1, while 0x7FFFFF stays 8388607.
std::int32_t ReadSigned24(net::Buffer& data)
{
    const std::uint32_t value = data.ReadUInt24();
    return value >= 0x800000u ? static_cast<std::int32_t>(value) - 0x1000000 : static_cast<std::int32_t>(value);
}

// What both layouts open with: the token part, account values 1 and 2 and account flag 1.
LoginReply ReadReplyHead(net::Buffer& data, crypto::Isaac* keys)
{
    LoginReply reply;
    reply.rememberedToken = ReadRememberedToken(data, keys);
    reply.session.accountValue1 = data.ReadUInt8();
    reply.session.accountValue2 = data.ReadUInt8();
    reply.session.accountFlag1 = ReadFlag(data);
    return reply;
}

}  // namespace

// A leading byte other than 1 means no token follows, and nothing more is read. Otherwise four
// bytes are taken, through the key stream when the caller passes one.
std::optional<std::uint32_t> ReadRememberedToken(net::Buffer& data, crypto::Isaac* keys)
{
    if (data.ReadUInt8() != 1)
        return std::nullopt;
    std::uint8_t bytes[4] = {};
    if (keys)
        data.ReadKeyedBytes(bytes, sizeof bytes, *keys);
    else
        data.ReadBytes(bytes, sizeof bytes);
    // A short read also comes back as no token; the reply readers catch it with their own
    // HasFailed check.
    if (data.HasFailed())
        return std::nullopt;
    // The first byte is the highest: 1, 2, 3, 4 gives 0x01020304.
    return static_cast<std::uint32_t>(bytes[0]) << 24 | static_cast<std::uint32_t>(bytes[1]) << 16 |
           static_cast<std::uint32_t>(bytes[2]) << 8 | bytes[3];
}

std::optional<LoginReply> ReadLobbyReply(net::Buffer& data, crypto::Isaac* keys, std::int64_t nowMs)
{
    LoginReply reply = ReadReplyHead(data, keys);
    AccountSession& s = reply.session;
    s.accountValue3 = ReadSigned24(data);
    s.lobbyValue12 = data.ReadUInt8();
    s.accountFlag3 = ReadFlag(data);
    s.accountFlag4 = ReadFlag(data);
    s.serverTimeValue = data.ReadInt64();
    // A 40-bit number in two reads, kept as separate statements because the operands of one
    // expression have no fixed order of evaluation.
    const std::uint64_t high = data.ReadUInt8();
    const std::uint64_t low = data.ReadUInt32();
    // With a server value of 5000, a 40-bit number of 1000 and a local clock of 3000, the offset
    // is 1000.
    s.clockOffset = WrappingDifference(s.serverTimeValue, (high << 32) + low + static_cast<std::uint64_t>(nowMs));
    const std::uint8_t flags = data.ReadUInt8();
    s.memberFlag = (flags & 1) != 0;
    s.secondMemberFlag = (flags & 2) != 0;
    s.lobbyValue6 = data.ReadUInt32();
    s.lobbyValue7 = data.ReadUInt32();
    s.lobbyValue1 = data.ReadUInt16();
    s.lobbyValue2 = data.ReadUInt16();
    s.lobbyValue8 = data.ReadUInt16();
    s.lobbyValue9 = data.ReadUInt32();
    s.lobbyValue3 = data.ReadUInt8();
    s.lobbyValue4 = data.ReadUInt16();
    s.lobbyValue5 = data.ReadUInt16();
    s.accountFlag2 = ReadFlag(data);
    data.ReadString(s.displayName, true);
    s.lobbyValue11 = data.ReadUInt8();
    s.lobbyValue10 = data.ReadUInt32();
    const std::uint32_t world = data.ReadUInt16();
    reply.suggestedWorld = world == kNoSuggestedWorld ? -1 : static_cast<std::int32_t>(world);
    data.ReadString(reply.suggestedHost, true);
    reply.suggestedFirstPort = data.ReadUInt16();
    reply.suggestedSecondPort = data.ReadUInt16();
    reply.userId = data.ReadInt64();
    reply.userHash = data.ReadInt64();
    if (data.HasFailed())
        return std::nullopt;
    return reply;
}

std::optional<LoginReply> ReadWorldReply(net::Buffer& data, crypto::Isaac* keys, std::int64_t nowMs)
{
    LoginReply reply = ReadReplyHead(data, keys);
    AccountSession& s = reply.session;
    // The lobby reader doesn't set this.
    s.worldLogin = true;
    s.accountFlag3 = ReadFlag(data);
    s.accountFlag4 = ReadFlag(data);
    reply.worldFlags.worldFlag = ReadFlag(data);
    s.localPlayerIndex = data.ReadUInt16();
    s.memberFlag = ReadFlag(data);
    s.accountValue3 = ReadSigned24(data);
    reply.worldFlags.membersContent = ReadFlag(data);
    data.ReadString(reply.worldText);
    const std::int64_t high = data.ReadUInt16();
    const std::int64_t low = data.ReadUInt32();
    // Here the server time has 48 bits: a high part of 1 and a low part of 5 give 4294967301.
    s.serverTimeValue = (high << 32) | low;
    s.clockOffset = WrappingDifference(s.serverTimeValue, static_cast<std::uint64_t>(nowMs));
    reply.userId = data.ReadInt64();
    reply.userHash = data.ReadInt64();
    if (data.HasFailed())
        return std::nullopt;
    return reply;
}

std::optional<std::string> ReadBrowserAddress(net::Buffer& bytes, const std::array<std::uint32_t, 4>& keyWords)
{
    // Decrypts the whole buffer in place, so its encrypted content is gone afterwards; reading
    // then starts again from the front.
    bytes.XteaDecrypt(keyWords, bytes.Size());
    bytes.SetPosition(0);
    std::string text;
    bytes.ReadString(text, true);
    // The prefix test is case-sensitive and also turns down text that decrypted to something else.
    if (bytes.HasFailed() || !(text.starts_with("http://") || text.starts_with("https://")))
        return std::nullopt;
    return text;
}

std::string DecodeLoginText(std::span<const std::uint8_t> plain)
{
    // Text ends at the first zero byte, or at the end of the span when there is none.
    const std::size_t end = static_cast<std::size_t>(std::find(plain.begin(), plain.end(), 0) - plain.begin());
    std::string out;
    text::Cp1252ToUtf8(plain.data(), end, out);
    return out;
}

std::optional<TokenExchange> ReadTokenExchange(net::Buffer& plain)
{
    TokenExchange exchange;
    // The list order is the order of the strings in the message.
    for (std::string* text : {&exchange.grantType, &exchange.token, &exchange.redirect, &exchange.signature, &exchange.displayName})
        plain.ReadString(*text);
    // These eight bytes are passed over and not handed to the caller.
    plain.Skip(8);
    if (plain.HasFailed())
        return std::nullopt;
    return exchange;
}

}  // namespace kor::game
