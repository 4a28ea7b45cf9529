// The server connection against the loopback peer: every opcode under key streams of random seeds
// in random splits, the per-tick limit, deferral, script work, and the client frames the peer
// decodes.
#include "game/forgeline5/net/tests/PeerFixture.h"

#include "core/testing/CapturedLog.h"

#include <random>

namespace kor::net {
namespace {

using core::testing::WaitFor;
using testing::PeerFixture;
using testing::SeededKeys;

struct Received {
    std::int32_t opcode;
    std::vector<std::uint8_t> payload;
};

// Records every message but 58 (which has no handler) into a list.
void AttachRecorders(ServerConnection& server, std::vector<Received>& into)
{
    for (std::int32_t opcode = 0; opcode < kServerMessageCount; ++opcode) {
        if (opcode == 58)
            continue;
        // The list is captured by reference, so it must outlive every later Tick. The opcode is
        // captured by value, because the loop variable is gone when the handler runs.
        server.AttachHandler(opcode, [&into, opcode](Buffer& payload, std::int32_t& size, crypto::Isaac*) {
            Received r{opcode, std::vector<std::uint8_t>(static_cast<std::size_t>(size))};
            // Reads exactly the announced size, so a wrong size shows up as a wrong payload in the
            // comparison.
            payload.ReadBytes(r.payload.data(), r.payload.size());
            into.push_back(std::move(r));
            return HandlerResult::Done;
        });
    }
}

std::vector<std::uint8_t> Payload(std::size_t size, std::mt19937& rng)
{
    std::vector<std::uint8_t> bytes(size);
    for (auto& b : bytes)
        b = static_cast<std::uint8_t>(rng());
    return bytes;
}

// Connects by itself instead of through ConnectTo, because that helper uses fixed key seeds and
// this test draws them from its parameter.
class SeededStreamTest : public PeerFixture, public ::testing::WithParamInterface<std::uint32_t> {};

TEST_P(SeededStreamTest, EveryOpcodeArrivesOnceInOrderThroughRandomSplits)
{
    const std::uint32_t seed = GetParam();
    std::mt19937 rng(seed);
    auto word = [&rng] { return static_cast<std::uint32_t>(rng()); };
    // Elements of a braced list are evaluated from left to right, so a given seed produces the
    // same key words on each run.
    const std::array<std::uint32_t, 4> toClient = {word(), word(), word(), word()};
    const std::array<std::uint32_t, 4> fromClient = {word(), word(), word(), word()};
    peer.SetKeySeeds(toClient, fromClient);
    Connection& game = server.GetGameConnection();
    game.Connect("127.0.0.1", peer.GetPort());
    ASSERT_TRUE(game.IsConnected());
    // The client takes the seeds crosswise to the peer: its outgoing stream uses the from-client
    // seed and its incoming stream the to-client one. Swapped, neither side could decode an
    // opcode.
    game.SetKeyStreams(SeededKeys(fromClient), SeededKeys(toClient));
    ASSERT_TRUE(WaitFor([&] { return peer.IsClientConnected(); }));

    std::vector<Received> received;
    AttachRecorders(server, received);

    // Each opcode many times, with sizes by kind: fixed, or 0, 255, 65,535 and random lengths.
    std::vector<peer::ServerFrame> frames;
    // Fourteen rounds over 215 opcodes make 3010 frames. Round 0 sends empty bodies for the
    // variable kinds, round 1 sends 255, the most a one-byte length can hold, and round 2 sends
    // 65535, the two-byte maximum, for short-length opcodes divisible by 20. The other sizes are
    // random.
    for (int round = 0; round < 14; ++round) {
        for (std::int32_t opcode = 0; opcode < kServerMessageCount; ++opcode) {
            const std::int32_t kind = ServerMessages()[static_cast<std::size_t>(opcode)].sizeKind;
            std::size_t size = kind >= 0 ? static_cast<std::size_t>(kind) : 0;
            if (kind == kSizeByteLength)
                size = round == 0 ? 0 : round == 1 ? 255 : rng() % 256;
            else if (kind == kSizeShortLength)
                size = round == 0 ? 0 : round == 1 ? 255 : (round == 2 && opcode % 20 == 0) ? 65535 : rng() % 600;
            frames.push_back({opcode, Payload(size, rng)});
        }
    }
    // The first round stays in opcode order, so each opcode is met once before the mixed part
    // begins.
    std::shuffle(frames.begin() + kServerMessageCount, frames.end(), rng);
    // The first part goes out down to one byte per write, the rest in larger random pieces.
    const std::vector<peer::ServerFrame> first(frames.begin(), frames.begin() + 400);
    const std::vector<peer::ServerFrame> rest(frames.begin() + 400, frames.end());
    peer.SendFrames(first, 3, seed);
    peer.SendFrames(rest, 5000, seed + 1);

    // Message 58 has no recorder, so its fourteen frames are left out: 3010 - 14 = 2996.
    std::size_t expected = 0;
    for (const auto& f : frames)
        expected += f.opcode != 58;
    std::size_t ticks = 0;
    // Ticks until everything has arrived. The limit is checked on each pass with EXPECT, as ASSERT
    // cannot be used in a lambda that returns a value.
    ASSERT_TRUE(WaitFor([&] {
        const std::size_t before = received.size();
        server.Tick(true);
        ++ticks;
        EXPECT_LE(received.size() - before, 100u);
        return received.size() >= expected;
    }));
    // The wait ends at expected or more, so this equality is what catches a message delivered
    // twice.
    ASSERT_EQ(received.size(), expected);
    std::size_t at = 0;
    for (const auto& f : frames) {
        // The 58 frames are skipped here but were on the wire. Had their bodies not been consumed
        // whole, the messages after them would not match.
        if (f.opcode == 58)
            continue;
        ASSERT_EQ(received[at].opcode, f.opcode) << "message " << at;
        ASSERT_EQ(received[at].payload, f.payload) << "message " << at;
        ++at;
    }
    // The main state is still the fixture's starting value, so the stream did not make the
    // connection change it.
    EXPECT_EQ(host.state, 30);
    // At most 100 messages a tick means 2996 of them need at least 29 ticks by this whole-number
    // division.
    EXPECT_GE(ticks, expected / 100);
    // The keep-alives the client sent in the meantime decode under the shared key stream.
    EXPECT_FALSE(peer.HasDecodeError());
}

INSTANTIATE_TEST_SUITE_P(Seeds, SeededStreamTest, ::testing::Values(1u, 77u, 20261214u));

class DispatchTest : public PeerFixture {
protected:
    void SetUp() override
    {
        // The base must run first: it makes the host notify the server and checks that the peer
        // has a port to connect to.
        PeerFixture::SetUp();
        ConnectTo(server.GetGameConnection());
    }
    Connection& Game() { return server.GetGameConnection(); }
    std::vector<Received> received;
};

TEST_F(DispatchTest, AHundredMessagesATickAndNoneWhileScriptsHaveWork)
{
    AttachRecorders(server, received);
    // Message 9 has no payload, so each frame is a single opcode byte and 150 frames are 150
    // bytes.
    peer.SendFrames(std::vector<peer::ServerFrame>(150, peer::ServerFrame{9, {}}));
    // With everything readable beforehand, a tick that stops at 100 stops because of the limit and
    // not for lack of data.
    WaitDelivered(Game(), 150);
    host.scriptWork = true;
    server.Tick(true);
    EXPECT_TRUE(received.empty());
    host.scriptWork = false;
    server.Tick(true);
    EXPECT_EQ(received.size(), 100u);
    server.Tick(true);
    EXPECT_EQ(received.size(), 150u);
}

TEST_F(DispatchTest, ADeferredMessageReturnsFirstWithoutReadingOrTakingWords)
{
    // Message 5 (fixed 6) defers the first time it is offered, as the third message of the tick.
    int offers = 0;
    std::uint32_t keyCount = 0, bytesReceived = 0;
    std::vector<std::uint8_t> seen;
    std::vector<std::int32_t> order;
    for (std::int32_t opcode : {9, 21, 5}) {
        server.AttachHandler(opcode, [&, opcode](Buffer& payload, std::int32_t& size, crypto::Isaac*) {
            order.push_back(opcode);
            if (opcode != 5)
                return HandlerResult::Done;
            if (offers++ == 0) {
                payload.ReadUInt16();  // work done before deferring is done again
                // Noted at the first offer and compared at the second. Taking another key word for
                // a message whose opcode is already decoded would put the stream out of step for
                // all that follow.
                keyCount = Game().GetIncomingKeys()->count;
                bytesReceived = Game().GetBytesReceived();
                return HandlerResult::Defer;
            }
            EXPECT_EQ(Game().GetIncomingKeys()->count, keyCount);
            EXPECT_EQ(Game().GetBytesReceived(), bytesReceived);
            // The two bytes read before deferring are given back: the payload is offered again
            // from its start.
            EXPECT_EQ(payload.Position(), 0u);
            seen.resize(static_cast<std::size_t>(size));
            payload.ReadBytes(seen.data(), seen.size());
            return HandlerResult::Done;
        });
    }
    peer.SendFrames({{9, {}}, {21, {}}, {5, {1, 2, 3, 4, 5, 6}}, {9, {}}});
    // One byte each for 9, 21 and 9, plus seven for message 5, makes ten.
    WaitDelivered(Game(), 10);
    server.Tick(true);
    // The deferral ends the tick, so the last message 9 is not handled yet although its byte has
    // arrived.
    EXPECT_EQ(order, (std::vector<std::int32_t>{9, 21, 5}));
    EXPECT_TRUE(server.IsLastDispatchDeferred());
    host.scriptWork = true;  // queued script work postpones even the deferred message
    server.Tick(true);
    EXPECT_EQ(order.size(), 3u);
    host.scriptWork = false;
    server.Tick(true);
    // The deferred message comes back ahead of the waiting 9, which keeps the wire order, and both
    // fit in one tick.
    EXPECT_EQ(order, (std::vector<std::int32_t>{9, 21, 5, 5, 9}));
    EXPECT_EQ(seen, (std::vector<std::uint8_t>{1, 2, 3, 4, 5, 6}));
    EXPECT_FALSE(server.IsLastDispatchDeferred());
}

TEST_F(DispatchTest, Message58IsConsumedWithoutEffectAndTheNextOneFollows)
{
    AttachRecorders(server, received);
    peer.SendFrames({{58, {1, 2, 3}}, {9, {}}});
    // Message 58 takes an opcode byte, two length bytes and three of payload; with the one-byte
    // message 9 that makes seven.
    WaitDelivered(Game(), 7);
    server.Tick(true);
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].opcode, 9);
    EXPECT_FALSE(server.HasHandler(58));
}

