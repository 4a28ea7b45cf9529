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
    return archive.Build();
}

}  // namespace kor::testworld
