#include "ui/components/AnimationArchive.h"

#include "core/io/ByteReader.h"
#include "ui/components/testing/AnimationRecords.h"
#include "ui/components/testing/RecordingAssertHandler.h"
#include "ui/components/testing/ToyComponents.h"

#include <gtest/gtest.h>

#include <vector>

namespace kor::ui {
namespace {

void FeedArchiveFile(InterfaceAnimationManager& manager, std::int32_t group, std::int32_t count, std::int32_t index,
                     const std::vector<std::uint8_t>& bytes)
{
    io::ByteReader reader(bytes.data(), bytes.size());
    manager.DecodeArchiveFile(group, count, index, reader);
}

TEST(AnimationArchiveTest, CurvesThenDefinitionsFillTheirTables)
{
    InterfaceAnimationManager manager;
    EXPECT_TRUE(manager.GetCurves().empty());
    const std::vector<std::uint8_t> halfway =
        testing::WriteCurveRecord({{0.0f, 0.0f, 0.0f, 0.0f}, {1.0f, 0.5f, 1.0f, 0.5f}});
    // The first file of a group sizes its table to the group's file count; files fill their own entries.
    FeedArchiveFile(manager, 0, 3, 1, halfway);
    ASSERT_EQ(manager.GetCurves().size(), 3u);
    EXPECT_FALSE(manager.GetCurves()[0]);
    ASSERT_TRUE(manager.GetCurves()[1]);
    EXPECT_FLOAT_EQ(manager.GetCurves()[1]->Evaluate(0.5f), 0.25f);
    FeedArchiveFile(manager, 0, 3, 0, halfway);
    EXPECT_TRUE(manager.GetCurves()[0]);
    EXPECT_EQ(manager.GetCurves().size(), 3u);

    // Definitions refer to the curves by index.
    FeedArchiveFile(manager, 1, 2, 1,
                    testing::WriteTrackRecord({.source = 1, .curveIndex = 1, .target = kAnimateX,
                                               .mode = kAnimationSet, .keyframes = {{0}, {40}}}));
    ASSERT_EQ(manager.GetDefinitions().size(), 2u);
    EXPECT_FALSE(manager.FindDefinition(0));
    const KeyframeTrackHandle& track = manager.FindDefinition(1);
    ASSERT_TRUE(track);
    EXPECT_EQ(track->curve, manager.GetCurves()[1]);

    // A definition of the archive plays like any other: half of the time, a quarter of the way.
    auto toy = kor::MakeShared<testing::ToyComponent>(std::uint8_t{2}, 0);
    ASSERT_NE(manager.StartAnimation(track, toy, 1.0f, 0.0f, 1, 0.0f, false, {}), nullptr);
    manager.Update(0.5f);
    EXPECT_EQ(toy->m_layoutX, 10);
}

TEST(AnimationArchiveTest, FilesOutsideTheirTableAreDropped)
{
    testing::RecordingAssertHandler reports;
    InterfaceAnimationManager manager;
    const std::vector<std::uint8_t> curve = testing::WriteCurveRecord({{0.0f, 0.0f, 0.0f, 0.0f}});
    const std::vector<std::uint8_t> track =
        testing::WriteTrackRecord({.target = kAnimateX, .mode = kAnimationSet, .keyframes = {{0}}});
    FeedArchiveFile(manager, 0, 2, 0, curve);
    struct Case {
        std::int32_t group, count, index;
    };
    // Past the table the first file sized (a later, larger count does not grow it), negative, and a
    // group whose count is 0.
    for (const Case& c : {Case{0, 2, 2}, Case{0, 9, 5}, Case{0, 2, -1}, Case{1, 0, 0}}) {
        const std::size_t before = reports.m_reports.size();
        FeedArchiveFile(manager, c.group, c.count, c.index, c.group == 0 ? curve : track);
        EXPECT_EQ(reports.m_reports.size(), before + 1) << c.group << " " << c.index;
    }
    EXPECT_EQ(manager.GetCurves().size(), 2u);
    EXPECT_TRUE(manager.GetDefinitions().empty());
}

}  // namespace
}  // namespace kor::ui
