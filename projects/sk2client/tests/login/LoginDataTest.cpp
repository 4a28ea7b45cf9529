// The login's byte forms and the server directory, without a server: the authenticator table, the
// secure block's bound, the reply layouts read bounded, endpoints, the chunked world list and the
// display order.
#include "sk2client/login/FillerRandom.h"
#include "sk2client/login/LoginBlock.h"
#include "sk2client/login/LoginReplyData.h"
#include "sk2client/login/ServerDirectory.h"

#include "core/io/ByteWriter.h"
#include "core/crypto/Isaac.h"
#include "core/testing/CapturedLog.h"
#include "game-peer/PeerTestKey.h"
#include "game/forgeline5/net/Buffer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>

namespace kor::game {
namespace {

using Bytes = std::vector<std::uint8_t>;

// A code of exactly six digits wins over a remembered token, and the trust flag then picks kind 1
// or 3. Its value fills three bytes, high byte first: 123456 is 0x01E240, so 01 E2 40 and a zero.
// Without a code the token's four bytes are used as kind 0, and with neither the result is kind 2
// and zeros.
TEST(LoginBlockTest, AuthenticatorTable)
{
    // The rows with a leading space or minus are six characters long and would pass a lenient
    // number parser, so each character has to be checked as a digit. Leading zeros count towards
    // the six: 000001 is a code of value 1.
    const struct {
        const char* text;
        bool trust;
        std::optional<std::uint32_t> token;
        std::uint8_t kind;
        std::array<std::uint8_t, 4> bytes;
    } cases[] = {
        {"123456", true, std::nullopt, 1, {0x01, 0xE2, 0x40, 0}},
        {"123456", false, 7u, 3, {0x01, 0xE2, 0x40, 0}},
        {"000001", true, std::nullopt, 1, {0, 0, 1, 0}},
        {"12345", true, 0x01020304u, 0, {1, 2, 3, 4}},
        {"1234567", true, std::nullopt, 2, {0, 0, 0, 0}},
        {"", true, std::nullopt, 2, {0, 0, 0, 0}},
        // Six characters that are not six digits are no code at all.
        {"12a456", true, std::nullopt, 2, {0, 0, 0, 0}},
        {"12a456", false, 0xAABBCCDDu, 0, {0xAA, 0xBB, 0xCC, 0xDD}},
        {" 12345", true, std::nullopt, 2, {0, 0, 0, 0}},
        {"-12345", true, std::nullopt, 2, {0, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const Authenticator result = MakeAuthenticator(c.text, c.trust, c.token);
        EXPECT_EQ(result.kind, c.kind);
        EXPECT_EQ(result.bytes, c.bytes);
    }
}

TEST(LoginBlockTest, ABlockAbove128BytesIsNotWrittenAndOneAtTheLimitIs)
{
    const std::optional<net::RsaPublicKey> key = LoginKeyFromHex(peer::kTestModulusHex);
    ASSERT_TRUE(key);
    // Head 1 + 16 + 8 + 5, token flag 1, token and its zero: 128 bytes exactly with 96 characters.
    for (std::size_t tokenLength : {96u, 97u, 300u, 600u}) {
        SCOPED_TRACE(tokenLength);
        const std::string token(tokenLength, 't');
        SecureBlock block;
        block.tokenFlag = true;
        block.token = token;
        // The writer starts at 16 bytes and can grow, so a refusal below comes from the block's
        // own limit and not from a lack of room.
        io::ByteWriter out = io::ByteWriter::Growable(16);
        const SecureBlockResult result = WriteSecureBlock(out, block, *key);
        if (tokenLength == 96) {
            EXPECT_EQ(result, SecureBlockResult::Written);
            EXPECT_GT(out.Position(), 3u);
        } else {
            EXPECT_EQ(result, SecureBlockResult::TooLong);
            // A refused block leaves the writer where it was, with no partial block in front of
            // whatever is written next.
            EXPECT_EQ(out.Position(), 0u);
        }
    }
}

// An odd number of digits is read as if a zero stood in front, so abc becomes 0A BC. Empty text, a
// character that is not hexadecimal, and 257 digits, which would need 129 bytes, give no key.
TEST(LoginBlockTest, LoginKeyTextIsReadStrictly)
{
    EXPECT_TRUE(LoginKeyFromHex(peer::kTestModulusHex));
    EXPECT_EQ(LoginKeyFromHex("abc")->modulus, (Bytes{0x0A, 0xBC}));
    EXPECT_FALSE(LoginKeyFromHex(""));
    EXPECT_FALSE(LoginKeyFromHex("12x4"));
    EXPECT_FALSE(LoginKeyFromHex(std::string(257, 'f')));
}

TEST(LoginBlockTest, ClientInformationPartOrdersItsFieldsByLoginType)
{
    ClientInfoPart part;
    part.launchByteA = 0xA1;
    part.languageIndex = 2;
    part.launchNumberA = 0x11223344;
    part.launchNumberB = 0x55667788;
    part.launchMode = 7;
    part.signOnHint = 1;
    part.lobbyNumber = 0x0102;
    part.archiveWords.fill(0xCAFEBABE);
    io::ByteWriter lobby = io::ByteWriter::Growable(512);
    WriteClientInfoPart(lobby, part, false);
    io::ByteWriter world = io::ByteWriter::Growable(512);
    WriteClientInfoPart(world, part, true);
    const auto l = lobby.Written();
    const auto w = world.Written();
    EXPECT_EQ(l[0], 0xA1);
    EXPECT_EQ(l[1], 2);
    EXPECT_EQ(w[0], 2);  // the window mode opens the world order
    // Both end with the 46 archive words; the lobby's last field before them is the sign-on hint,
    // the world's the lobby number.
    ASSERT_GT(l.size(), 184u);
    // The 46 words of four bytes take 184, so size - 185 is the last byte before them. The lobby
    // number takes two bytes, high byte first, which puts its 0x01 at size - 186 and its 0x02 at
    // size - 185.
    EXPECT_EQ(l[l.size() - 185], 1);
    EXPECT_EQ(w[w.size() - 186], 0x01);
    EXPECT_EQ(w[w.size() - 185], 0x02);
    EXPECT_EQ(l[l.size() - 1], 0xBE);
}

// Both functions step the same shared state, so the byte is expected from the state one step after
// the one returned here. Another draw between the two calls would break the test.
TEST(LoginBlockTest, FillerBytesFollowTheThirtyBitGenerator)
{
    const std::uint32_t state = util::NextFillerState();
    EXPECT_LT(state, 1u << 30);
    // The product may wrap at 32 bits without harm, since the mask keeps only the low 30.
    const std::uint32_t next = (state * 1103515245u + 1u) & ((1u << 30) - 1);
    const std::uint8_t byte = util::NextFillerByte();
    // Dropping the low 15 bits leaves 0 to 32767, which is scaled by 255 / 32768. The largest
    // result is 32767 * 255 / 32768 = 254, so 255 does not occur.
    EXPECT_EQ(byte, static_cast<std::uint8_t>(next / 32768u * 255u / 32768u));
}

// Writes the fields in the order ReadLobbyReply takes them, so a change to one needs the same
// change in the other. The leading 0 says that no token follows, which is why the tests can pass a
// null cipher.
Bytes LobbyLayout(std::uint16_t world, const std::string& host)
{
    io::ByteWriter w = io::ByteWriter::Growable(128);
    w.WriteUInt8(0);  // no token
    w.WriteUInt8(2);
    w.WriteUInt8(3);
    w.WriteUInt8(1);
    // Only the top bit of the 24 is set, so a reader that forgot to extend the sign would return
    // +0x800000.
    w.WriteUInt24(0x800000);
    w.WriteUInt8(12);
    w.WriteUInt8(1);
    w.WriteUInt8(0);
    w.WriteInt64(0x100000000LL + 5000);
    w.WriteUInt8(1);
    w.WriteUInt32(0);
    w.WriteUInt8(1);
    w.WriteUInt32(6);
    w.WriteUInt32(7);
    w.WriteUInt16(1);
    w.WriteUInt16(2);
    w.WriteUInt16(8);
    w.WriteUInt32(9);
    w.WriteUInt8(3);
    w.WriteUInt16(4);
    w.WriteUInt16(5);
    w.WriteUInt8(1);
    w.WriteStringCp1252("Name", true);
    w.WriteUInt8(11);
    w.WriteUInt32(10);
    w.WriteUInt16(world);
    w.WriteStringCp1252(host, true);
    w.WriteUInt16(43594);
    w.WriteUInt16(443);
    w.WriteInt64(77);
    w.WriteInt64(88);
    return Bytes(w.Written().begin(), w.Written().end());
}

TEST(LoginReplyTest, LobbyLayoutAndEveryShortCutOfIt)
{
    const Bytes data = LobbyLayout(25, "world25.example.net");
    net::Buffer buffer(256);
    buffer.Assign(data);
    const std::optional<LoginReply> reply = ReadLobbyReply(buffer, nullptr, 1000);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->session.accountValue1, 2);
    EXPECT_EQ(reply->session.accountValue3, -0x800000);
    // The result fits the eight-byte time less the five-byte value written after it, less the
    // caller's clock: 2^32 + 5000 - 2^32 - 1000 = 4000.
    EXPECT_EQ(reply->session.clockOffset, 5000 - 1000);
    EXPECT_TRUE(reply->session.memberFlag);
    EXPECT_FALSE(reply->session.secondMemberFlag);
    EXPECT_EQ(reply->session.displayName, "Name");
    EXPECT_EQ(reply->suggestedWorld, 25);
    EXPECT_EQ(reply->suggestedHost, "world25.example.net");
    EXPECT_EQ(reply->userId, 77);
    EXPECT_EQ(reply->userHash, 88);
    // The comma expression refills the buffer before it is read again. A world of 0xFFFF comes
    // back as -1, not 65535.
    EXPECT_EQ(ReadLobbyReply((buffer.Assign(LobbyLayout(0xFFFF, "")), buffer), nullptr, 0)->suggestedWorld, -1);

    // Server times at the ends of the range wrap the offset rather than overflow.
    Bytes extreme = data;
    // Offset 10 of the server time: the token flag, three single bytes, the 24-bit number and
    // three more single bytes. It has to move with LobbyLayout when a field is added before the
    // time.
    const std::size_t timeAt = 1 + 3 + 3 + 3;
    std::fill(extreme.begin() + timeAt, extreme.begin() + timeAt + 8, 0);
    // 0x80 followed by seven zeros is the lowest 64-bit value, and the next five bytes become 2^40
    // - 1, so the subtractions for the offset pass below the range.
    extreme[timeAt] = 0x80;
    std::fill(extreme.begin() + timeAt + 8, extreme.begin() + timeAt + 13, 0xFF);
    buffer.Assign(extreme);
    const std::optional<LoginReply> wrapped = ReadLobbyReply(buffer, nullptr, 1000);
    ASSERT_TRUE(wrapped);
    EXPECT_EQ(wrapped->session.serverTimeValue, std::numeric_limits<std::int64_t>::min());

    // Short data is never taken as a session.
    for (std::size_t size = 0; size < data.size(); ++size) {
        // The cuts run from no bytes at all to one byte short. The longest lacks only the end of
        // the user hash, so the reader has to check its bounds after the last field too.
        buffer.Assign({data.data(), size});
        EXPECT_FALSE(ReadLobbyReply(buffer, nullptr, 0)) << size;
    }
}

TEST(LoginReplyTest, WorldLayoutAndEveryShortCutOfIt)
{
    io::ByteWriter w = io::ByteWriter::Growable(64);
    w.WriteUInt8(0);
    for (std::uint8_t b : {4, 5, 1, 0, 1, 1})
        w.WriteUInt8(b);
    w.WriteUInt16(300);
    w.WriteUInt8(1);
    w.WriteUInt24(0xFFFFFF);
    w.WriteUInt8(1);
    w.WriteStringCp1252("");
    // These two writes form one six-byte number, 1 * 2^32 + 0, from which the clock offset below
    // is taken with the caller's 100 subtracted.
    w.WriteUInt16(1);
    w.WriteUInt32(0);
    w.WriteInt64(5);
    w.WriteInt64(6);
    const Bytes data(w.Written().begin(), w.Written().end());
    net::Buffer buffer(128);
    buffer.Assign(data);
    const std::optional<LoginReply> reply = ReadWorldReply(buffer, nullptr, 100);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->session.localPlayerIndex, 300);
    // 0xFFFFFF is -1 once the sign of the 24-bit field is extended.
    EXPECT_EQ(reply->session.accountValue3, -1);
    EXPECT_TRUE(reply->worldFlags.worldFlag);
    EXPECT_TRUE(reply->worldFlags.membersContent);
    EXPECT_EQ(reply->worldText, "");
    EXPECT_EQ(reply->session.clockOffset, (1LL << 32) - 100);
    EXPECT_EQ(reply->userId, 5);
    for (std::size_t size = 0; size < data.size(); ++size) {
        buffer.Assign({data.data(), size});
        EXPECT_FALSE(ReadWorldReply(buffer, nullptr, 0)) << size;
    }
}

TEST(LoginReplyTest, TheRememberedTokenIsUnmaskedWithTheIncomingKeys)
{
    // Two generators with the same seed give the same keys as long as both are drawn in the same
    // order, one for each token byte.
    crypto::Isaac sender;
    sender.Seed({1, 2, 3, 4});
    crypto::Isaac receiver;
    receiver.Seed({1, 2, 3, 4});
    Bytes data{1};
    for (std::uint32_t b : {0xDEu, 0xADu, 0xBEu, 0xEFu})
        data.push_back(static_cast<std::uint8_t>(b + sender.Next()));
    net::Buffer buffer(16);
    buffer.Assign(data);
    EXPECT_EQ(ReadRememberedToken(buffer, &receiver), 0xDEADBEEFu);
    // A flag other than 1 means no token: only the flag is consumed, and the four bytes after it
    // stay unread for the next field.
    buffer.Assign(Bytes{2, 1, 1, 1, 1});
    EXPECT_FALSE(ReadRememberedToken(buffer, &receiver));
    EXPECT_EQ(buffer.Position(), 1u);
}

// The lobby's number 1100 is already in stored form, node 1 plus the base of 1099 that
// SetLobbyEndpoint adds by itself.
ServerDirectory MakeDirectory()
{
    return ServerDirectory({1, 0, "world1.skarnveil.net", 43594, 443, true}, {1100, 1, "lobby1.skarnveil.net", 40001, 50001, true},
                           {3, 2, "web.skarnveil.net", 80, 443, true}, {3, 2, "web.skarnveil.net", 81, 444, true});
}

TEST(ServerDirectoryTest, EndpointPortsAndAddresses)
{
    ServerDirectory directory = MakeDirectory();
    // With 1 as the last argument the ports follow the stored number: 72 + 1099 = 1171, hence
    // 41171 and 51171. With 0, further down, the same node gets the fixed pair 43594 and 443.
    directory.SetLobbyEndpoint("lobby72.skarnveil.net", 72, 1);
    EXPECT_EQ(directory.GetLobbyEndpoint().number, 1171);
    EXPECT_EQ(directory.GetLobbyEndpoint().firstPort, 41171);
    EXPECT_EQ(directory.GetLobbyEndpoint().secondPort, 51171);
    // A plain web address does not use firstPort. Its port depends on the argument of FormatUrl: 1
    // matches 12000 + 1171 here, 2 matches 7000 + 25 for the world below, and 0 gives 80.
    EXPECT_EQ(directory.GetLobbyEndpoint().FormatUrl(false, 1), "http://lobby72.skarnveil.net:13171");
    directory.SetLobbyEndpoint("lobby72.skarnveil.net", 72, 0);
    EXPECT_EQ(directory.GetLobbyEndpoint().firstPort, 43594);
    EXPECT_EQ(directory.GetLobbyEndpoint().secondPort, 443);
    EXPECT_EQ(directory.GetLobbyEndpoint().FormatUrl(false, 0), "http://lobby72.skarnveil.net:80");
    EXPECT_EQ(directory.GetLobbyEndpoint().FormatUrl(true, 1), "https://lobby72.skarnveil.net:443");
    // Unlike the lobby setter, this one takes its ports from the caller and stores the number
    // without a base.
    directory.SetWorldEndpoint(25, "world25.skarnveil.net", 40025, 50025);
    EXPECT_EQ(directory.GetWorldEndpoint().FormatUrl(false, 2), "http://world25.skarnveil.net:7025");
    EXPECT_EQ(directory.GetWorldEndpoint().kind, 0);
}

// A host passes when it is the endpoints' domain or lies under it, matched at a dot: the entry
// with "not" glued to the front ends in the same letters but is refused, as is the one that has
// the domain at its start. The loopback names pass although no endpoint here uses them.
TEST(ServerDirectoryTest, OnlyAllowListedHostsMayBeNamedByTheServer)
{
    const ServerDirectory directory = MakeDirectory();
    for (const char* host : {"world7.skarnveil.net", "skarnveil.net", "127.0.0.1", "localhost", "lobby1.skarnveil.net"})
        EXPECT_TRUE(directory.IsAllowedHost(host)) << host;
    for (const char* host : {"", "evil.example.org", "skarnveil.net.evil.org", "notskarnveil.net", "10.0.0.1"})
        EXPECT_FALSE(directory.IsAllowedHost(host)) << host;
    // Addresses share no domain with their neighbours.
    const ServerDirectory numeric({1, 0, "10.1.2.3", 1, 2, true}, {}, {}, {});
    EXPECT_TRUE(numeric.IsAllowedHost("10.1.2.3"));
    // Both addresses end in 2.3, so a rule that compared the last two parts, as for names, would
    // wrongly let this one through.
    EXPECT_FALSE(numeric.IsAllowedHost("10.9.2.3"));
}

// Builds a complete list with one location and the given number of worlds, where index i comes out
// as world id i + 1. A longer activityLength only makes the list bigger. Indexes are written as
// single bytes, so the count has to stay small.
Bytes ListData(std::size_t worlds, std::size_t activityLength = 1)
{
    io::ByteWriter w = io::ByteWriter::Growable(1024);
    w.WriteUInt8(2);
    w.WriteUInt8(1);
    w.WriteUInt8(1);
    w.WriteUInt16(1);
    w.WriteStringCp1252("Here", true);
    w.WriteUInt16(1);
    w.WriteUInt16(static_cast<std::uint16_t>(worlds));
    w.WriteUInt16(static_cast<std::uint16_t>(worlds));
    for (std::size_t i = 0; i < worlds; ++i) {
        w.WriteUInt8(static_cast<std::uint8_t>(i));
        w.WriteUInt8(0);
        w.WriteUInt32(static_cast<std::uint32_t>(i));
        w.WriteUInt8(0);
        w.WriteStringCp1252(std::string(activityLength, 'a'), true);
        w.WriteStringCp1252("host", true);
    }
    // The list's own number, which the client sends back in its next request as 0, 0, 0, 0x11.
    w.WriteUInt32(0x11);
    for (std::size_t i = 0; i < worlds; ++i) {
        w.WriteUInt8(static_cast<std::uint8_t>(i));
        // Index 1, which is world id 2, gets 0xFFFF for an unknown population; the others get 10 *
        // i.
        w.WriteUInt16(static_cast<std::uint16_t>(i == 1 ? 0xFFFF : 10 * i));
    }
    return Bytes(w.Written().begin(), w.Written().end());
}

// Feeds data as chunks of message 202 of at most chunkSize data bytes; the decode results.
std::vector<bool> Feed(ServerDirectory& directory, const Bytes& data, std::size_t chunkSize)
{
    std::vector<bool> results;
    // One byte more than the data, for the flag at the front of each chunk. chunkSize must be
    // above zero, or the loop would never advance.
    net::Buffer payload(chunkSize + 1);
    for (std::size_t at = 0; at < data.size(); at += chunkSize) {
        const std::size_t take = std::min(chunkSize, data.size() - at);
        // The flag is 1 on the chunk that reaches the end of the data and 0 before that. The size
        // passed on counts the flag as well.
        Bytes chunk{static_cast<std::uint8_t>(at + take == data.size() ? 1 : 0)};
        chunk.insert(chunk.end(), data.begin() + static_cast<std::ptrdiff_t>(at), data.begin() + static_cast<std::ptrdiff_t>(at + take));
        payload.Assign(chunk);
        results.push_back(directory.OnWorldListChunk(payload, static_cast<std::int32_t>(chunk.size()), 5000));
    }
    return results;
}

TEST(ServerDirectoryTest, AListInThreeChunksIsDecodedOnceAfterTheLast)
{
    ServerDirectory directory = MakeDirectory();
    directory.MarkListRequested(10);
    const Bytes data = ListData(5);
    // Rounded up so that three chunks cover everything: 100 bytes go as 34, 34 and 32, while
    // chunks of 33 would leave a fourth with one byte.
    const std::size_t third = (data.size() + 2) / 3;
    EXPECT_EQ(Feed(directory, data, third).size(), 3u);
    EXPECT_TRUE(directory.GetWorldTable().IsLoaded());
    EXPECT_FALSE(directory.IsListRequested());
    EXPECT_EQ(directory.GetDisplayList(), (std::vector<std::int32_t>{1, 2, 3, 4, 5}));
    EXPECT_EQ(directory.BuildWorldListRequest(), (Bytes{0, 0, 0, 0x11}));
    // Feed gives each chunk the time 5000. A new request is refused 500 after that and allowed
    // 1001 after it.
    EXPECT_FALSE(directory.MayRequestList(5500));
    EXPECT_TRUE(directory.MayRequestList(6001));
}

TEST(ServerDirectoryTest, AListOverTwentyThousandBytesIsNotDecodedCut)
{
    auto& log = core::testing::CapturedLog::Start();
    ServerDirectory directory = MakeDirectory();
    // A short list is loaded first, so that the test can tell a kept table from an empty one after
    // the refusal.
    Feed(directory, ListData(3), 1000);
    ASSERT_EQ(directory.GetDisplayList().size(), 3u);
    // Long activity texts push the list past the buffer; its head alone would decode as a list.
    directory.MarkListRequested(10);
    // Thirty activity texts of 800 characters make 24000 bytes before the other fields are
    // counted, above the 20000 the buffer takes.
    const Bytes huge = ListData(30, 800);
    ASSERT_GT(huge.size(), ServerDirectory::kListBytes);
    const std::vector<bool> results = Feed(directory, huge, 4000);
    EXPECT_FALSE(results.back());
    EXPECT_EQ(directory.GetDisplayList().size(), 3u);
    // The refused list still ends the request; otherwise the directory would go on waiting for a
    // list that has already arrived.
    EXPECT_FALSE(directory.IsListRequested());
    const auto lines = log.Take();
    EXPECT_TRUE(core::testing::Mentions(lines, "longer than 20000"));
    // The next list starts from an empty buffer.
    Feed(directory, ListData(4), 1000);
    EXPECT_EQ(directory.GetDisplayList().size(), 4u);
}

// Descending order is not the ascending one reversed: world 2, whose population is unknown, stays
// at the end while the other three turn round.
TEST(ServerDirectoryTest, SortingPutsUnknownValuesLastEitherWay)
{
    ServerDirectory directory = MakeDirectory();
    Feed(directory, ListData(4), 1000);  // populations 0, unknown, 20, 30 for ids 1..4
    directory.SortDisplayList(1, false);
    EXPECT_EQ(directory.GetDisplayList(), (std::vector<std::int32_t>{1, 3, 4, 2}));
    directory.SortDisplayList(1, true);
    EXPECT_EQ(directory.GetDisplayList(), (std::vector<std::int32_t>{4, 3, 1, 2}));
    directory.SetPing(1, 50);
    // World 2 gets no ping. The capped 1000 of world 3 still counts as known, so it sorts after 20
    // and 50 but before world 2.
    directory.SetPing(3, 5000);  // capped at 1000
    directory.SetPing(4, 20);
    directory.SortDisplayList(8, false);
    EXPECT_EQ(directory.GetDisplayList(), (std::vector<std::int32_t>{4, 1, 3, 2}));
    directory.SortDisplayList(0, false);
    EXPECT_EQ(directory.GetDisplayList(), (std::vector<std::int32_t>{1, 2, 3, 4}));

    WorldList::World dash;
    dash.text1 = "-";
    WorldList::World text;
    text.text1 = "Zzz";
    // By character code "-" comes before "Z", so a plain text comparison would give the opposite
    // sign. The sign turns with the direction, and two dashes compare as equal.
    EXPECT_GT(ServerDirectory::CompareWorlds(dash, -1, text, -1, 3, false), 0);
    EXPECT_LT(ServerDirectory::CompareWorlds(dash, -1, text, -1, 3, true), 0);
    EXPECT_EQ(ServerDirectory::CompareWorlds(dash, -1, dash, -1, 3, false), 0);
}

}  // namespace
}  // namespace kor::game
