/*
 * Builds the stylesheet and animation archives that go with the interface records. Each file is
 * made as bytes, wrapped in a group and added to a builder. References between files are plain
 * numbers: a sheet names its parent by group id, a track its curve by position in group 0, so
 * renumbering one side breaks the other.
 */
#include "test-world/InterfaceArchives.h"

#include "test-world/InterfaceWorld.h"
#include "test-world/LoginScripts.h"
#include "ui/components/PagedLayer.h"
#include "ui/components/InterfaceAnimation.h"
#include "ui/components/StyleKeys.h"
#include "ui/components/testing/AnimationRecords.h"

#include <cstdint>
#include <vector>

namespace kor::testworld {
namespace {

using content::testing::Bytes;

content::testing::GroupSpec OneGroup(std::uint32_t id, std::vector<Bytes> files)
{
    content::testing::GroupSpec spec;
    spec.id = id;
    spec.version = 1;
    spec.files = std::move(files);
    return spec;
}

// A stylesheet file: parent id, property count, then (kind 0, key, value) per property.
Bytes StylesheetFile(std::int16_t parentId, const std::vector<std::pair<std::uint32_t, std::uint32_t>>& properties)
{
    Bytes out;
    // The parent -1 of a sheet that derives from none becomes 0xffff here. A file takes 4 bytes
    // plus 9 per property, so the base sheet with its two properties is 22 bytes long.
    ui::testing::PutBigEndian(out, static_cast<std::uint16_t>(parentId), 2);
    ui::testing::PutBigEndian(out, static_cast<std::uint32_t>(properties.size()), 2);
    for (const auto& [key, value] : properties) {
        out.push_back(0);
        ui::testing::PutBigEndian(out, key, 4);
        ui::testing::PutBigEndian(out, value, 4);
    }
    return out;
}

}  // namespace

content::testing::SyntheticArchive MakeStylesheetArchive()
{
    content::testing::ArchiveBuilder archive(60);
    archive.Revision(1);
    const std::uint32_t panelSpacing = ui::StyleKeyHashes[ui::style_key::kPanel];
    const std::uint32_t gridSpacing = ui::StyleKeyHashes[ui::style_key::kGrid];
    archive.AddGroup(OneGroup(kArrangerStylesheet, {StylesheetFile(3, {{gridSpacing, kGridSpacing}})}));
    // The derived sheet puts its own value over the 30 and takes only the panel spacing from here.
    archive.AddGroup(OneGroup(3, {StylesheetFile(-1, {{panelSpacing, kPanelSpacing}, {gridSpacing, 30}})}));
    // The paged layer's sheet, for the header a script makes for it: the static header's look.
    const auto key = [](std::int32_t number) { return ui::StyleKeyHashes[static_cast<std::size_t>(number)]; };
    // Size 70 and spacing 4 repeat tabSize and tabSpacing of the page header record in
    // InterfaceWorld.cpp; change both together to keep the two headers alike.
    archive.AddGroup(OneGroup(kPageHeaderStylesheet, {StylesheetFile(-1, {{key(ui::header_key::kSize), 70},
                                                                          {key(ui::header_key::kSpacing), 4},
                                                                          {key(ui::header_key::kTabSprite), 0},
                                                                          {key(ui::header_key::kText), 0},
                                                                          {key(ui::header_key::kText + 1), 0xffffff}})}));
    return archive.Build();
}

content::testing::SyntheticArchive MakeAnimationArchive()
{
    using ui::testing::WriteCurveRecord;
    using ui::testing::WriteTrackRecord;
    content::testing::ArchiveBuilder archive(65);
    archive.Revision(1);
    archive.AddGroup(OneGroup(0, {WriteCurveRecord({{0.0f, 0.0f, 0.0f, 0.0f}, {1.0f, 1.0f, 1.0f, 1.0f}}),
                                  WriteCurveRecord({{0.0f, 0.0f, 0.4f, 0.0f}, {1.0f, 1.0f, 0.6f, 1.0f}})}));
    // Source 1 goes with a curve, source 2 with an easing type. The second track adds to x: a
    // component at 100 starts at 60 and ends at its own place, as the last keyframe is 0.
    archive.AddGroup(OneGroup(
        1, {WriteTrackRecord({.source = 1, .curveIndex = 1, .target = ui::kAnimateAlpha, .mode = ui::kAnimationSet,
                              .keyframes = {{255}, {0}}}),
            WriteTrackRecord({.source = 2, .easingType = 3, .target = ui::kAnimateX, .mode = ui::kAnimationAdd,
                              .keyframes = {{-40}, {0}}})}));
    return archive.Build();
}

}  // namespace kor::testworld
