/*
 * Wraps a font definition and a font file read from disk in one archive each. Both go through a
 * helper that puts the bytes in group 0, the id by which the definition names the font file.
 */
#include "test-world/FontWorld.h"

#include <fstream>
#include <iterator>
#include <vector>

namespace kor::testworld {
namespace {

constexpr const char* kFontFile = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

content::testing::SyntheticArchive OneFileArchive(std::uint8_t archive, std::vector<std::uint8_t> bytes)
{
    content::testing::ArchiveBuilder builder(archive);
    builder.Revision(1);
    // Without bytes the archive is still built, but holds no group.
    if (!bytes.empty()) {
        content::testing::GroupSpec group;
        group.id = 0;
        group.version = 1;
        group.files.push_back(content::testing::Bytes(bytes.begin(), bytes.end()));
        builder.AddGroup(std::move(group));
    }
    return builder.Build();
}

}  // namespace

content::testing::SyntheticArchive MakeFontDefinitionArchive()
{
    // Kind 2 (vector), font-file group 0 (big-endian), the pixel size.
    return OneFileArchive(58, {2, 0, 0, 0, 0, kTestFontPixelSize});
}

content::testing::SyntheticArchive MakeFontFileArchive()
{
    // If the file cannot be opened, the iterators compare equal at once and the vector is empty.
    std::ifstream in(kFontFile, std::ios::binary);
    return OneFileArchive(59, {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()});
}

}  // namespace kor::testworld
