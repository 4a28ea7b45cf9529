#include "game/forgeline5/maps/WorldMapDefaults.h"

namespace kor::game {
namespace {

// 0xAARRGGBB -> RGBA with alpha in the low byte.
std::uint32_t DefaultsColourToRgba(std::uint32_t argb)
{
    return (argb << 8) | (argb >> 24);
}

}  // namespace

// Opcodes: 0 end; 1 default area id (u32); 2 fog fill, 3 fog edge, 7 label shadow colour (u32
// 0xAARRGGBB); 4, 5 one byte each; 6 u32; 100 + size + 8 x zoom index (size 0..2, zoom index
// 0..4) font id (u16).
std::optional<WorldMapDefaults> DecodeWorldMapDefaults(io::ByteReader& reader)
{
    WorldMapDefaults defaults;
    for (;;) {
        const std::uint8_t opcode = reader.ReadUInt8();
        if (reader.HasFailed())
            return std::nullopt;
        if (opcode == 0)
            return defaults;
        switch (opcode) {
        case 1: defaults.defaultAreaId = reader.ReadInt32(); break;
        case 2: defaults.fogFillColour = DefaultsColourToRgba(reader.ReadUInt32()); break;
        case 3: defaults.fogEdgeColour = DefaultsColourToRgba(reader.ReadUInt32()); break;
        case 7: defaults.labelShadowColour = DefaultsColourToRgba(reader.ReadUInt32()); break;
        case 4:
        case 5: reader.ReadUInt8(); break;
        case 6: reader.ReadUInt32(); break;
        default: {
            const std::int32_t index = opcode - 100;
            const std::int32_t size = index % 8;
            const std::int32_t zoomIndex = index / 8;
            if (index < 0 || size > 2 || zoomIndex > 4)
                return std::nullopt;
            defaults.fontIds[static_cast<std::size_t>(size)][static_cast<std::size_t>(zoomIndex)] = reader.ReadUInt16();
            break;
        }
        }
    }
}

}  // namespace kor::game
