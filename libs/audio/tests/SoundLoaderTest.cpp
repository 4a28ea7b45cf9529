/*
 * Drives sounds from archive groups to playable data, and the instances that play them. A request
 * to SoundDataStore returns a SoundLoader at once, and store updates then move the load on. A
 * whole sound is decoded to float samples by a decoder borrowed from the device, while a streamed
 * one collects its encoded chunks. Loads that become ready enter the cache; failed ones report
 * their key. The tests step this by hand: Frame also delivers the decoder's replies, while a bare
 * store.Update leaves them waiting.
 */
#include "audio/DecoderMessages.h"
#include "audio/SoundDataStore.h"
#include "audio/SoundInstance.h"
#include "audio/Voice.h"
#include "audio/SoundLoader.h"
#include "audio/testing/FakeSoundContent.h"
#include "audio/testing/MixerRig.h"
#include "audio/testing/SoundBuilder.h"
#include "content/kx5/ArchiveDescriptor.h"
#include "content/kx5/Kx5Client.h"
#include "core/workers/MessageBuffer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <memory>
#include <utility>
#include <vector>

namespace kor::audio {
namespace {

using testing::BuildSound;
using testing::FakeSoundContent;
using testing::ContainerSpec;
using testing::EncodedSound;
using testing::MakeContainer;
using testing::MixerRig;

constexpr std::uint32_t kStreamedArchive = 14;
constexpr std::uint32_t kWholeArchive = 4;

class SoundLoaderTest : public ::testing::Test {
protected:
    // The store is given the addresses of the descriptors before their ids are filled in, so the
    // ids have to be set before the first load.
    SoundLoaderTest() : store(rig.output, content, {&streamedArchive, &wholeArchive})
    {
        streamedArchive.id = kStreamedArchive;
        wholeArchive.id = kWholeArchive;
    }

    // One frame: the store's update, then every decoder reply delivered.
    void Frame()
    {
        store.Update(failedKeys);
        // A fatal check in a helper returns from the helper alone; the calling test goes on.
        ASSERT_TRUE(rig.Settle());
    }
    // Frames until the loader is complete or failed (bounded).
    void Finish(const shared_ptr<SoundLoader>& loader)
    {
        // The limit of 400 turns a load that never ends into a failed check in the calling test
        // instead of a hang.
        for (int i = 0; i < 400 && !loader->IsComplete() && !loader->IsFailed(); ++i)
            Frame();
        // A reply that failed the load is collected on the next frame.
        store.Update(failedKeys);
    }
    // What the lent decoder would answer first: frames of silence for a few consumed bytes.
    static void InjectDecoded(SoundLoader& loader, const DecoderSlot& slot, std::uint32_t frames, std::uint8_t channels)
    {
        // Room for the header and 4 bytes per sample. The offsets written below (0, 1, 5, 9, 10
        // and 14) have to match the layout that HandleDecoded reads.
        core::MessageBuffer reply(decoder::kDecodedHeaderSize + std::size_t(frames) * channels * 4);
        std::uint8_t* p = reply.Data();
        p[0] = decoder::kOpDecoded;
        decoder::WriteU32(p + 1, 16);
        decoder::WriteU32(p + 5, frames);
        p[9] = channels;
        decoder::WriteU32(p + 10, 44100);
        // The slot's current generation lets the reply pass as an answer to the present loan of
        // the decoder.
        decoder::WriteU32(p + 14, slot.GetGeneration());
        // Goes straight to the loader, past the device, so the test decides exactly how many
        // frames have arrived.
        loader.HandleDecoded(reply);
    }
    // A whole sound's container whose header states the given frame count (0: the stream's own).
    void SetWhole(std::int32_t id, const EncodedSound& sound, std::uint32_t frames)
    {
        ContainerSpec spec;
        spec.frames = frames;
        spec.rate = sound.rate;
        // Has to agree with the stream, or the load fails.
        spec.channels = sound.channels;
        content.Set(kWholeArchive, std::uint32_t(id), MakeContainer(spec, sound.bytes));
    }
    // A streamed sound: chunk 0 in the header group, chunk i in group firstGroup + i.
    void SetStreamed(std::int32_t id, const EncodedSound& sound, std::uint32_t firstGroup)
    {
        ContainerSpec spec;
        spec.chunkCount = static_cast<std::int32_t>(sound.chunks.size());
        // The table has an entry for chunk 0 as well, but no content is stored in that group,
        // because its bytes follow the header.
        for (std::size_t i = 0; i < sound.chunks.size(); ++i)
            spec.chunkGroups.push_back(firstGroup + std::uint32_t(i));
        content.Set(kStreamedArchive, std::uint32_t(id), MakeContainer(spec, sound.chunks[0]));
        for (std::size_t i = 1; i < sound.chunks.size(); ++i)
            content.Set(kStreamedArchive, firstGroup + std::uint32_t(i), sound.chunks[i]);
    }

