/*
 * Runs the Vorbis decoder and the chunk and PCM message pools on the test's own thread and holds
 * the results against one-shot decoders and exact counts. Sounds are built encoded in memory, cut
 * into chunks and sent as requests through a driver; a tick decodes them, a dispatch delivers the
 * replies, and the driver gathers samples, frames and consumed bytes for the checks. The pools and
 * the manager that delivers replies are shared by the whole process, so each driver drains its
 * replies when it goes, and the pool growth test needs all earlier chunk messages to be released.
 */
#include "audio/DecoderMessages.h"
#include "audio/MessagePools.h"
#include "audio/VorbisDecoder.h"
#include "audio/testing/SoundBuilder.h"
#include "core/workers/WorkerManager.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <vector>

namespace kor::audio {
namespace {

using testing::BuildSound;
using testing::EncodedSound;
using testing::SoundSpec;

// Drives a decoder on the test's thread: requests go straight to HandleMessage, ticks are called
// by hand, and replies are delivered by the process-wide manager the unstarted worker reports to.
class DecoderDriver {
public:
    DecoderDriver()
    {
        decoder = MakeShared<VorbisDecoder>();
        // Send stamps this number into requests, so it has to be taken before the first one goes
        // out.
        generation = decoder->NextGeneration();
        decoder->SetOutput([this](core::MessageBuffer& m) { Collect(m); });
    }
    ~DecoderDriver()
    {
        // The output captures this, so it is cleared first; the dispatch then drains replies still
        // waiting in the shared manager, which would otherwise turn up during a later test.
        decoder->SetOutput(nullptr);
        core::WorkerManager::Get().DispatchReplies();
    }

    // A request is the op in byte 0, the generation from byte 1 and the payload after the header.
    // A gen of 0 means the driver's current generation, so 0 itself cannot be sent on purpose.
    void Send(std::uint8_t op, const std::uint8_t* bytes, std::size_t size, std::uint32_t gen = 0)
    {
        ByteBuffer body(size + decoder::kRequestHeaderSize);
        body[0] = op;
        decoder::WriteU32(body.Data() + 1, gen ? gen : generation);
        // An empty vector may hand over a null pointer, which memcpy must not get even for zero
        // bytes.
        if (size)
            std::memcpy(body.Data() + decoder::kRequestHeaderSize, bytes, size);
        core::MessageBuffer message(std::move(body));
        decoder->NoteRequest();
        decoder->HandleMessage(message);
    }
    void Send(std::uint8_t op, const std::vector<std::uint8_t>& bytes) { Send(op, bytes.data(), bytes.size()); }

    // Replies made by the tick wait in the manager until the dispatch, so the order matters: the
    // other way round, they would reach Collect one call late.
    void TickAndDeliver()
    {
        decoder->Tick(0.004f, 0);
        core::WorkerManager::Get().DispatchReplies();
    }

    // Adds one entry to ops and one to consumed per valid reply, so the two stay parallel. A
    // failed ASSERT leaves only this function; the test itself runs on with what was gathered so
    // far.
    void Collect(core::MessageBuffer& message)
    {
        const decoder::Reply reply = decoder::ParseReply(message.Data(), message.Size());
        ASSERT_TRUE(reply.valid);
        ops.push_back(reply.op);
        consumed.push_back(reply.consumed);
        if (reply.op == decoder::kOpDecoded) {
            channels = reply.channels;
            rate = reply.rate;
            frames += reply.frames;
            // The count covers all channels at four bytes a float: 100 stereo frames are 200
            // samples and 800 bytes.
            const std::size_t count = std::size_t(reply.frames) * reply.channels;
            ASSERT_EQ(reply.sampleBytes, count * 4);
            const std::size_t at = samples.size();
            samples.resize(at + count);
            std::memcpy(samples.data() + at, reply.samples, count * 4);
        }
    }

    // Consumed counts come with other replies as well as decoded blocks, so the sum runs over all
    // of them and can be compared with the number of bytes fed.
    std::uint64_t ConsumedSum() const
    {
        std::uint64_t sum = 0;
        for (std::uint32_t c : consumed)
            sum += c;
        return sum;
    }

