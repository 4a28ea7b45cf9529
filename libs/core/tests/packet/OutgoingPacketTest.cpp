/*
 * Checks outgoing packets, which start with one opcode byte followed by a body, and the pool that
 * supplies their slots. Create takes a slot, chooses a buffer from the size kind and writes the
 * opcode, combined with a key value if a key stream is given; dropping the last shared_ptr returns
 * the slot. Most tests use a pool of their own so that slot counts start from nothing, and declare
 * it before the packets so that it is destroyed after them. Block data is read only under the
 * pool's mutex.
 */
#include "core/packet/OutgoingPacket.h"
#include "core/packet/Packet.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <numeric>
#include <random>
#include <set>
#include <thread>
#include <vector>

namespace {

using kor::shared_ptr;
using kor::net::ClientMessage;
using kor::net::OutgoingPacket;
using kor::net::Packet;
using kor::net::PacketPool;

// A key stream that hands out a fixed list of values, then repeats the last.
struct FakeKeyStream {
    std::vector<std::uint32_t> values;
    std::size_t next = 0;
    // The counter keeps running past the end of the list, so it also tells how many keys were
    // drawn. With {200, 7} the results are 200, 7, 7 and so on. The list must not be empty, since
    // size() - 1 would wrap around.
    std::uint32_t Next()
    {
        const std::uint32_t v = values[std::min(next, values.size() - 1)];
        ++next;
        return v;
    }
};

// Locks the pool's mutex itself, so call it without holding that lock.
std::uint64_t TotalSlots(PacketPool& pool)
{
    std::lock_guard lock(pool.GetMutex());
    std::uint64_t total = 0;
    for (std::size_t i = 0; i < pool.GetBlockCount(); ++i)
        total += pool.GetBlock(i).capacity;
    return total;
}

// Counts the slots in use over all blocks; 0 means that every packet has been given back. It takes
// the lock as TotalSlots does.
std::uint64_t LiveSlots(PacketPool& pool)
{
    std::lock_guard lock(pool.GetMutex());
    std::uint64_t live = 0;
    for (std::size_t i = 0; i < pool.GetBlockCount(); ++i)
        live += pool.GetBlock(i).live;
    return live;
}

// Opcode 37 with a fixed body of four bytes.
constexpr ClientMessage kWorldMapClick{37, 4};

TEST(OutgoingPacketTest, PoolDoublesWhenFullAndNeverShrinks)
{
    PacketPool pool;
    std::vector<shared_ptr<Packet>> held;
    for (int i = 0; i < 16; ++i)
        held.push_back(OutgoingPacket::Create(kWorldMapClick, kWorldMapClick.sizeKind, pool));
    EXPECT_EQ(TotalSlots(pool), 16u);
    held.push_back(OutgoingPacket::Create(kWorldMapClick, kWorldMapClick.sizeKind, pool));
    EXPECT_EQ(TotalSlots(pool), 32u);
    while (held.size() < 32)
        held.push_back(OutgoingPacket::Create(kWorldMapClick, kWorldMapClick.sizeKind, pool));
    EXPECT_EQ(TotalSlots(pool), 32u);
    held.push_back(OutgoingPacket::Create(kWorldMapClick, kWorldMapClick.sizeKind, pool));
    EXPECT_EQ(TotalSlots(pool), 64u);
    {
        std::lock_guard lock(pool.GetMutex());
        ASSERT_EQ(pool.GetBlockCount(), 3u);
        EXPECT_EQ(pool.GetBlock(0).capacity, 16u);
        // Each new block is as large as all earlier ones together: 16, then 16, then 32, which
        // gives totals of 16, 32 and 64.
        EXPECT_EQ(pool.GetBlock(1).capacity, 16u);
        EXPECT_EQ(pool.GetBlock(2).capacity, 32u);
    }

    // Released in any order, every slot comes back and the blocks stay.
    std::shuffle(held.begin(), held.end(), std::mt19937(3));
    // Holds plain pointers, so it does not keep packets alive. 33 distinct addresses show that no
    // slot was handed out twice.
    std::set<Packet*> addresses;
    for (auto& p : held)
        addresses.insert(p.Get());
    EXPECT_EQ(addresses.size(), 33u);
    held.clear();
    EXPECT_EQ(LiveSlots(pool), 0u);
    EXPECT_EQ(TotalSlots(pool), 64u);
    // As many packets as there are slots, so one lost on release would force a fourth block and
    // raise the total.
    for (int i = 0; i < 64; ++i)
        held.push_back(OutgoingPacket::Create(kWorldMapClick, kWorldMapClick.sizeKind, pool));
    EXPECT_EQ(TotalSlots(pool), 64u);
}

TEST(OutgoingPacketTest, MostRecentlyFreedSlotIsReusedFirst)
{
    PacketPool pool;
    auto a = OutgoingPacket::Create(kWorldMapClick, 4, pool);
    auto b = OutgoingPacket::Create(kWorldMapClick, 4, pool);
    auto c = OutgoingPacket::Create(kWorldMapClick, 4, pool);
    Packet* bAddress = b.Get();
    Packet* cAddress = c.Get();
    b = nullptr;
    c = nullptr;
    // The temporary packet dies at the end of this statement and puts its slot back, so the slots
    // of b and c are both free again for d and e.
    EXPECT_EQ(OutgoingPacket::Create(kWorldMapClick, 4, pool).Get(), cAddress);
    auto d = OutgoingPacket::Create(kWorldMapClick, 4, pool);
    auto e = OutgoingPacket::Create(kWorldMapClick, 4, pool);
    // Only the pair is checked, not which of the two comes first. Both are preferred to the slots
    // of the block that were never used.
    EXPECT_TRUE(d.Get() == cAddress || d.Get() == bAddress);
    EXPECT_TRUE(e.Get() == cAddress || e.Get() == bAddress);
}

TEST(OutgoingPacketTest, OpcodeByteIsCombinedWithTheKeyStream)
{
    PacketPool pool;
    const ClientMessage message{100, 6};
    FakeKeyStream keys{{200, 7}};
    auto keyed = OutgoingPacket::Create(message, message.sizeKind, &keys, pool);
    ASSERT_EQ(keyed->Writer().Position(), 1u);
    EXPECT_EQ(keyed->Writer().Data()[0], 44);  // (100 + 200) mod 256
    auto second = OutgoingPacket::Create(message, message.sizeKind, &keys, pool);
    // The second key value is 7, so the byte is 100 + 7 = 107.
    EXPECT_EQ(second->Writer().Data()[0], 107);
    EXPECT_EQ(keys.next, 2u);  // exactly one key value per packet

    // A null pointer with a type and a bare nullptr both mean no key. Both are tried because the
    // bare one gives the compiler no stream type to deduce.
    FakeKeyStream* none = nullptr;
    const ClientMessage wide{0x1F3, 3};
    auto plain = OutgoingPacket::Create(wide, wide.sizeKind, none, pool);
    // Without a key the opcode is just cut to its low byte: 0x1F3 becomes 0xF3.
    EXPECT_EQ(plain->Writer().Data()[0], 0xF3);
    auto plainToo = OutgoingPacket::Create(wide, wide.sizeKind, nullptr, pool);
    EXPECT_EQ(plainToo->Writer().Data()[0], 0xF3);

    // The packet still reports the plain opcode, although the byte in its buffer is 44.
    EXPECT_EQ(keyed->GetOpcode(), 100);
    EXPECT_EQ(keyed->GetSizeKind(), 6);
    // The address of the message is kept, not a copy, so the message must live as long as this
    // pointer is used.
    EXPECT_EQ(keyed->GetDefinition(), &message);
    EXPECT_EQ(keyed->GetSenderValue(), 0);
}

TEST(OutgoingPacketTest, BufferFitsEachSizeKind)
{
    PacketPool pool;
    // The cases sit on both sides of each step. A body of 18 needs 19 bytes and gets 20, while 19
    // already moves up to 98. A body of 97 fills 98 exactly, and 98 falls between the classes and
    // gets exactly 99. Negative kinds carry a length field and start with 260.
    struct Case {
        std::int32_t sizeKind;
        std::size_t bufferSize;
    };
    // Each declared size gets its class, and never less than the opcode byte and the body.
    const Case cases[] = {{0, 20}, {4, 20}, {18, 20}, {19, 98}, {97, 98}, {98, 99},
                          {99, 260}, {259, 260}, {300, 301}, {-1, 260}, {-2, 260}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sizeKind);
        const ClientMessage message{1, c.sizeKind};
        auto packet = OutgoingPacket::Create(message, c.sizeKind, pool);
        EXPECT_EQ(packet->Writer().Size(), c.bufferSize);
        // Kinds below zero declare no body length, so there is no exact amount to write for them.
        if (c.sizeKind >= 0) {
            for (std::int32_t i = 0; i < c.sizeKind; ++i)
                packet->Writer().WriteUInt8(static_cast<std::uint8_t>(i));
            EXPECT_FALSE(packet->Writer().HasFailed());
            EXPECT_TRUE(packet->IsSendable());
        }
    }
}