TEST_F(DispatchTest, AReadPastThePayloadIsMalformedAndConsumed)
{
    int calls = 0;
    server.AttachHandler(19, [&](Buffer& payload, std::int32_t&, crypto::Isaac*) {
        // The first offer defers only to raise the deferred flag, so that the test can later see
        // whether a malformed message lowers it.
        if (++calls == 1)
            return HandlerResult::Defer;
        EXPECT_EQ(payload.Size(), 1u);
        payload.ReadUInt32();  // message 19 has one byte: the read fails, nothing stale is seen
        EXPECT_TRUE(payload.HasFailed());
        // The handler claims success, but the failed buffer overrides its answer and the message
        // counts as malformed.
        return HandlerResult::Done;
    });
    peer.SendFrames({{19, {7}}, {19, {8}}});
    WaitDelivered(Game(), 4);
    server.Tick(true);
    EXPECT_TRUE(server.IsLastDispatchDeferred());
    // Capturing starts after the deferral, so the log holds just what the next tick writes.
    core::testing::CapturedLog& log = core::testing::CapturedLog::Start();
    // This tick offers the deferred message again and then the second one. Both reads fail and
    // both are dropped, which gives calls 2 and 3 and two log entries.
    server.Tick(true);
    EXPECT_EQ(calls, 3);
    EXPECT_EQ(Game().GetLastOpcode(), 19);
    // Malformed, not done: the deferred flag stays as it was, and each drop is logged.
    EXPECT_TRUE(server.IsLastDispatchDeferred());
    EXPECT_EQ(log.Take().size(), 2u);
}

TEST_F(DispatchTest, AMessageDeferredFiveHundredTimesRaisesTheStuckFlagAndStillWaits)
{
    int offers = 0;
    server.AttachHandler(9, [&](Buffer&, std::int32_t&, crypto::Isaac*) {
        ++offers;
        // Offers 1 to 501 defer and offer 502 succeeds, one offer per tick.
        return offers > 501 ? HandlerResult::Done : HandlerResult::Defer;
    });
    peer.SendFrames({{9, {}}});
    WaitDelivered(Game(), 1);
    // After 499 deferrals the flag is still down; the 500th, in the next tick, raises it.
    for (int i = 0; i < 499; ++i)
        server.Tick(true);
    EXPECT_FALSE(server.IsDispatchStuck());
    server.Tick(true);
    EXPECT_TRUE(server.IsDispatchStuck());
    server.Tick(true);
    EXPECT_EQ(offers, 501);
    EXPECT_TRUE(server.IsDispatchStuck());
    // The flag only reports. The message is offered again as before, and handling it at last
    // lowers the flag.
    server.Tick(true);
    EXPECT_EQ(offers, 502);
    EXPECT_FALSE(server.IsDispatchStuck());
}

}  // namespace
}  // namespace kor::net
