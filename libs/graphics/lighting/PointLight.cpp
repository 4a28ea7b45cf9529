/*
 * Turns the bytes of a light file into placed point lights, and copies, bounds and compares such
 * lights. The group decoder reads records one after another, gives each its square, and only then
 * drops invalid and repeated ones, so a bad record still has to be read to its end. The animation
 * mode is expanded into waveform settings whenever a light is created, decoded or copied without
 * an animation definition. The world box is cached, so code that moves or resizes a light must set
 * boundsDirty.
 */
#include "graphics/lighting/PointLight.h"

#include "core/io/ByteReader.h"
#include "core/math/Colour.h"

#include <algorithm>

namespace kor::graphics {
namespace {

// The rows below fill these fields by position, so their order must stay as it is.
struct LightAnimationRow {
    std::uint8_t waveform;
    std::int32_t base;
    std::int32_t amplitude;
    std::int32_t rate;
};

// In each row base + amplitude is 2048, so a mode only lowers the light from full strength and
// base is its floor. Mode 16, for example, swings between 1792 and 2048 four times a second. Modes
// without a row, among them -1, 0, 1 and 31, are steady.
LightAnimationRow LightAnimationFor(std::int8_t mode)
{
    switch (mode) {
    case 2: return {1, 0, 2048, 2048};
    case 3: return {1, 0, 2048, 4096};
    case 4: return {4, 0, 2048, 2048};
    case 5: return {4, 0, 2048, 8192};
    case 6: return {3, 1280, 768, 2048};
    case 7: return {3, 1280, 768, 4096};
    case 8: return {3, 1024, 1024, 2048};
    case 9: return {3, 1024, 1024, 4096};
    case 10: return {3, 1536, 512, 2048};
    case 11: return {3, 1536, 512, 4096};
    case 12: return {2, 0, 2048, 2048};
    case 13: return {2, 0, 2048, 8192};
    case 14: return {1, 1280, 768, 2048};
    case 15: return {1, 1536, 512, 4096};
    case 16: return {1, 1792, 256, 8192};
    default: return {0, 0, 2048, 2048};
    }
}

}  // namespace

shared_ptr<PointLight> PointLight::CreateShared()
{
    shared_ptr<PointLight> light = ObjectPool<PointLight>::MakeShared();
    // A null from the pool is passed on, so callers have to test the result.
    if (!light)
        return light;
    light->ApplyAnimationMode();
    return light;
}

// Sets just the four waveform settings; the flicker settings in the same block, such as
// jitterRadius and easing, keep their values.
void PointLight::ApplyAnimationMode()
{
    const LightAnimationRow row = LightAnimationFor(animationMode);
    animation.waveform = row.waveform;
    animation.base = row.base;
    animation.amplitude = row.amplitude;
    animation.rate = row.rate;
}

// The reads follow the byte order of the record, so none may be moved or skipped. Failure is
// tested once, at the end; until then the footprint can't grow beyond 511 rows, since r is a
// single byte.
shared_ptr<PointLight> PointLight::Decode(io::ByteReader& reader)
{
    shared_ptr<PointLight> light = CreateShared();
    if (!light || reader.Remaining() == 0)
        return light;
    PointLight& l = *light;
    const std::uint8_t flags = reader.ReadUInt8();
    // The low three bits are the level and the next two the reach: 0x0A means level 2, extending
    // above.
    l.level = flags & 7;
    l.extendsAbove = (flags >> 3) & 1;
    l.extendsBelow = (flags >> 4) & 1;
    const std::uint16_t x = reader.ReadUInt16();
    const std::uint16_t z = reader.ReadUInt16();
    l.x = x;
    l.z = z;
    // A square is 32768 units wide, so larger offsets lie outside it. The record is only marked,
    // not abandoned, because the reader must reach its end for the next record to be found.
    if (x >= 32768 || z >= 32768)
        l.valid = 0;
    l.y = reader.ReadUInt16();
    l.boundsDirty = 1;
    const std::uint32_t r = reader.ReadUInt8();
    // At most 64 gives at most 129 rows, the row width of the mask that PointLightGrid builds from
    // the footprint.
    if (r > 64)
        l.valid = 0;
    // The window is the centre tile plus r tiles on each side, and the radius reaches half a tile
    // further: r = 2 gives 5 rows and 2 * 512 + 256 = 1280 units.
    l.footprintRows = 2 * r + 1;
    l.radius = r * 512 + 256;
    l.footprint.resize(l.footprintRows);
    for (std::uint32_t& row : l.footprint) {
        const std::uint16_t v = reader.ReadUInt16();
        // The high byte is the first column and the low byte the run length, both cut to the
        // window. With 5 rows, 0x0304 becomes start 3 and length 2, stored as 0x0302.
        const std::uint32_t start = std::min<std::uint32_t>(v >> 8, l.footprintRows - 1);
        const std::uint32_t length = std::min<std::uint32_t>(v & 0xFFu, l.footprintRows - start);
        row = start << 8 | length;
    }
    l.colour = math::BuildColourPaletteHsl()[reader.ReadUInt16()];
    const std::uint8_t animation = reader.ReadUInt8();
    // Five bits of mode and three of phase, in eighths of a cycle: 0x46 is mode 6 with phase
    // offset 2 * 256 = 512, a quarter cycle.
    l.animationMode = static_cast<std::int8_t>(animation & 0x1F);
    l.ApplyAnimationMode();
    l.phaseOffset = static_cast<std::uint32_t>(animation >> 5) * 256u;
    l.recordValue = reader.ReadInt16();
    // Only mode 31 carries these two extra bytes; other modes keep animationDefinition at -1,
    // which InitFromDefinition tests.
    if (l.animationMode == 31)
        l.animationDefinition = reader.ReadUInt16();
    l.intensity = reader.ReadFloat();
    l.falloff = reader.ReadFloat();
    l.wrap = reader.ReadFloat();
    l.castsShadow = reader.ReadUInt8() != 0 ? 1 : 0;
    const float strength = reader.ReadFloat();
    l.shadowStrength = strength > 1.0f ? 1.0f : (strength < 0.0f ? 0.0f : strength);
    // Exactly 1 means lit, whereas castsShadow above takes any nonzero byte.
    l.lit = reader.ReadUInt8() == 1 ? 1 : 0;
    l.volumetric.attenuationBias = reader.ReadFloat();
    l.volumetric.intensity = reader.ReadFloat();
    l.volumetric.ceiling = reader.ReadFloat();
    l.volumetric.tintBlend = reader.ReadFloat();
    for (float& offset : l.volumetric.offset)
        offset = static_cast<float>(reader.ReadInt16());
    const std::uint8_t volumetricFlags = reader.ReadUInt8();
    l.volumetric.confineToRadius = volumetricFlags & 1;
    l.spare = (volumetricFlags >> 2) & 1;
    l.followsOwner = (volumetricFlags >> 1) & 1;
    // A record the data ends inside is no record.
    if (reader.HasFailed())
        return {};
    return light;
}

// The record is reset first, so whatever isn't copied returns to its default, including lit,
// groundRelative, valid and the volumetric block. For the same reason definition must not be this
// very record.
void PointLight::InitFromDefinition(const PointLight& definition, const std::array<float, 3>& position,
                                    std::int32_t newLevel)
{
    *this = PointLight{};
    ApplyAnimationMode();
    level = newLevel == -1 ? definition.level : newLevel;
    extendsAbove = definition.extendsAbove;
    extendsBelow = definition.extendsBelow;
    x = position[0];
    y = position[1];
    z = position[2];
    footprint = definition.footprint;
    footprintRows = definition.footprintRows;
    radius = definition.radius;
    colour = definition.colour;
    animationMode = definition.animationMode;
    phaseOffset = definition.phaseOffset;
    recordValue = definition.recordValue;
    animationDefinition = definition.animationDefinition;
    animation = definition.animation;
    intensity = definition.intensity;
    falloff = definition.falloff;
    wrap = definition.wrap;
    // Without an animation definition the waveform settings are derived again from the copied
    // mode, so this has to follow the copy of animationMode. With one, the copied block stands.
    if (animationDefinition == -1)
        ApplyAnimationMode();
    castsShadow = definition.castsShadow;
    shadowStrength = definition.shadowStrength;
    squareX = definition.squareX;
    squareZ = definition.squareZ;
    boundsDirty = 1;
}

// Returns a reference to the cached box, whose contents change when a later call finds the light
// marked dirty.
const math::AABB& PointLight::GetWorldBounds()
{
    if (boundsDirty) {
        // Squares are 32768 units apart: squareX 2 with x 100 is world x 65636.
        const math::Vector3 centre{static_cast<float>(squareX * 32768) + x, y, static_cast<float>(squareZ * 32768) + z};
        const float r = static_cast<float>(radius);
        worldBox.min = {centre.x - r, centre.y - r, centre.z - r};
        worldBox.max = {centre.x + r, centre.y + r, centre.z + r};
        worldBox.radiusCache = -1.0f;
        boundsDirty = 0;
    }
    return worldBox;
}

// The square isn't compared, so the answer is only meaningful between lights of one square, as in
// DecodePointLightGroup. Floats are compared exactly.
bool PointLight::IsSameLight(const PointLight& o) const
{
    return level == o.level && x == o.x && y == o.y && z == o.z && extendsBelow == o.extendsBelow &&
           extendsAbove == o.extendsAbove && colour == o.colour && radius == o.radius &&
           footprintRows == o.footprintRows && animationDefinition == o.animationDefinition &&
           animation == o.animation && recordValue == o.recordValue && phaseOffset == o.phaseOffset &&
           animationMode == o.animationMode && footprint == o.footprint && intensity == o.intensity &&
           falloff == o.falloff && wrap == o.wrap && castsShadow == o.castsShadow &&
           shadowStrength == o.shadowStrength;
}

void DecodePointLightGroup(std::vector<shared_ptr<PointLight>>& list, const std::uint8_t* data, std::size_t size,
                           std::int32_t x, std::int32_t z)
{
    list.clear();
    io::ByteReader reader(data, size);
    const std::uint32_t count = reader.ReadUInt8();
    list.reserve(count);
    // The test for remaining data is needed besides the count: on an empty reader Decode returns a
    // light with defaults, which counts as valid and would be added.
    for (std::uint32_t i = 0; i < count && !reader.HasFailed() && reader.Remaining() > 0; ++i) {
        shared_ptr<PointLight> light = PointLight::Decode(reader);
        // Null means a record cut short or no slot in the pool; the lights already in the list
        // stay.
        if (!light)
            break;
        light->squareX = x;
        light->squareZ = z;
        light->boundsDirty = 1;
        if (!light->valid)
            continue;
        // Compares with each light kept so far, which a count of at most 255 keeps affordable. The
        // first of several equal records stays, and file order is preserved.
        const bool repeated = std::any_of(list.begin(), list.end(), [&](const shared_ptr<PointLight>& kept) {
            return kept->IsSameLight(*light);
        });
        if (!repeated)
            list.push_back(std::move(light));
    }
}

}  // namespace kor::graphics
