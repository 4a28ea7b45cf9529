#include "test-world/MaterialWorld.h"

#include <bit>
#include <utility>

namespace kor::testworld {

namespace {

// Big-endian fields of a definition file.
struct DefinitionBytes {
    content::testing::Bytes bytes;
    DefinitionBytes& Byte(std::uint32_t v)
    {
        bytes.push_back(static_cast<std::uint8_t>(v));
        return *this;
    }
    DefinitionBytes& Short(std::uint32_t v) { return Byte(v >> 8).Byte(v); }
    DefinitionBytes& Word(std::uint32_t v) { return Short(v >> 16).Short(v); }
    DefinitionBytes& Float(float v) { return Word(std::bit_cast<std::uint32_t>(v)); }
};

// A single-layout material: size code, flags A, textures, flags C with their fields, then the
// common tail (S, M, mode N, speeds, extra block).
DefinitionBytes SingleMaterial(std::uint32_t flagsA, std::uint32_t textureA, std::uint32_t textureB,
                               std::uint32_t flagsC, std::uint8_t modeN, bool extra, std::uint16_t colour)
{
    DefinitionBytes f;
    f.Byte(0).Byte(1).Byte(0).Word(flagsA);
    if (flagsA & 0x11)
        f.Word(textureA);
    if (flagsA & 0x0A)
        f.Word(textureB);
    f.Byte(0).Word(flagsC);
    if (flagsC & (1u << 19))
        f.Word(0xFFFFFFFFu).Float(0.5f).Float(0.5f).Float(0.0f).Float(0.0f);
    if (flagsA & 0x02)
        f.Float(1.0f);
    f.Byte(0).Byte(1).Byte(modeN);
    if (modeN == 1)
        f.Byte(128);
    const bool scrolls = (flagsC & (1u << 19)) != 0;
    f.Byte(scrolls ? 1 : 0);
    if (scrolls)
        f.Short(4096);
    f.Byte(extra ? 1 : 0);
    if (extra)
        f.Byte(0).Byte(0).Word(0).Byte(0).Byte(0).Byte(0).Byte(0).Byte(0).Byte(16).Byte(64).Short(colour);
    return f;
}

}  // namespace

content::testing::SyntheticArchive MakeMaterialArchive()
{
    content::testing::GroupSpec materials;
    materials.id = 0;
    const std::uint32_t shadows = (1u << 2) | (1u << 3);
    materials.files.push_back(SingleMaterial(1u << 0, 0, 0, shadows, 0, true, 0x2A5F).bytes);
    materials.files.push_back(SingleMaterial(0, 0, 0, shadows, 1, false, 0).bytes);
    DefinitionBytes layered;
    layered.Byte(1).Word((1u << 2) | (1u << 3) | (1u << 5)).Byte(0).Word(1);
    layered.Byte(0).Byte(1).Byte(0).Byte(0).Short(0x1C40).Byte(0);
    materials.files.push_back(std::move(layered.bytes));
    materials.files.push_back(SingleMaterial(1u << 3, 0, 1, shadows | (1u << 19), 0, false, 0).bytes);
    content::testing::ArchiveBuilder archive(kMaterialArchiveId);
    archive.Revision(1);
    archive.AddGroup(std::move(materials));
    return archive.Build();
}

content::testing::SyntheticArchive MakeTextureDefinitionArchive()
{
    content::testing::GroupSpec textures;
    textures.id = 0;
    DefinitionBytes first;
    first.Byte(1).Short(0).Byte(2).Short(127).Short(127).Byte(4).Byte(2).Byte(0);
    DefinitionBytes second;
    second.Byte(1).Short(1).Byte(2).Short(63).Short(255).Byte(6).Byte(0);
    textures.files.push_back(std::move(first.bytes));
    textures.files.push_back(std::move(second.bytes));
    content::testing::ArchiveBuilder archive(kTextureDefinitionArchiveId);
    archive.Revision(1);
    archive.AddGroup(std::move(textures));
    return archive.Build();
}

}  // namespace kor::testworld
