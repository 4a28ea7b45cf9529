/*
 * Covers the camera side of a model group without drawing: decoding camera records from bytes,
 * switching the active camera over time, and weighting the two images of a transition. The tests
 * pass the clock in as plain numbers, so each result follows from a start time and a duration. A
 * switch with a duration first sets an incoming camera, which becomes the active one when the
 * transition is finished or cut short. An id of -1 stands for no camera or no mask.
 */
#include "ui/components/models/ModelGroup.h"

#include "core/io/ByteReader.h"

#include <gtest/gtest.h>

#include <vector>

namespace kor::ui {
namespace {

// Writes the highest byte first by shifting 24, 16, 8, then 0 bits; 500 becomes 00 00 01 f4. The
// shift must be signed, or the loop's test against 0 would never fail.
void PutU32(std::vector<std::uint8_t>& out, std::uint32_t v)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<std::uint8_t>(v >> shift));
}

// One camera record as the definition stores it.
std::vector<std::uint8_t> CameraRecord(std::int32_t px, std::int32_t py, std::int32_t pz, std::uint32_t clear,
                                       std::uint8_t sort)
{
    std::vector<std::uint8_t> out;
    // Signed values travel as their 32-bit two's complement pattern. The whole record is 52 bytes,
    // so a field added here must match what Decode reads or the reader will not end at 0
    // remaining.
    PutU32(out, static_cast<std::uint32_t>(px));
    PutU32(out, static_cast<std::uint32_t>(py));
    PutU32(out, static_cast<std::uint32_t>(pz));
    out.push_back(1);  // use look-at
    PutU32(out, 1);
    PutU32(out, 2);
    PutU32(out, 3);
    PutU32(out, static_cast<std::uint32_t>(-4));  // yaw keeps its sign
    PutU32(out, 5);
    PutU32(out, 6);
    out.push_back(0);
    out.push_back(60);  // field of view
    PutU32(out, 1);
    PutU32(out, 500);
    PutU32(out, clear);
    out.push_back(sort);
    return out;
}

TEST(ModelGroupTest, PayloadFillsCamerasAndKeepsExistingOnes)
{
    ModelGroup group(nullptr);
    // Camera 1 exists before the payload arrives, with a field the record does not carry. Decode
    // has to fill this entry in place, since replacing it would lose the transition type.
    group.InsertCamera(1, ModelGroupCamera{}).first->second.transitionType = 2;
    std::vector<std::uint8_t> bytes{0x00, 0x02};
    const auto first = CameraRecord(10, 20, 30, 0x80ff0000u, 1);
    const auto second = CameraRecord(0, 0, 0, 0, 0);
    bytes.insert(bytes.end(), first.begin(), first.end());
    bytes.insert(bytes.end(), second.begin(), second.end());
    bytes.push_back(1);
    io::ByteReader reader(bytes.data(), bytes.size());
    group.Decode(reader, 0);
    ASSERT_FALSE(reader.HasFailed());
    EXPECT_EQ(reader.Remaining(), 0u);
    ASSERT_EQ(group.m_cameras.size(), 2u);
    const ModelGroupCamera& camera = group.m_cameras.at(0);
    EXPECT_EQ(camera.position.endValue.x, 10.0f);
    // Y changes sign on decoding, for the look-at point as well: stored 20 gives -20 and stored 2
    // gives -2, while X and Z stay as they are.
    EXPECT_EQ(camera.position.endValue.y, -20.0f);
    EXPECT_EQ(camera.position.endValue.z, 30.0f);
    EXPECT_EQ(camera.lookAt.endValue.y, -2.0f);
    EXPECT_EQ(camera.yawPitchRoll.endValue.x, -4.0f);
    EXPECT_TRUE(camera.useLookAt);
    EXPECT_TRUE(camera.sortByComponentOrder);
    EXPECT_EQ(camera.fov.endValue, 60.0f);
    EXPECT_EQ(camera.far, 500.0f);
    EXPECT_FLOAT_EQ(camera.clearColour[0], 1.0f);
    EXPECT_FLOAT_EQ(camera.clearColour[1], 0.0f);
    // The top byte of 0x80ff0000 is alpha, 0x80 = 128, and lands at index 3, while the next byte,
    // 0xff, is red at index 0.
    EXPECT_FLOAT_EQ(camera.clearColour[3], 128.0f / 255.0f);
    EXPECT_EQ(group.m_cameras.at(1).transitionType, 2);  // kept its other fields
    EXPECT_EQ(group.m_activeCamera, 1);
    EXPECT_EQ(group.m_incomingCamera, -1);
}