    // The order of these members matters: the store refers to the ones above it and, being
    // declared after them, is destroyed before them.
    MixerRig rig;
    FakeSoundContent content;
    config::ArchiveDescriptor streamedArchive;
    config::ArchiveDescriptor wholeArchive;
    SoundDataStore store;
    std::vector<std::uint64_t> failedKeys;
};

TEST_F(SoundLoaderTest, WholeSoundBecomesPlayableEarlyAndEndsHoldingTheStatedFrames)
{
    testing::SoundSpec spec;
    spec.seconds = 1.0f;
    const EncodedSound sound = BuildSound(spec);
    const testing::FloatDecode reference = testing::DecodeWithStbFloat(sound.bytes);
    const auto streamFrames = static_cast<std::uint32_t>(reference.Frames());
    // Enough frames to keep the moment a sound becomes playable well apart from the end of its
    // decode.
    ASSERT_GT(streamFrames, kPlayableFrames * 2);

    struct Case {
        const char* name;
        std::uint32_t headerFrames;
    };
    for (const Case& c : {Case{"as stated", streamFrames}, Case{"header longer: silent tail", streamFrames + 3000},
                          Case{"header shorter: excess dropped", streamFrames - 3000}}) {
        SCOPED_TRACE(c.name);
        // The frame count doubles as the id. With one shared id, the cache would answer the second
        // case with the first one's data.
        const std::int32_t id = static_cast<std::int32_t>(c.headerFrames);
        SetWhole(id, sound, c.headerFrames);
        auto loader = store.GetSoundData(id, false);
        // The request alone loads nothing; the work is done in store updates.
        EXPECT_FALSE(loader->IsReady());
        EXPECT_FALSE(loader->GetSource());
        Finish(loader);
        ASSERT_TRUE(loader->IsComplete()) << loader->GetError();
        EXPECT_EQ(&loader->GetFormat(), &kFormatFloat);
        // A whole sound ends up in a single buffer.
        const SampleBuffer& pcm = *loader->GetSource()->front();
        ASSERT_EQ(pcm.Available(0), c.headerFrames);
        // The frames that both lengths share are compared with a separate decoder. With a longer
        // header the remaining 3000 have to be zeros; with a shorter one the last 3000 of the
        // reference are left out.
        const std::uint32_t common = std::min(streamFrames, c.headerFrames);
        double worst = 0;
        for (std::uint32_t i = 0; i < common; ++i)
            worst = std::max(worst, double(std::fabs(pcm.ReadSample(0, i, false) - reference.samples[i])));
        EXPECT_LT(worst, 1e-5);
        for (std::uint32_t i = common; i < c.headerFrames; ++i)
            ASSERT_EQ(pcm.ReadSample(0, i, false), 0.0f) << i;
        // Mono floats take 4 bytes a frame, counted from the stated length and not from what the
        // stream held.
        EXPECT_EQ(loader->ByteSize(), std::uint64_t(c.headerFrames) * 4);
        // Ready loads live in the cache; a later request finds the same data there.
        EXPECT_EQ(store.GetSoundData(id, false).Get(), loader.Get());
        EXPECT_EQ(rig.device->DecodersInUse(), 0);
    }
    EXPECT_EQ(store.PendingCount(), 0u);
    EXPECT_TRUE(failedKeys.empty());
}

TEST_F(SoundLoaderTest, WholeSoundIsPlayableBeforeItsDecodeEnds)
{
    const EncodedSound sound = BuildSound({});
    // States two seconds for a shorter stream, so the few frames injected below cannot complete
    // the load.
    SetWhole(5, sound, 88200);
    auto loader = store.GetSoundData(5, false);
    // A bare update lends the decoder without delivering its replies, so the injected ones arrive
    // first.
    store.Update(failedKeys);
    ASSERT_EQ(loader->GetState(), SoundLoader::kDecoding);
    // Exactly kPlayableFrames is not enough. The limit has to be passed, which the single extra
    // frame below does.
    InjectDecoded(*loader, rig.device->GetDecoder(0), kPlayableFrames, 1);
    store.Update(failedKeys);
    EXPECT_FALSE(loader->IsReady());
    InjectDecoded(*loader, rig.device->GetDecoder(0), 1, 1);
    store.Update(failedKeys);
    EXPECT_TRUE(loader->IsReady());
    EXPECT_FALSE(loader->IsComplete());
    EXPECT_EQ(store.CachedCount(), 1u);
    // The real replies now follow the injected silence, and the length still ends at the stated
    // 88200.
    Finish(loader);
    EXPECT_TRUE(loader->IsComplete());
    EXPECT_EQ(loader->GetSource()->front()->Available(0), 88200u);
}

TEST_F(SoundLoaderTest, BadContainersAndMissingGroupsFailTheLoad)
{
    const EncodedSound mono = BuildSound({});
    const std::vector<std::uint8_t>& data = mono.bytes;
    // Builds an ordinary container and lets edit spoil it, so that a refusal can be put down to
    // the edit. The count of 1000 is needed because 0 frames are refused too.
    auto with = [&](auto edit) {
        ContainerSpec spec;
        spec.frames = 1000;
        spec.rate = mono.rate;
        edit(spec);
        return MakeContainer(spec, data);
    };
    struct Case {
        const char* name;
        bool streamed;
        std::vector<std::uint8_t> bytes;  // empty: the content store answers Failed
        SoundLoader::State state;
    };
    std::vector<std::uint8_t> truncatedTable = with([](ContainerSpec& s) { s.chunkCount = 3; });
    // Three chunks are announced, but the bytes stop at 24 + 8 * 2 = 40, inside the table.
    truncatedTable.resize(24 + 8 * 2);
    // A group that cannot be had ends in kMissing, and bytes that cannot be used end in kBad. The
    // count 0xfffffff0 would take nearly 16 GiB at 4 bytes a frame, so it must be refused before a
    // buffer is made for it. A header with two channels is not wrong by itself; the mismatch shows
    // only against the mono stream.
    const Case cases[] = {
        {"whole: bad magic", false, with([](ContainerSpec& s) { s.magic[3] = 'B'; }), SoundLoader::kBad},
        {"streamed: bad magic", true, with([](ContainerSpec& s) { s.magic[0] = 0; }), SoundLoader::kBad},
        {"whole: group failed", false, {}, SoundLoader::kMissing},
        {"streamed: group failed", true, {}, SoundLoader::kMissing},
        {"whole: no chunks", false, with([](ContainerSpec& s) { s.chunkCount = 0; }), SoundLoader::kBad},
        {"streamed: no chunks", true, with([](ContainerSpec& s) { s.chunkCount = 0; }), SoundLoader::kBad},
        {"whole: negative chunk count", false,
         with([](ContainerSpec& s) { s.chunkCount = -1; s.chunkGroups = {0}; }), SoundLoader::kBad},
        {"streamed: chunk table past the end", true, truncatedTable, SoundLoader::kBad},
        {"whole: chunk table past the end", false, truncatedTable, SoundLoader::kBad},
        {"whole: three channels", false, with([](ContainerSpec& s) { s.channels = 3; }), SoundLoader::kBad},
        {"whole: rate 0", false, with([](ContainerSpec& s) { s.rate = 0; }), SoundLoader::kBad},
        {"whole: no frames", false, with([](ContainerSpec& s) { s.frames = 0; }), SoundLoader::kBad},
        {"whole: over ten minutes", false, with([](ContainerSpec& s) { s.frames = 0xfffffff0u; }), SoundLoader::kBad},
        {"whole: shorter than a header", false, {'K', 'O', 'R', 'A', 0}, SoundLoader::kBad},
        {"whole: stream has other channels", false, with([](ContainerSpec& s) { s.channels = 2; }),
         SoundLoader::kBad},
        {"whole: stream unreadable", false,
         MakeContainer([&] { ContainerSpec s; s.frames = 1000; s.rate = mono.rate; return s; }(),
                       testing::WithBrokenHeader(data)),
         SoundLoader::kBad},
    };
    std::int32_t id = 100;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new id for each case, so that none meets a load left by another.
        ++id;
        const std::uint32_t archive = c.streamed ? kStreamedArchive : kWholeArchive;
        if (!c.bytes.empty())
            content.Set(archive, std::uint32_t(id), c.bytes);
        failedKeys.clear();
        auto loader = store.GetSoundData(id, c.streamed);
        Finish(loader);
        EXPECT_EQ(loader->GetState(), c.state) << loader->GetError();
        EXPECT_TRUE(loader->IsFailed());
        EXPECT_FALSE(loader->GetError().empty());
        EXPECT_FALSE(loader->GetSource());
        // One key per failure, even though Finish updates the store once more after the load has
        // failed.
        ASSERT_EQ(failedKeys.size(), 1u);
        EXPECT_EQ(failedKeys[0], SoundLoader::MakeKey(id, c.streamed));
        EXPECT_EQ(store.PendingCount(), 0u);
        EXPECT_EQ(rig.device->DecodersInUse(), 0);
    }
    // None of the failed loads entered the cache.
    EXPECT_EQ(store.CachedCount(), 0u);
}

TEST_F(SoundLoaderTest, StreamedSoundFetchesOneGroupPerFrameAndIsPlayableAfterThreeChunks)
{
    testing::SoundSpec spec;
    spec.seconds = 1.0f;
    spec.packetsPerPage = 2;
    const EncodedSound sound = BuildSound(spec);
    // With fewer chunks, becoming ready after three and being complete would lie too close
    // together to tell apart.
    ASSERT_GE(sound.chunks.size(), 5u);
    SetStreamed(7, sound, 500);
    auto loader = store.GetSoundData(7, true);
    // Frame 1 brings the header group with chunk 0, and each later frame one more chunk. The load
    // is therefore ready from frame 3 and complete at the frame that equals the chunk count.
    for (std::size_t frame = 1; frame <= sound.chunks.size(); ++frame) {
        Frame();
        EXPECT_EQ(loader->IsReady(), frame >= 3) << frame;
        EXPECT_EQ(loader->IsComplete(), frame == sound.chunks.size()) << frame;
        if (frame == 3) {
            // Charged for all its chunks as it enters the cache.
            EXPECT_EQ(store.CachedCount(), 1u);
            EXPECT_GE(loader->ByteSize(), std::uint64_t(sound.chunks.size()) * 3);
        }
    }
    // Starts at 1 because chunk 0 came with the header. One ask each shows that no group was
    // fetched twice.
    for (std::uint32_t i = 1; i < sound.chunks.size(); ++i)
        EXPECT_EQ(content.Asks(kStreamedArchive, 500 + i), 1) << i;
    const shared_ptr<SoundBuffers> source = loader->GetSource();
    ASSERT_EQ(source->size(), sound.chunks.size());
    for (std::size_t i = 0; i < sound.chunks.size(); ++i) {
        // Streamed data stays encoded: each buffer holds the chunk's own bytes.
        const SampleBuffer& chunk = *(*source)[i];
        ASSERT_EQ(chunk.ByteCount(), sound.chunks[i].size());
        EXPECT_TRUE(std::equal(sound.chunks[i].begin(), sound.chunks[i].end(), chunk.Bytes())) << i;
    }
    std::uint64_t bytes = 0;
    for (const auto& chunk : sound.chunks)
        bytes += chunk.size();
    // Once complete, the load is charged the exact sum of its encoded chunks.
    EXPECT_EQ(loader->ByteSize(), bytes);

    // Streams of one or two chunks are ready only once whole.
    for (std::size_t chunks : {std::size_t(1), std::size_t(2)}) {
        // One chunk is ready after frame 1. Two are not ready after frame 1 but are after frame 2,
        // since waiting for a third would never end.
        EncodedSound shortSound = sound;
        shortSound.chunks.resize(chunks);
        const auto id = static_cast<std::int32_t>(20 + chunks);
        SetStreamed(id, shortSound, 600);
        auto small = store.GetSoundData(id, true);
        for (std::size_t frame = 1; frame < chunks; ++frame) {
            Frame();
            EXPECT_FALSE(small->IsReady());
        }
        Frame();
        EXPECT_TRUE(small->IsReady());
        EXPECT_EQ(small->GetState(), SoundLoader::kReady);
    }
}

TEST_F(SoundLoaderTest, OneLoadPerKeyAndPendingGroupsAreAskedAgain)
{
    const EncodedSound sound = BuildSound({});
    SetWhole(9, sound, 0);
    // The same id in both archives, to show that the kind of sound is part of the key.
    SetStreamed(9, sound, 900);
    content.SetAnswer(kWholeArchive, 9, FakeSoundContent::Answer::Pending);
    auto whole = store.GetSoundData(9, false);
    EXPECT_EQ(store.GetSoundData(9, false).Get(), whole.Get());
    auto streamed = store.GetSoundData(9, true);
    EXPECT_NE(streamed.Get(), whole.Get());
    EXPECT_NE(whole->GetKey(), streamed->GetKey());
    EXPECT_EQ(store.PendingCount(), 2u);
    // Two frames make two asks: a pending group is asked for once per update, and the load stays
    // in kFetching meanwhile.
    Frame();
    Frame();
    EXPECT_EQ(whole->GetState(), SoundLoader::kFetching);
    EXPECT_EQ(content.Asks(kWholeArchive, 9), 2);
    content.SetAnswer(kWholeArchive, 9, FakeSoundContent::Answer::Ready);
    // Header frame count 0 is refused even once the group arrives.
    Frame();
    EXPECT_TRUE(whole->IsFailed());
}

TEST_F(SoundLoaderTest, EveryDecoderBusyMakesAWholeSoundWait)
{
    const EncodedSound sound = BuildSound({});
    SetWhole(3, sound, 22050);
    std::vector<DecoderSlot*> held;
    // Takes decoders until the device has none left and answers null.
    while (DecoderSlot* slot = rig.device->AcquireDecoder())
        held.push_back(slot);
    auto loader = store.GetSoundData(3, false);
    // The group is available from the start, so it is the lack of a decoder that keeps the load in
    // kFetching. The load does not fail; it goes on once a decoder is given back.
    Frame();
    Frame();
    EXPECT_EQ(loader->GetState(), SoundLoader::kFetching);
    for (DecoderSlot* slot : held)
        rig.device->ReleaseDecoder(slot);
    Finish(loader);
    EXPECT_TRUE(loader->IsComplete());
}

TEST_F(SoundLoaderTest, DeviceLossWhileDecodingFailsTheLoadSoTheNextRequestLoadsAgain)
{
    testing::SoundSpec spec;
    spec.seconds = 2.0f;
    const EncodedSound sound = BuildSound(spec);
    SetWhole(11, sound, 88200);
    // Covers both places where an unfinished load can be: still pending, or already in the cache
    // because enough of it is decoded to play.
    for (bool cached : {false, true}) {
        SCOPED_TRACE(cached ? "ready, in the cache" : "pending");
        auto loader = store.GetSoundData(11, false);
        // No reply is delivered, so the decoder is still lent out when the device is lost.
        store.Update(failedKeys);
        if (cached) {
            InjectDecoded(*loader, rig.device->GetDecoder(0), kPlayableFrames + 1, 1);
            store.Update(failedKeys);
            ASSERT_TRUE(loader->IsReady());
            ASSERT_FALSE(loader->IsComplete());
            ASSERT_EQ(store.CachedCount(), 1u);
        }
        ASSERT_EQ(rig.device->DecodersInUse(), 1);
        failedKeys.clear();
        rig.device->SetState(DeviceState::Lost);
        store.Update(failedKeys);
        // Being abandoned counts as a failure: the decoder goes back, the key is reported once,
        // and the store forgets the load wherever it was.
        EXPECT_EQ(loader->GetState(), SoundLoader::kAbandoned);
        EXPECT_TRUE(loader->IsFailed());
        EXPECT_EQ(rig.device->DecodersInUse(), 0);
        ASSERT_EQ(failedKeys.size(), 1u);
        EXPECT_EQ(store.PendingCount(), 0u);
        EXPECT_EQ(store.CachedCount(), 0u);

        rig.device->SetState(DeviceState::Running);
        auto again = store.GetSoundData(11, false);
        // The old loader is still held here, so its address cannot have been reused and a
        // different pointer means a new load.
        EXPECT_NE(again.Get(), loader.Get());
        Finish(again);
        EXPECT_TRUE(again->IsComplete());
        // Both handles go before the trim, so that it can empty the cache and the next round has
        // to load again.
        again.Reset();
        loader.Reset();
        store.Trim(0);
        ASSERT_EQ(store.CachedCount(), 0u);
    }
}

TEST(SoundDataStore, DataHeldBeyondTheStoreNoLongerReachesTheOutput)
{
    testing::SoundSpec spec;
    spec.seconds = 2.0f;
    const EncodedSound sound = BuildSound(spec);
    FakeSoundContent content;
    ContainerSpec header;
    header.frames = 88200;
    content.Set(kWholeArchive, 1, MakeContainer(header, sound.bytes));
    config::ArchiveDescriptor streamed, whole;
    whole.id = kWholeArchive;
    shared_ptr<SoundLoader> held;
    // On the heap, so that the test can destroy the output while held still lives.
    auto rig = std::make_unique<MixerRig>();
    {
        SoundDataStore store(rig->output, content, {&streamed, &whole});
        held = store.GetSoundData(1, false);
        std::vector<std::uint64_t> failed;
        // One update without replies leaves a decoder lent to the load when the store goes.
        store.Update(failed);
        ASSERT_EQ(rig->device->DecodersInUse(), 1);
    }
    // The store's end gives the decoder back while the output still exists, and marks the load as
    // failed for whoever still holds it.
    EXPECT_EQ(rig->device->DecodersInUse(), 0);
    EXPECT_TRUE(held->IsFailed());
    rig.reset();
    held.Reset();  // would return its decoder through the gone output
}

TEST_F(SoundLoaderTest, CacheDropsDataUnusedForItsAgeUnlessHeld)
{
    const EncodedSound sound = BuildSound({});
    SetWhole(12, sound, 22050);
    auto loader = store.GetSoundData(12, false);
    Finish(loader);
    ASSERT_EQ(store.CachedCount(), 1u);
    EXPECT_EQ(store.CachedBytes(), 22050 * 4);
    // Held by an instance: kept however old.
    for (std::uint64_t i = 0; i < SoundDataStore::kMaxIdleTicks + 10; ++i)
        store.Trim();
    EXPECT_EQ(store.CachedCount(), 1u);
    // A plain pointer, kept to compare addresses; unlike the handle, it does not hold the data in
    // the cache.
    const SoundLoader* first = loader.Get();
    loader.Reset();
    // A use refreshes it; then it goes after the full age.
    EXPECT_EQ(store.GetSoundData(12, false).Get(), first);
    // Each Trim counts as one idle tick. One short of the limit keeps the data, and the next drops
    // it.
    for (std::uint64_t i = 0; i + 1 < SoundDataStore::kMaxIdleTicks; ++i)
        store.Trim();
    EXPECT_EQ(store.CachedCount(), 1u);
    store.Trim();
    EXPECT_EQ(store.CachedCount(), 0u);
    EXPECT_EQ(store.CachedBytes(), 0);
    auto fresh = store.GetSoundData(12, false);
    // The data is gone, so the request has started a new load.
    EXPECT_EQ(store.PendingCount(), 1u);
}

// Instances over loaded data on the capture device.
class SoundInstanceTest : public SoundLoaderTest {
protected:
    // Loads a whole half-second mono sound under id and returns its data.
    shared_ptr<SoundLoader> Loaded(std::int32_t id)
    {
        const EncodedSound sound = BuildSound({});
        SetWhole(id, sound, 22050);
        auto data = store.GetSoundData(id, false);
        Finish(data);
        return data;
    }
};

TEST_F(SoundInstanceTest, StartAskedBeforeTheDataWalksToPlayingAndEndsWithItsVoice)
{
    const EncodedSound sound = BuildSound({});
    SetWhole(30, sound, 22050);
    SoundInstance instance(store.GetSoundData(30, false), 1);
    // There is no data yet, so Resume only records that a start is wanted.
    instance.Resume();
    EXPECT_TRUE(instance.IsStartRequested());
    EXPECT_EQ(instance.GetState(), SoundInstance::kWaiting);
    std::vector<SoundInstance::State> seen{instance.GetState()};
    // Relies on the states that come before playing being numbered below kPlaying.
    for (int i = 0; i < 400 && instance.GetState() < SoundInstance::kPlaying; ++i) {
        // The store goes first and the instance second, so data that gets ready in this frame is
        // also used in it.
        Frame();
        instance.Update(0.02f, rig.output);
        if (seen.back() != instance.GetState())
            seen.push_back(instance.GetState());
    }
    // Ready and started in the frame its voice is claimed.
    EXPECT_EQ(seen, (std::vector<SoundInstance::State>{SoundInstance::kWaiting, SoundInstance::kPlaying}));
    ASSERT_NE(instance.GetVoice(), nullptr);
    EXPECT_EQ(instance.GetVoice()->GetState(), VoiceState::Playing);
    const std::vector<std::int16_t> out = rig.RenderAll();
    EXPECT_TRUE(std::any_of(out.begin(), out.end(), [](std::int16_t s) { return s != 0; }));
    // The voice has run out while rendering, but the instance learns of it only in its next
    // update.
    instance.Update(0.02f, rig.output);
    EXPECT_EQ(instance.GetState(), SoundInstance::kEnded);
    instance.ReleaseVoice();
    EXPECT_EQ(instance.GetVoice(), nullptr);
}

TEST_F(SoundInstanceTest, FadesAndTheStopRule)
{
    auto data = Loaded(31);
    SoundInstance instance(data, 1);
    instance.Resume();
    // No time passes, yet the instance claims its voice and starts.
    instance.Update(0.0f, rig.output);
    ASSERT_EQ(instance.GetState(), SoundInstance::kPlaying);

    instance.FadeTo(0.5f, 0.0f);
    EXPECT_FLOAT_EQ(instance.GetFadeValue(), 0.5f);
    instance.FadeTo(1.5f, 0.0f);
    EXPECT_FLOAT_EQ(instance.GetFadeValue(), 1.0f);
    instance.FadeTo(0.5f, 0.0f);
    // From 0.5 to 1.5 over 2 s the value gains 0.5 a second, so 50 frames of 0.02 s bring it to
    // 1.0. With the target cut to 1 beforehand it would have reached only 0.75.
    instance.FadeTo(1.5f, 2.0f);  // unclamped target
    for (int i = 0; i < 50; ++i)
        instance.Update(0.02f, rig.output);
    EXPECT_NEAR(instance.GetFadeValue(), 1.0f, 1e-4);
    // Ends the unfinished fade, so that the fade-out starts from a known 1.
    instance.FadeTo(1.0f, 0.0f);

    // 0.15 s at 20 ms frames: still fading after 7 frames, stopped after the 8th or 9th.
    instance.FadeOut(0.15f);
    EXPECT_EQ(instance.GetState(), SoundInstance::kFadingOut);
    for (int i = 0; i < 7; ++i)
        instance.Update(0.02f, rig.output);
    EXPECT_EQ(instance.GetState(), SoundInstance::kFadingOut);
    instance.FadeOut(1.2f);  // the running fade goes on
    // Had the 1.2 s fade replaced the first one, two more frames would not have ended it.
    for (int i = 0; i < 2; ++i)
        instance.Update(0.02f, rig.output);
    EXPECT_EQ(instance.GetState(), SoundInstance::kStopped);

    SoundInstance second(data, 1);
    second.Resume();
    second.Update(0.0f, rig.output);
    second.FadeOut(0.15f);
    // Length 0 is different from a longer second fade: it cuts the running one short and stops at
    // once.
    second.FadeOut(0.0f);
    EXPECT_EQ(second.GetState(), SoundInstance::kStopped);
    // The voices come from the rig's mixer, so they are given back before the instances go.
    instance.ReleaseVoice();
    second.ReleaseVoice();
}

TEST_F(SoundInstanceTest, DelayAndPauseHoldTheVoiceReadyAndNoFreeVoiceEndsTheInstance)
{
    auto data = Loaded(32);
    SoundInstance delayed(data, 1);
    // The delay holds back the start but not the claim: the voice is already taken and made ready.
    delayed.startDelay = 25;
    delayed.Resume();
    delayed.Update(0.02f, rig.output);
    EXPECT_EQ(delayed.GetState(), SoundInstance::kReady);
    ASSERT_NE(delayed.GetVoice(), nullptr);
    EXPECT_EQ(delayed.GetVoice()->GetState(), VoiceState::Ready);
    delayed.startDelay = 0;
    // Resume starts a ready voice by itself, with no update in between.
    delayed.Resume();
    EXPECT_EQ(delayed.GetState(), SoundInstance::kPlaying);

    SoundInstance held(data, 1);
    held.paused = true;
    held.Resume();
    held.Update(0.02f, rig.output);
    EXPECT_EQ(held.GetState(), SoundInstance::kReady);
    held.paused = false;
    held.Resume();
    EXPECT_EQ(held.GetState(), SoundInstance::kPlaying);

    // Drains the mixer; delayed and held keep the voices they already have.
    std::vector<Voice*> taken;
    while (Voice* voice = rig.GetMixer().ClaimVoice(1))
        taken.push_back(voice);
    SoundInstance late(data, 1);
    late.Resume();
    late.Update(0.02f, rig.output);
    // An instance that finds no voice ends at once, unlike a load without a decoder, which waits.
    EXPECT_EQ(late.GetState(), SoundInstance::kEnded);
    EXPECT_EQ(late.GetVoice(), nullptr);
    for (Voice* voice : taken)
        voice->Release();
    delayed.ReleaseVoice();
    held.ReleaseVoice();
}

}  // namespace
}  // namespace kor::audio
