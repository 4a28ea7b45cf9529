/*
 * Decodes an environment override message: a 64-bit mask, then the fields whose bits are set, then
 * a transition time. The constructor walks the groups in message order, and ReadIf leaves a field
 * without its bit as an empty optional, so that EnvironmentSettings::ApplyOverrides can tell "not
 * sent" from a sent zero. Fields carry no tags, so the order of the reads is the format itself.
 * DecodeEnvironmentOverride checks for failure once at the end and returns either a whole record
 * or nothing.
 */
#include "game/forgeline5/world/EnvironmentOverride.h"

#include "core/log/Logger.h"
#include "game/forgeline5/world/EnvironmentSettings.h"

#include <atomic>
#include <string>

namespace kor::game {
namespace {

bool Has(std::uint64_t mask, unsigned bit) { return ((mask >> bit) & 1u) != 0; }

// Sets field and the group flag when the bit is present.
template <typename T, typename Read>
void ReadIf(std::optional<T>& field, bool& group, std::uint64_t mask, unsigned bit, Read read)
{
    // An absent field takes no bytes in the message, so the read must be skipped too, or the
    // fields after it would be misaligned.
    if (!Has(mask, bit))
        return;
    field = read();
    group = true;
}

// The top byte is shifted out and the alpha becomes opaque: 0x00336699 gives 0x336699FF.
std::uint32_t MessageColour(io::ByteReader& reader) { return (reader.ReadUInt32() << 8) | 0xFFu; }

}  // namespace

EnvironmentOverride::EnvironmentOverride(io::ByteReader& reader)
{
    const std::uint64_t mask = reader.ReadUInt64();
    anyPresent = mask != 0;
    if (anyPresent) {
        ReadSun(reader, mask);
        ReadFog(reader, mask);
        // These fields belong to no group with a flag of its own; the variable just satisfies
        // ReadIf and is not used afterwards.
        bool singles = false;
        auto readFloat = [&] { return reader.ReadFloat(); };
        ReadIf(postProcessVectorY, singles, mask, 12, readFloat);
        ReadIf(postProcessVectorZ, singles, mask, 13, readFloat);
        ReadIf(postProcessVectorX, singles, mask, 14, readFloat);
        // Ids are zero-extended: 0xFFFF is 65535, not "none".
        ReadIf(environmentMapId, singles, mask, 15, [&] { return static_cast<std::int32_t>(reader.ReadUInt16()); });
        // Bit 16 covers ten bytes, the id and eight more, which must be consumed to keep the later
        // fields aligned.
        ReadIf(skyBoxId, singles, mask, 16, [&] {
            const auto id = static_cast<std::int32_t>(reader.ReadUInt16());
            reader.ReadUInt64();  // not used by the client
            return id;
        });
        // One bit covers both id and weight, so a slot has either both or neither. ApplyOverrides
        // checks for both before it replaces a slot.
        for (unsigned slot = 0; slot < 3; ++slot) {
            if (!Has(mask, 17 + slot))
                continue;
            colourRemap.ids[slot] = reader.ReadUInt16();
            colourRemap.weights[slot] = reader.ReadFloat();
            colourRemap.present = true;
        }
        ReadPostProcess(reader, mask);
        ReadScattering(reader, mask);
        ReadVolumetric(reader, mask);
        ReadIf(probeSky.brightness, probeSky.present, mask, 47, readFloat);
    }
    // Sent even when the mask is 0, so it is read outside the block above.
    transitionMs = reader.ReadUInt16();
}

void EnvironmentOverride::ReadSun(io::ByteReader& reader, std::uint64_t mask)
{
    auto readFloat = [&] { return reader.ReadFloat(); };
    ReadIf(sun.colour, sun.present, mask, 0, [&] { return MessageColour(reader); });
    ReadIf(sun.ambientIntensity, sun.present, mask, 1, readFloat);
    ReadIf(sun.sunIntensity, sun.present, mask, 2, readFloat);
    ReadIf(sun.thirdIntensity, sun.present, mask, 3, readFloat);
    // Unlike the area file, every component is negated.
    ReadIf(sun.direction, sun.present, mask, 4, [&] { return -ReadEnvironmentVector(reader); });
    ReadIf(sun.shadowStrength, sun.present, mask, 5, readFloat);
    // Bits 45 and 46 are read here, straight after bit 5 and before the fog: the message follows
    // the groups, not the bit numbers.
    ReadIf(sun.environmentMapA, sun.present, mask, 45, readFloat);
    ReadIf(sun.environmentMapB, sun.present, mask, 46, readFloat);
}

void EnvironmentOverride::ReadFog(io::ByteReader& reader, std::uint64_t mask)
{
    auto readFloat = [&] { return reader.ReadFloat(); };
    ReadIf(fog.colour, fog.present, mask, 6, [&] { return MessageColour(reader); });
    ReadIf(fog.densityCode, fog.present, mask, 7, [&] { return static_cast<std::uint32_t>(reader.ReadUInt16()); });
    ReadIf(fog.farCap, fog.present, mask, 8, readFloat);
    for (unsigned i = 0; i < 3; ++i)
        ReadIf(fog.scalars[i], fog.present, mask, 9 + i, readFloat);
}

void EnvironmentOverride::ReadPostProcess(io::ByteReader& reader, std::uint64_t mask)
{
    // A four-byte flag, unlike the single byte in the area record; a value other than 1 means
    // false.
    ReadIf(postProcess.enabled, postProcess.present, mask, 20, [&] { return reader.ReadUInt32() == 1; });
    ReadIf(postProcess.mode, postProcess.present, mask, 21, [&] { return reader.ReadInt32(); });
    // Indexed by position in the message. ApplyOverrides maps 0..4 to slots 0, 1, 2, 4 and 5 of
    // the settings.
    for (unsigned i = 0; i < 5; ++i)
        ReadIf(postProcess.slots[i], postProcess.present, mask, 22 + i, [&] { return reader.ReadFloat(); });
}

void EnvironmentOverride::ReadScattering(io::ByteReader& reader, std::uint64_t mask)
{
    ReadIf(scattering.enabled, scattering.present, mask, 27, [&] { return reader.ReadUInt32() == 1; });
    for (unsigned i = 0; i < 4; ++i)
        ReadIf(scattering.scalars[i], scattering.present, mask, 28 + i, [&] { return reader.ReadFloat(); });
    auto readVector = [&] { return ReadEnvironmentVector(reader); };
    // The message order is vector 3, 1, 2, the same as in the area record.
    ReadIf(scattering.vector3, scattering.present, mask, 32, readVector);
    ReadIf(scattering.vector1, scattering.present, mask, 33, readVector);
    ReadIf(scattering.vector2, scattering.present, mask, 34, readVector);
}

void EnvironmentOverride::ReadVolumetric(io::ByteReader& reader, std::uint64_t mask)
{
    for (unsigned i = 0; i < 8; ++i)
        ReadIf(volumetric.scalars[i], volumetric.present, mask, 35 + i, [&] { return reader.ReadFloat(); });
    auto readColour = [&] { return UnpackUnitColour(reader.ReadUInt32()); };
    ReadIf(volumetric.colour1, volumetric.present, mask, 43, readColour);
    ReadIf(volumetric.colour2, volumetric.present, mask, 44, readColour);
}

std::optional<EnvironmentOverride> DecodeEnvironmentOverride(io::ByteReader& reader)
{
    // Taken before decoding moves the reader, so the log gives the size of the whole message.
    const std::size_t size = reader.Remaining();
    EnvironmentOverride record(reader);
    if (!reader.HasFailed())
        return record;
    static std::atomic<bool> logged{false};
    // The exchange lets one caller through for the life of the process, so repeated bad messages
    // do not flood the log.
    if (!logged.exchange(true))
        core::Logger::Get().Write("environment override of " + std::to_string(size) +
                                      " bytes is shorter than its mask announces; dropped",
                                  kLogWarning);
    return std::nullopt;
}

}  // namespace kor::game
