/*
 * Checks how a list of clip requests turns into frame players, with a fake source in place of real
 * content. Request builds an entry, Process looks up its sequence, fetches the frames and hands a
 * player to the complete callback, and the tests then read that player. A list with open entries
 * goes back to the same service until Process returns true, and the done flag in each request
 * marks what is already settled.
 */
#include "graphics/animation/ClipRequestService.h"

#include "graphics/animation/Frame.h"

#include <gtest/gtest.h>

#include <map>

namespace kor::game {
namespace {

// Sequences by id: how the lookup answers, and four loaded frames once `loaded` says so.
class FakeSequences final : public ClipSequenceSource {
public:
    Lookup FindSequence(std::int32_t id, std::uint32_t& maxLoops) override
    {
        // Set before the lookup, so the count is written for Pending and Missing answers too.
        maxLoops = 3;
        const auto found = lookups.find(id);
        return found == lookups.end() ? Lookup::Missing : found->second;
    }
    shared_ptr<SequenceFrames> GetFrames(std::int32_t, std::uint32_t stamp) override
    {
        // Kept to show that the value given to SetGeometryStamp arrives with the frame request.
        lastStamp = stamp;
        auto frames = MakeShared<SequenceFrames>();
        frames->SetFrames(std::vector<shared_ptr<Frame>>(4), {1, 1, 1, 1});
        frames->ready.store(loaded ? 1 : 0);
        return frames;
    }
    void AgeCaches(std::int32_t) override { ++aged; }

    std::map<std::int32_t, Lookup> lookups;
    bool loaded = true;
    std::uint32_t lastStamp = 0;
    int aged = 0;
};

AnimClipRequest Request(std::int32_t sequence, std::int32_t loopFrames, shared_ptr<FramePlayer>* delivered,
                        int* ended = nullptr)
{
    AnimClipRequest request;
    request.definition.sequenceId = sequence;
    request.definition.loopFrames = loopFrames;
    request.definition.loopMode = static_cast<std::int32_t>(LoopMode::Counted);
    request.definition.wrap = true;
    if (ended)
        request.endAction = [ended]() noexcept { ++*ended; };
    // Holds the bare address of the caller's pointer, so that variable has to outlive the request.
    request.complete = [delivered](shared_ptr<FramePlayer> player) { *delivered = std::move(player); };
    return request;
}

TEST(ClipRequestServiceTest, PlayersTakeTheClipsLoopSettingsAndEndAction)
{
    FakeSequences sequences;
    sequences.lookups = {{1, ClipSequenceSource::Lookup::Found}, {2, ClipSequenceSource::Lookup::Found},
                         {3, ClipSequenceSource::Lookup::Found}};
    ClipRequestService service(sequences);
    service.SetGeometryStamp(9);
    shared_ptr<FramePlayer> short1, long2, never3;
    int ended = 0;
    std::vector<AnimClipRequest> requests;
    // Against four frames the three loop lengths cover a case each: 2 is kept as the offset, 9 is
    // cut to 4 and -3 becomes -1.
    requests.push_back(Request(1, 2, &short1, &ended));
    requests.push_back(Request(2, 9, &long2));
    requests.push_back(Request(3, -3, &never3));
    EXPECT_TRUE(service.Process(requests));
    EXPECT_EQ(sequences.lastStamp, 9u);
    ASSERT_TRUE(short1 && long2 && never3);
    EXPECT_EQ(short1->loopOffset, 2);
    EXPECT_EQ(long2->loopOffset, 4) << "no more than the frames";
    EXPECT_EQ(never3->loopOffset, -1);
    EXPECT_EQ(short1->maxLoops, 3u);
    EXPECT_EQ(short1->wrap, 1);
    EXPECT_EQ(short1->loopMode, static_cast<std::int32_t>(LoopMode::Counted));
    ASSERT_TRUE(short1->onEnd);
    // Called by hand, as nothing plays here; the count of 1 shows that the moved action still
    // reaches the test's counter.
    short1->onEnd();
    EXPECT_EQ(ended, 1);
    EXPECT_FALSE(requests[0].endAction) << "moved into the player";
}

TEST(ClipRequestServiceTest, PendingLookupsAndFramesRetryAndMissingSequencesFinishWithoutAPlayer)
{
    FakeSequences sequences;
    // Sequence 77 has no entry, so the fake answers Missing while 1 is Pending. One settled and
    // one open request together make Process return false.
    sequences.lookups = {{1, ClipSequenceSource::Lookup::Pending}};
    ClipRequestService service(sequences);
    shared_ptr<FramePlayer> first, missing;
    std::vector<AnimClipRequest> requests;
    requests.push_back(Request(1, 2, &first));
    requests.push_back(Request(77, 2, &missing));
    EXPECT_FALSE(service.Process(requests));
    EXPECT_FALSE(requests[0].done);
    EXPECT_TRUE(requests[1].done);
    EXPECT_FALSE(missing);

    sequences.lookups[1] = ClipSequenceSource::Lookup::Found;
    // The lookup now succeeds but the frames' ready flag stays 0, so this pass stops one stage
    // later than the first.
    sequences.loaded = false;
    EXPECT_FALSE(service.Process(requests)) << "frames still loading";
    EXPECT_FALSE(first);
    sequences.loaded = true;
    // The request for 77 was done in the first pass, so the next call ages sequence 1 alone; a
    // rise of two would mean that settled requests are still visited.
    const int agedBefore = sequences.aged;
    EXPECT_TRUE(service.Process(requests));
    EXPECT_TRUE(first);
    EXPECT_EQ(sequences.aged, agedBefore + 1) << "only requests not done age their sequence";

    std::vector<AnimClipRequest> none;
    EXPECT_FALSE(service.Process(none)) << "an empty list is not one the service finished";
}

}  // namespace
}  // namespace kor::game