    shared_ptr<VorbisDecoder> decoder;
    // A test that lends the decoder again must update this by hand, or its later requests carry
    // the old number.
    std::uint32_t generation = 0;
    std::vector<std::uint8_t> ops;
    std::vector<std::uint32_t> consumed;
    std::vector<float> samples;
    std::uint64_t frames = 0;
    // Channels and rate are those of the latest decoded block and stay 0 until one arrives.
    std::uint32_t channels = 0;
    std::uint32_t rate = 0;
};

// The cases are brace-initialised by position: DecodeCase{48000, 1, 3} is a mono sound at 48000
// with three pages in a chunk.
struct DecodeCase {
    std::uint32_t rate;
    std::uint32_t channels;
    std::uint32_t pagesPerChunk;
};

class ChunkedDecode : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(ChunkedDecode, MatchesTheOneShotDecodersAndAccountsForEveryByte)
{
    const DecodeCase c = GetParam();
    SoundSpec spec;
    spec.rate = c.rate;
    spec.channels = c.channels;
    spec.pagesPerChunk = c.pagesPerChunk;
    spec.seconds = 0.6f;
    const EncodedSound sound = BuildSound(spec);
    // The header chunk plus at least three more, so the stream really is split over several feeds.
    ASSERT_GT(sound.chunks.size(), 3u);

    DecoderDriver driver;
    driver.Send(decoder::kOpStart, sound.chunks[0]);
    driver.TickAndDeliver();
    // The header chunk makes no frames: its bytes come back in one trailing consumed count.
    ASSERT_EQ(driver.ops.size(), 1u);
    EXPECT_EQ(driver.ops[0], decoder::kOpConsumed);
    EXPECT_EQ(driver.consumed[0], sound.headerBytes);
    for (std::size_t i = 1; i < sound.chunks.size(); ++i) {
        driver.Send(decoder::kOpMore, sound.chunks[i]);
        driver.TickAndDeliver();
    }
    EXPECT_TRUE(driver.decoder->IsSettled());