TEST(ModelGroupTest, CameraSwitchesRunTheirTransitions)
{
    ModelGroup group(nullptr);
    group.InsertCamera(1, {});
    group.SetActiveCamera(1, 0, -1, 0, 0);
    EXPECT_EQ(group.m_activeCamera, 1);

    // The arguments are camera, transition kind, mask sprite, duration and current time, so this
    // runs from 1000 to 1500. At 1125 it is (1125 - 1000) / 500 = 0.25 done, and at 1499 finishing
    // must still do nothing. Camera 2 was never inserted, so the switch has to create it.
    group.SetActiveCamera(2, 1, 9, 500, 1000);
    EXPECT_EQ(group.m_incomingCamera, 2);
    EXPECT_EQ(group.m_cameras.at(2).transitionEnd, 1500u);
    EXPECT_EQ(group.m_cameras.at(2).transitionMaskSpriteId, 9);
    EXPECT_FLOAT_EQ(group.m_cameras.at(2).TransitionProgress(1125), 0.25f);
    group.FinishTransition(1499);
    EXPECT_EQ(group.m_activeCamera, 1);

    // A new switch during the transition cuts it short.
    group.SetActiveCamera(3, 1, -1, 500, 1200);
    EXPECT_EQ(group.m_activeCamera, 2);
    EXPECT_EQ(group.m_incomingCamera, 3);
    EXPECT_EQ(group.m_cameras.at(2).transitionMaskSpriteId, -1);
    // The same target again changes nothing.
    group.SetActiveCamera(3, 1, -1, 900, 1300);
    // The end stays at 1200 + 500 = 1700; restarting on the repeated call would have moved it to
    // 1300 + 900 = 2200. Finishing at exactly 1700 counts as done.
    EXPECT_EQ(group.m_cameras.at(3).transitionEnd, 1700u);
    group.FinishTransition(1700);
    EXPECT_EQ(group.m_activeCamera, 3);
    EXPECT_EQ(group.m_incomingCamera, -1);

    // Deleting the active camera: a pending target becomes active on the next update.
    group.SetActiveCamera(1, 2, -1, 100, 2000);
    group.DeleteCamera(3, 2000);
    EXPECT_EQ(group.m_activeCamera, 1);
    group.SetActiveCamera(-1, 0, -1, 0, 2100);
    EXPECT_EQ(group.m_activeCamera, -1);
}

TEST(ModelGroupTest, WeightsFollowTheTransitionKind)
{
    ModelGroup group(nullptr);
    group.InsertCamera(1, {});
    group.m_activeCamera = 1;
    // Only the address matters: the test looks at whether each mask pointer is null, so any object
    // will do.
    const int mask = 0;
    struct Case {
        std::int32_t type;
        std::uint64_t now;
        float active, incoming;
        bool activeMask, incomingMask;
    };
    // Each transition starts at 1000 and lasts 100, so 1025 is progress 0.25 and 2000 is well past
    // the end.
    const Case cases[] = {
        {1, 1025, 1.0f, 0.25f, false, true},  // overlay
        {2, 1025, 0.75f, 0.25f, true, true},  // cross-fade
        {2, 2000, 0.0f, 1.0f, false, false},  // done: incoming alone, no mask
        {3, 1025, 1.0f, 0.0f, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        // A switch to the camera already incoming is ignored, so the previous case's target is
        // cleared first. Erasing camera 2 also drops its old times and kind.
        group.m_incomingCamera = -1;
        group.m_cameras.erase(2);
        group.SetActiveCamera(2, c.type, 5, 100, 1000);
        const ModelGroup::Weights w = group.ComputeWeights(c.now, &mask);
        EXPECT_FLOAT_EQ(w.active, c.active);
        EXPECT_FLOAT_EQ(w.incoming, c.incoming);
        EXPECT_EQ(w.activeMask != nullptr, c.activeMask);
        EXPECT_EQ(w.incomingMask != nullptr, c.incomingMask);
    }
}

}  // namespace
}  // namespace kor::ui