TEST(OutgoingPacketTest, LengthFieldBodiesGrowUpToWhatTheirFieldCanAnnounce)
{
    PacketPool pool;
    const ClientMessage shortLength{50, kor::net::kSizeShortLength};
    auto packet = OutgoingPacket::Create(shortLength, shortLength.sizeKind, pool);
    packet->Writer().WriteUInt16(65535);
    std::vector<std::uint8_t> body(65535, 0xAB);
    EXPECT_EQ(packet->Writer().WriteBytes(body.data(), body.size()), body.size());
    // Opcode, two length bytes and body make 65538, far beyond the 260 bytes such a packet starts
    // with, so the buffer has grown.
    EXPECT_EQ(packet->Writer().Position(), 1u + 2u + 65535u);
    EXPECT_TRUE(packet->IsSendable());
    // The body is now 65536 bytes, one more than a two-byte length can express.
    packet->Writer().WriteUInt8(0);
    EXPECT_FALSE(packet->IsSendable());

    const ClientMessage byteLength{51, kor::net::kSizeByteLength};
    auto small = OutgoingPacket::Create(byteLength, byteLength.sizeKind, pool);
    small->Writer().WriteUInt8(255);
    EXPECT_EQ(small->Writer().WriteBytes(body.data(), 255), 255u);
    EXPECT_TRUE(small->IsSendable());
    // This fits the buffer, at 258 of 260 bytes, but the body is now 256 long and a one-byte
    // length ends at 255.
    small->Writer().WriteUInt8(1);
    EXPECT_FALSE(small->IsSendable());
    // The fixed buffer refuses what does not fit at all.
    small->Writer().WriteBytes(body.data(), 10);
    // At most two bytes are free here, whatever the write before it stored, so a four-byte value
    // cannot fit.
    small->Writer().WriteUInt32(1);
    EXPECT_TRUE(small->Writer().HasFailed());
    EXPECT_FALSE(small->IsSendable());
}