    const testing::ShortDecode stb = testing::DecodeWithStb(sound.bytes);
    const testing::FloatDecode reference = testing::DecodeWithReference(sound.bytes);
    // The frame count must match the stb decoder exactly, while the sample values are compared
    // with the other reference within a tolerance.
    EXPECT_EQ(driver.frames, static_cast<std::uint64_t>(stb.frames));
    EXPECT_EQ(driver.channels, c.channels);
    EXPECT_EQ(driver.rate, c.rate);
    EXPECT_EQ(driver.ConsumedSum(), sound.bytes.size());
    // The loop below indexes the reference by the driver's sample count, so a longer result has to
    // stop the test. A longer reference is allowed, and its tail is not compared.
    ASSERT_LE(driver.samples.size(), reference.samples.size());
    float worst = 0.0f;
    for (std::size_t i = 0; i < driver.samples.size(); ++i)
        worst = std::max(worst, std::fabs(driver.samples[i] - reference.samples[i]));
    EXPECT_LT(worst, 1e-4f);
}

INSTANTIATE_TEST_SUITE_P(Decoder, ChunkedDecode,
                         ::testing::Values(DecodeCase{22050, 1, 1}, DecodeCase{44100, 1, 2}, DecodeCase{48000, 1, 3},
                                           DecodeCase{22050, 2, 3}, DecodeCase{44100, 2, 1}, DecodeCase{48000, 2, 2}),
                         [](const auto& info) {
                             // Test names must be unique and made of letters and digits; the first
                             // case becomes Rate22050Ch1Pages1.
                             return "Rate" + std::to_string(info.param.rate) + "Ch" +
                                    std::to_string(info.param.channels) + "Pages" +
                                    std::to_string(info.param.pagesPerChunk);
                         });

TEST(Decoder, WholeStreamCountsItsHeaderInTheFirstBlock)
{
    const EncodedSound sound = BuildSound({});
    DecoderDriver driver;
    driver.Send(decoder::kOpStart, sound.bytes);
    driver.TickAndDeliver();
    ASSERT_FALSE(driver.ops.empty());
    EXPECT_EQ(driver.ops.front(), decoder::kOpDecoded);
    // Strictly greater, because the first block reports the header bytes together with the audio
    // bytes it used itself. A header fed alone is instead answered by a consumed reply.
    EXPECT_GT(driver.consumed.front(), sound.headerBytes);
    EXPECT_EQ(driver.ConsumedSum(), sound.bytes.size());
    EXPECT_EQ(driver.frames, static_cast<std::uint64_t>(testing::DecodeWithStb(sound.bytes).frames));
    EXPECT_TRUE(driver.decoder->IsSettled());
}

TEST(Decoder, FeedingTheStreamStartAgainDecodesItAllAgain)
{
    SoundSpec spec;
    spec.pagesPerChunk = 2;
    const EncodedSound sound = BuildSound(spec);
    DecoderDriver driver;
    driver.Send(decoder::kOpStart, sound.chunks[0]);
    driver.TickAndDeliver();
    for (int play = 0; play < 2; ++play) {
        // The second play sends the header chunk as more data, not as a start, so the stream
        // already open has to accept its own beginning again.
        if (play == 1) {
            driver.Send(decoder::kOpMore, sound.chunks[0]);
            driver.TickAndDeliver();
        }
        for (std::size_t i = 1; i < sound.chunks.size(); ++i) {
            driver.Send(decoder::kOpMore, sound.chunks[i]);
            driver.TickAndDeliver();
        }
    }
    const std::uint64_t once = static_cast<std::uint64_t>(testing::DecodeWithStb(sound.bytes).frames);
    EXPECT_EQ(driver.frames, 2 * once);
    // The header bytes are counted in both plays, not just in the first.
    EXPECT_EQ(driver.ConsumedSum(), sound.bytes.size() * 2);
    // Both plays give the same number of samples, so sample i of the first lines up with half + i
    // of the second. The limit is tighter than against the reference because one decoder made both
    // halves.
    const std::size_t half = driver.samples.size() / 2;
    float worst = 0.0f;
    for (std::size_t i = 0; i < half; ++i)
        worst = std::max(worst, std::fabs(driver.samples[i] - driver.samples[half + i]));
    EXPECT_LT(worst, 1e-6f);
}

TEST(Decoder, BytesEndingInsidePageJoinTheNextFeed)
{
    const EncodedSound sound = BuildSound({});
    DecoderDriver driver;
    driver.Send(decoder::kOpStart, sound.chunks[0]);
    driver.TickAndDeliver();
    // The audio pages cut at odd places, not at page starts.
    const std::size_t begin = sound.headerBytes;
    // The first chunk was exactly the header, so feeding goes on from the byte after it.
    std::size_t at = begin;
    std::size_t step = 97;
    while (at < sound.bytes.size()) {
        const std::size_t n = std::min(step, sound.bytes.size() - at);
        driver.Send(decoder::kOpMore, sound.bytes.data() + at, n);
        driver.TickAndDeliver();
        at += n;
        // The sizes run 97, 341, 1073, 269 and so on. The added 50 keeps the step above zero, so
        // the loop always moves forward, and the min above trims the last piece to the bytes left.
        step = step * 3 % 1500 + 50;
    }
    EXPECT_EQ(driver.frames, static_cast<std::uint64_t>(testing::DecodeWithStb(sound.bytes).frames));
    EXPECT_EQ(driver.ConsumedSum(), sound.bytes.size());
}

TEST(Decoder, UnreadableHeadersAnswerWithAFailure)
{
    const EncodedSound sound = BuildSound({});
    DecoderDriver driver;
    driver.Send(decoder::kOpStart, testing::WithBrokenHeader(sound.bytes));
    driver.TickAndDeliver();
    // A bad header gives a single failure reply, with no consumed count or block beside it.
    ASSERT_EQ(driver.ops.size(), 1u);
    EXPECT_EQ(driver.ops[0], decoder::kOpFailed);
    EXPECT_TRUE(driver.decoder->IsSettled());
    // Nothing of the failed stream is decoded later.
    driver.Send(decoder::kOpMore, sound.bytes);
    driver.TickAndDeliver();
    EXPECT_EQ(driver.ops.size(), 1u);
}

TEST(Decoder, FeedWithoutAStreamIsDropped)
{
    const EncodedSound sound = BuildSound({});
    DecoderDriver driver;
    // Neither the stream's start fed as more data nor a later chunk reaches a decoder.
    driver.Send(decoder::kOpMore, sound.chunks[0]);
    driver.Send(decoder::kOpMore, sound.chunks[1]);
    driver.TickAndDeliver();
    // A dropped feed gets no reply at all, not even a failure, yet the decoder still counts as
    // settled.
    EXPECT_TRUE(driver.ops.empty());
    EXPECT_TRUE(driver.decoder->IsSettled());
}

TEST(Decoder, AfterAnAbandonedStreamOnlyTheNewOneArrives)
{
    // The two sounds differ in seed, and the second is set to stereo, so blocks of the first would
    // show up in the totals checked at the end.
    SoundSpec first;
    first.seed = 3;
    SoundSpec second;
    second.seed = 9;
    second.channels = 2;
    const EncodedSound a = BuildSound(first);
    const EncodedSound b = BuildSound(second);
    DecoderDriver driver;
    driver.Send(decoder::kOpStart, a.chunks[0]);
    driver.Send(decoder::kOpMore, a.chunks[1]);
    driver.Send(decoder::kOpMore, a.chunks[2]);
    driver.decoder->Tick(0.004f, 0);  // replies of the old lending are waiting, undelivered
    // The slot goes to a new user, whose stream starts before the old blocks were decoded.
    driver.Send(decoder::kOpMore, a.chunks[3]);
    // From here on, requests and waiting replies that carry the old number must be ignored.
    driver.generation = driver.decoder->NextGeneration();
    // The old number must not be 0, since Send would take that for the current generation; the
    // driver's own lending came before this one.
    driver.Send(decoder::kOpMore, a.chunks[4].data(), a.chunks[4].size(), driver.generation - 1);  // a late request of the old user
    driver.Send(decoder::kOpStart, b.bytes);
    driver.TickAndDeliver();
    EXPECT_EQ(driver.channels, 2u);
    EXPECT_EQ(driver.frames, static_cast<std::uint64_t>(testing::DecodeWithStb(b.bytes).frames));
    // Any reply of the first sound that got through would push this sum above the size of the
    // second.
    EXPECT_EQ(driver.ConsumedSum(), b.bytes.size());
}

TEST(Decoder, EmptyOutputDropsReplies)
{
    const EncodedSound sound = BuildSound({});
    DecoderDriver driver;
    driver.decoder->SetOutput(nullptr);
    driver.Send(decoder::kOpStart, sound.bytes);
    driver.TickAndDeliver();
    EXPECT_TRUE(driver.ops.empty());
}

TEST(MessagePools, ChunkPoolGrowsByDoublingAndKeepsItsStacksInverse)
{
    MessagePool& pool = ChunkMessagePool();
    std::vector<shared_ptr<core::MessageBuffer>> held;
    // Takes the pool's mutex itself, so it is called only where the test does not already hold it.
    auto blocks = [&] {
        std::lock_guard lock(pool.GetMutex());
        return pool.GetBlockCount();
    };
    const std::size_t before = blocks();
    // The growth steps below count from a single block with all its slots free.
    ASSERT_EQ(before, 1u) << "another test left chunk messages in flight";
    for (int i = 0; i < 8; ++i)
        held.push_back(MakeChunkMessage(ByteBuffer(4)));
    EXPECT_EQ(blocks(), 1u);
    // The ninth message finds the eight slots of the first block taken. The new block is as large
    // as the pool so far, which makes 16 slots.
    held.push_back(MakeChunkMessage(ByteBuffer(4)));
    EXPECT_EQ(blocks(), 2u);
    {
        std::lock_guard lock(pool.GetMutex());
        EXPECT_EQ(pool.GetBlock(1).capacity, 8u);
    }
    // Eight more make 17 held, one above the 16 slots, so a third block of 16 brings the pool to
    // 32.
    for (int i = 9; i < 17; ++i)
        held.push_back(MakeChunkMessage(ByteBuffer(4)));
    EXPECT_EQ(blocks(), 3u);
    {
        std::lock_guard lock(pool.GetMutex());
        EXPECT_EQ(pool.GetBlock(2).capacity, 16u);
    }
    // Release in a scrambled order; the permutation and its inverse stay consistent.
    for (std::size_t k = 0; k < held.size(); k += 3)
        held[k].Reset();
    // Testing before the decrement lets the unsigned index reach 0 without wrapping. Entries
    // emptied by the first pass are simply reset again.
    for (std::size_t k = held.size(); k-- > 0;)
        held[k].Reset();
    {
        std::lock_guard lock(pool.GetMutex());
        for (std::size_t b = 0; b < pool.GetBlockCount(); ++b) {
            const auto& block = pool.GetBlock(b);
            EXPECT_EQ(block.live, 0u);
            // If order[0] is 5, position[5] must be 0. This is checked over the whole capacity,
            // not just for slots in use.
            for (std::uint64_t s = 0; s < block.capacity; ++s)
                EXPECT_EQ(block.position[block.order[s]], s);
        }
        // An address in no block is ignored.
        int foreign = 0;
        // Free is called with the pool's mutex held.
        pool.Free(&foreign);
    }
    // Every slot can be taken again without a new block.
    for (int i = 0; i < 32; ++i)
        held.push_back(MakeChunkMessage(ByteBuffer(4)));
    // 8 + 8 + 16 slots hold exactly these 32 messages; one slot lost in the scrambled release
    // would have forced a fourth block.
    EXPECT_EQ(blocks(), 3u);
    held.clear();

    MessagePool& pcm = PcmMessagePool();
    std::lock_guard lock(pcm.GetMutex());
    EXPECT_EQ(pcm.GetBlock(0).capacity, 2048u);
}

TEST(MessagePools, MessageTakesTheSendersBytes)
{
    ByteBuffer bytes(3);
    bytes[1] = 7;
    shared_ptr<core::MessageBuffer> message = MakePcmMessage(std::move(bytes));
    // The buffer is moved into the message, so the sender is left with an empty one and the bytes
    // have one owner.
    EXPECT_TRUE(bytes.IsEmpty());
    ASSERT_EQ(message->Size(), 3u);
    EXPECT_EQ(message->Data()[1], 7);
    EXPECT_EQ(message->GetPosition(), 0u);
}

}  // namespace
}  // namespace kor::audio
