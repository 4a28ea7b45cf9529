/*
 * Checks the audio device, the output's group tree and a single decoder slot on worker managers
 * local to each test. Decoder workers really are started, while the mixer gets no thread and moves
 * only when a test ticks or refreshes it. Each manager is declared before the devices and slots
 * that use it, so it outlives them, and is told to stop all workers at the end of the test.
 * Replies from a worker reach their output only when the test dispatches them.
 */
#include "audio/AudioDevice.h"
#include "audio/AudioOutput.h"
#include "audio/DecoderMessages.h"
#include "audio/Mixer.h"
#include "audio/testing/SoundBuilder.h"
#include "core/testing/WaitFor.h"
#include "core/workers/WorkerManager.h"

#include <gtest/gtest.h>

#include <atomic>
#include <vector>

namespace kor::audio {
namespace {

// Keeps a plain pointer to the manager, so the manager must outlive any device made from the
// result.
AudioThreads TestThreads(core::WorkerManager& manager)
{
    AudioThreads threads;
    threads.manager = &manager;
    threads.startMixerThread = false;
    return threads;
}

TEST(AudioDevice, NewDeviceIsIdleWithSixStartedDecoders)
{
    core::WorkerManager manager;
    {
        AudioDevice device(TestThreads(manager));
        EXPECT_EQ(device.GetState(), DeviceState::Idle);
        EXPECT_EQ(device.GetMixer(), nullptr);
        // Only the decoders have workers at this point; the mixer does not exist until the device
        // is opened.
        EXPECT_EQ(manager.GetWorkerCount(), 6u);
        for (std::uint32_t i = 0; i < AudioDevice::kDecoderCount; ++i) {
            ASSERT_TRUE(device.GetDecoder(i).HasWorker());
            EXPECT_EQ(device.GetDecoder(i).GetWorker()->GetName(), "VorbisWorker");
            EXPECT_TRUE(device.GetDecoder(i).GetWorker()->IsStarted());
            // Compares addresses: each slot must refer to the one shared format object, not to an
            // equal copy.
            EXPECT_EQ(&device.GetDecoder(i).GetFormat(), &kFormatEncoded);
        }
        EXPECT_EQ(device.GetConfig().voiceLimit, 56u);
        EXPECT_EQ(device.GetConfig().periodFrames, 1024u);
    }
    manager.StopAll();
}

TEST(AudioDevice, LendsTheLowestFreeDecoder)
{
    core::WorkerManager manager;
    AudioDevice device(TestThreads(manager));
    std::vector<DecoderSlot*> lent;
    for (std::uint32_t i = 0; i < AudioDevice::kDecoderCount; ++i) {
        lent.push_back(device.AcquireDecoder());
        EXPECT_EQ(lent.back(), &device.GetDecoder(i));
    }
    // With all six lent, the answer is null rather than a slot taken from another user.
    EXPECT_EQ(device.AcquireDecoder(), nullptr);
    EXPECT_EQ(device.DecodersInUse(), 6);
    device.ReleaseDecoder(lent[2]);
    EXPECT_EQ(device.DecodersInUse(), 5);
    // A second return of the same slot changes nothing.
    device.ReleaseDecoder(lent[2]);
    EXPECT_EQ(device.DecodersInUse(), 5);
    // Slot 2 is the only free one, so the next acquire has to return it. Its generation must
    // change, so that requests left over from the previous user can be told from new ones.
    const std::uint32_t before = device.GetDecoder(2).GetGeneration();
    EXPECT_EQ(device.AcquireDecoder(), lent[2]);
    EXPECT_NE(device.GetDecoder(2).GetGeneration(), before);
    manager.StopAll();
}

TEST(AudioDevice, BaseInitMakesTheMixerButNeverRunsAndStopDeletesIt)
{
    core::WorkerManager manager;
    AudioOutput output;
    auto device = MakeShared<AudioDevice>(TestThreads(manager));
    // Null callbacks are accepted when opening; the groups then simply get no volume callback.
    EXPECT_TRUE(output.OpenDevice(device, AudioConfig{}, nullptr));
    ASSERT_NE(device->GetMixer(), nullptr);
    EXPECT_EQ(device->GetState(), DeviceState::Idle);
    EXPECT_EQ(device->GetMixer()->GetMaster()->GetBuffer()->Capacity(), 4096u);
    // A tick of a device that is not running mixes nothing.
    device->GetMixer()->GetWorker()->Tick(2.0f, 0);
    // The tick passes 2.0, more than the timer holds, so a running mixer would be expected to
    // change it.
    EXPECT_EQ(device->GetMixer()->GetRankTimer(), 1.0f);
    // Another device in its place: the previous one is stopped, its mixer and worker gone.
    auto next = MakeShared<AudioDevice>(TestThreads(manager));
    EXPECT_TRUE(output.OpenDevice(next, AudioConfig{}, nullptr));
    EXPECT_EQ(device->GetState(), DeviceState::Stopped);
    EXPECT_EQ(device->GetMixer(), nullptr);
    EXPECT_EQ(output.GetDevice(), next.Get());
    // The device is stopped directly while the output still holds it, so group lookups must cope
    // with a missing mixer, and Close with a device already stopped.
    next->Stop();
    EXPECT_EQ(next->GetState(), DeviceState::Stopped);
    EXPECT_EQ(next->GetMixer(), nullptr);
    EXPECT_FLOAT_EQ(output.GetGroupVolume(0), 0.0f);
    output.Close();
    EXPECT_FLOAT_EQ(output.GetGroupVolume(0), 0.0f);
    manager.StopAll();
}

TEST(AudioOutput, CreatesTheStandardGroupTreeOnce)
{
    core::WorkerManager manager;
    AudioOutput output;
    // Fails while no device is open.
    EXPECT_FALSE(output.CreateGroups(nullptr));
    float values[5] = {0.1f, 0.2f, 0.3f, 0.4f, 0.5f};
    VolumeCallback callbacks[5];
    // Each callback reads values by reference and its index by copy, so a later write to values[0]
    // is seen by the first callback.
    for (int i = 0; i < 5; ++i)
        callbacks[i] = [&values, i] { return values[i]; };
    auto device = MakeShared<AudioDevice>(TestThreads(manager));
    ASSERT_TRUE(output.OpenDevice(device, AudioConfig{}, callbacks));
    Mixer& mixer = *device->GetMixer();

    struct Expected {
        std::int32_t id;
        std::int32_t parent;
        float weight;
        // Because 0 marks a missing callback, the values used for real ones must all be above 0.
        float callbackValue;  // 0 for none
    };
    // Rows follow the order of creation, in which a parent comes before its children: 13 stands
    // ahead of 15 and 14. The five callbacks go to groups 1 to 5, so values[0] belongs to group 1.
    const Expected table[] = {{0, -1, 1.0f, 0},   {1, 0, 0.2f, 0.1f},  {2, 0, 1.0f, 0.2f}, {3, 0, 1.0f, 0.3f},
                              {4, 0, 0.8f, 0.4f}, {5, 0, 1.0f, 0.5f},  {6, 1, 1.0f, 0},    {10, 1, 1.0f, 0},
                              {9, 1, 1.0f, 0},    {11, 1, 1.0f, 0},    {12, 1, 1.0f, 0},   {7, 2, 1.0f, 0},
                              {13, 4, 1.0f, 0},   {15, 13, 1.0f, 0},   {14, 13, 1.0f, 0},  {8, 5, 1.0f, 0}};
    auto check = [&] {
        // Guards the indexing below; a failed ASSERT leaves only the lambda, not the test.
        ASSERT_EQ(mixer.GetGroupCount(), std::size(table));
        for (std::size_t i = 0; i < std::size(table); ++i) {
            SCOPED_TRACE(table[i].id);
            const shared_ptr<MixerGroup> group = mixer.GetGroupAt(i);
            EXPECT_EQ(group->GetId(), table[i].id);
            EXPECT_EQ(group->GetParent() ? group->GetParent()->GetId() : -1, table[i].parent);
            EXPECT_FLOAT_EQ(group->GetWeight(), table[i].weight);
            EXPECT_EQ(group->GetRate(), 44100u);
            if (table[i].callbackValue > 0) {
                ASSERT_TRUE(group->GetVolumeCallback());
                EXPECT_FLOAT_EQ(group->GetVolumeCallback()(), table[i].callbackValue);
            } else {
                EXPECT_FALSE(group->GetVolumeCallback());
            }
        }
    };
    check();
    // Held to show that a second call keeps the same group objects instead of making equal new
    // ones.
    const shared_ptr<MixerGroup> first = mixer.GetGroupAt(3);
    VolumeCallback others[5];
    for (auto& c : others)
        c = [] { return 0.9f; };
    // Succeeds although nothing is added. The second check still expects 0.1 to 0.5, so the
    // callbacks returning 0.9 must not replace the first set.
    EXPECT_TRUE(output.CreateGroups(others));
    check();
    EXPECT_EQ(mixer.GetGroupAt(3), first);

    // Lookups: the group volume through its parent; unknown ids; an unknown parent.
    mixer.GetMaster()->SetVolume(0.5f);
    mixer.FindGroup(1)->SetVolume(0.5f);
    // Master 0.5 times group 1's 0.5 gives 0.25; the weight of group 1, 0.2, plays no part.
    EXPECT_FLOAT_EQ(output.GetGroupVolume(6), 0.25f);
    EXPECT_FLOAT_EQ(output.GetGroupVolume(0), 0.5f);
    EXPECT_FLOAT_EQ(output.GetGroupVolume(77), 0.0f);
    // A callback above 1.0 caps its children at 1.0 once the worker refreshes the volumes.
    mixer.GetMaster()->SetVolume(1.0f);
    values[0] = 1.5f;
    mixer.RefreshGroupVolumes();
    // The group itself keeps the raw 1.5; only the volume looked up through the output is capped.
    EXPECT_FLOAT_EQ(mixer.FindGroup(1)->GetVolume(), 1.5f);
    EXPECT_FLOAT_EQ(output.GetGroupVolume(6), 1.0f);
    EXPECT_FLOAT_EQ(output.GetGroupVolume(1), 1.0f);
    // No group has id 99, so the new group is added without a parent and its own 0.7 is the whole
    // result.
    mixer.AddGroup(40, 44100, 1.0f, 99, nullptr);
    mixer.FindGroup(40)->SetVolume(0.7f);
    EXPECT_FALSE(mixer.FindGroup(40)->GetParent());
    EXPECT_FLOAT_EQ(output.GetGroupVolume(40), 0.7f);
    output.Close();
    manager.StopAll();
}

TEST(DecoderSlot, PostsNothingWithoutBytesAndDeliversThroughTheManager)
{
    core::WorkerManager manager;
    DecoderSlot slot;
    ASSERT_TRUE(slot.StartWorker(manager, nullptr));
    const testing::EncodedSound sound = testing::BuildSound({});
    slot.BeginLending();
    std::atomic<int> replies{0};
    // A plain integer is enough because the output runs inside DispatchReplies, on the thread that
    // reads the sum.
    std::uint64_t consumed = 0;
    slot.SetOutput([&](core::MessageBuffer& m) {
        ++replies;
        consumed += decoder::ParseReply(m.Data(), m.Size()).consumed;
    });
    // The arguments are data, offset and size. Neither a zero size nor null data with a size of
    // 100 may post a request.
    slot.Start(sound.bytes.data(), 0, 0);
    slot.Start(nullptr, 0, 100);
    slot.Feed(sound.bytes.data(), 0, 0);
    EXPECT_EQ(slot.GetWorker()->GetQueuedCount(), 0u);
    // An empty queue alone could mean that the worker had already taken a request, so it must be
    // settled too.
    EXPECT_TRUE(slot.GetWorker()->IsSettled());
    manager.DispatchReplies();
    EXPECT_EQ(replies.load(), 0);

    // A whole stream from an offset: every byte after the offset is accounted for.
    std::vector<std::uint8_t> padded(7, 0xAA);
    padded.insert(padded.end(), sound.bytes.begin(), sound.bytes.end());
    slot.Start(padded.data(), 7, static_cast<std::uint32_t>(sound.bytes.size()));
    ASSERT_TRUE(core::testing::WaitFor([&] {
        // Dispatching waits until the worker has finished its requests; the predicate then stays
        // false until the delivered counts add up to the whole stream.
        if (!slot.GetWorker()->IsSettled())
            return false;
        manager.DispatchReplies();
        return consumed == sound.bytes.size();
    }));
    EXPECT_GT(replies.load(), 1);
    // The output refers to replies and consumed, which are destroyed before the slot, so it is
    // cleared while they still exist.
    slot.SetOutput(nullptr);
    manager.StopAll();
}

}  // namespace
}  // namespace kor::audio