// The threads share only the pool and the error count; key stream, random generator and held
// packets belong to each thread.
TEST(OutgoingPacketTest, PacketsComeAndGoOnManyThreads)
{
    PacketPool pool;
    constexpr int kThreads = 6;
    constexpr int kRounds = 2000;
    std::atomic<int> bad{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            // The inner braces make a list of one value, t, so every packet of this thread gets
            // the same key.
            FakeKeyStream keys{{static_cast<std::uint32_t>(t)}};
            std::vector<shared_ptr<Packet>> held;
            std::mt19937 rng(t);
            for (int i = 0; i < kRounds; ++i) {
                auto p = OutgoingPacket::Create(kWorldMapClick, 4, &keys, pool);
                // The number names its owner: i stays below kRounds, so dividing by kRounds gives
                // t back. A slot shared by two threads would show a foreign number in the check at
                // the end.
                p->Writer().WriteInt32(t * kRounds + i);
                if (p->Writer().Data()[0] != static_cast<std::uint8_t>(37 + t))
                    bad.fetch_add(1);
                held.push_back(std::move(p));
                // The push just before guarantees at least one element, so the modulo never
                // divides by zero. Random releases mix the order in which slots return.
                if (rng() % 3 == 0)
                    held.erase(held.begin() + static_cast<long>(rng() % held.size()));
                if (held.size() > 40)
                    held.clear();
            }
            for (std::size_t i = 0; i < held.size(); ++i) {
                const std::uint8_t* d = held[i]->Writer().Data();
                // The body follows the opcode with its highest byte first: 0, 0, 0x27, 0x15 is
                // 10005, and 10005 / 2000 gives thread 5.
                const std::int32_t v = (d[1] << 24) | (d[2] << 16) | (d[3] << 8) | d[4];
                if (v / kRounds != t)
                    bad.fetch_add(1);
            }
        });
    }
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(bad.load(), 0);
    // Each thread's list is destroyed when its function ends, so after the joins no slot may
    // remain in use.
    EXPECT_EQ(LiveSlots(pool), 0u);
}

TEST(OutgoingPacketTest, ProcessWidePoolServesTheDefaultCreate)
{
    auto packet = OutgoingPacket::Create(kWorldMapClick, kWorldMapClick.sizeKind);
    EXPECT_EQ(packet->Writer().Data()[0], 37);
    // At least one rather than exactly one, because other code in the process may hold packets
    // from the same pool.
    EXPECT_GE(LiveSlots(PacketPool::GetBlockList()), 1u);
}

}  // namespace
