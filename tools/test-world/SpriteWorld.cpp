#include "test-world/SpriteWorld.h"

#include "graphics/ui/sprites/testing/SpriteSetWriter.h"

#include <vector>

namespace kor::testworld {

content::testing::SyntheticArchive MakeSpriteArchive()
{
    constexpr std::uint16_t kSide = 16;
    graphics::testing::PaletteSprite frame;
    frame.width = kSide;
    frame.height = kSide;
    for (std::uint16_t y = 0; y < kSide; ++y)
        for (std::uint16_t x = 0; x < kSide; ++x)
            frame.indexes.push_back(x == 0 || y == 0 || x == kSide - 1 || y == kSide - 1 ? 1 : 2);
    const std::vector<std::uint8_t> set =
        graphics::testing::WritePaletteSet(kSide, kSide, {kFrameBorderColour, kFrameFillColour}, {frame});
    content::testing::GroupSpec group;
    group.id = 0;
    group.version = 1;
    group.files.push_back(content::testing::Bytes(set.begin(), set.end()));
    content::testing::ArchiveBuilder archive(8);
    archive.Revision(1);
    archive.AddGroup(std::move(group));

    constexpr std::uint16_t kCrossSide = 9;
    std::vector<graphics::testing::PaletteSprite> frames;
    for (std::uint8_t colour : {1, 1, 2, 2}) {
        graphics::testing::PaletteSprite cross;
        cross.width = kCrossSide;
        cross.height = kCrossSide;
        for (std::uint16_t y = 0; y < kCrossSide; ++y)
            for (std::uint16_t x = 0; x < kCrossSide; ++x)
                cross.indexes.push_back(x == y || x + y == kCrossSide - 1 ? colour : 0);
        frames.push_back(std::move(cross));
    }
    const std::vector<std::uint8_t> crossSet =
        graphics::testing::WritePaletteSet(kCrossSide, kCrossSide, {kCrossWalkColour, kCrossActionColour}, frames);
    content::testing::GroupSpec crossGroup;
    crossGroup.id = static_cast<std::uint32_t>(kClickCrossSet);
    crossGroup.version = 1;
    crossGroup.files.push_back(content::testing::Bytes(crossSet.begin(), crossSet.end()));
    archive.AddGroup(std::move(crossGroup));
    return archive.Build();
}

}  // namespace kor::testworld
