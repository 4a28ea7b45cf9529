/*
 * Decodes the fixed-size environment record of an area, lays overrides on top of it, and compares
 * and hashes the result. The constructor checks the length once, after which Decode walks the
 * bytes without further checks. ApplyOverrides replaces just the fields that were sent and then
 * restores the rule that disabled scattering has its main values cleared. Equals and Hash treat
 * -0.0 and 0.0 alike, so equal settings get equal hashes; both leave out the volumetric values.
 */
#include "game/forgeline5/world/EnvironmentSettings.h"

#include "core/hash/Fnv.h"
#include "core/log/Logger.h"
#include "game/forgeline5/world/EnvironmentOverride.h"

#include <array>
#include <atomic>
#include <type_traits>
#include <bit>
#include <cstring>
#include <string>
#include <utility>

namespace kor::game {
namespace {

// Area files carry 0x??RRGGBB; the top byte is dropped and the alpha made opaque.
std::uint32_t FileColour(std::uint32_t value) { return (value << 8) | 0xFFu; }

// Big-endian reads over bytes whose length was checked once for the whole record.
class RecordCursor {
public:
    explicit RecordCursor(const std::uint8_t* data) : m_data(data) {}
    // Moves on without a bounds check, so the reads in Decode must together stay within
    // kRecordSize.
    std::uint8_t ReadUInt8() { return *m_data++; }
    std::uint16_t ReadUInt16()
    {
        const auto value = static_cast<std::uint16_t>(m_data[0] << 8 | m_data[1]);
        m_data += 2;
        return value;
    }
    std::int16_t ReadInt16() { return static_cast<std::int16_t>(ReadUInt16()); }
    std::uint32_t ReadUInt32()
    {
        std::uint32_t value;
        // Copied rather than read through a cast pointer, because fields of the packed record need
        // not be aligned.
        std::memcpy(&value, m_data, sizeof(value));
        m_data += 4;
        if constexpr (std::endian::native == std::endian::little)
            return __builtin_bswap32(value);
        return value;
    }
    float ReadFloat() { return std::bit_cast<float>(ReadUInt32()); }

private:
    const std::uint8_t* m_data;
};

// Rows from the record have three components; w is set to 0, as ApplyOverrides does for its
// vectors.
math::Vector4 ReadRow(RecordCursor& reader)
{
    const math::Vector3 v = ReadEnvironmentVector(reader);
    return {v.x, v.y, v.z, 0.0f};
}

// Clears the first scalar and vectors 1 and 2. Vector 3 and the other scalars keep their values
// and still count in Equals and Hash.
void DisableScattering(EnvironmentSettings::Scattering& scattering)
{
    scattering.scalars[0] = 0.0f;
    scattering.vector1 = {};
    scattering.vector2 = {};
}

// FNV-1a after the first byte, for each value of that byte.
constexpr std::array<std::uint64_t, 256> kFirstByteHashes = [] {
    std::array<std::uint64_t, 256> table{};
    for (std::uint64_t b = 0; b < 256; ++b)
        table[b] = (hash::kFnvOffsetBasis64 ^ b) * hash::kFnvPrime64;
    return table;
}();

// FNV-1a over a value's bytes in memory order (least significant first on the little-endian
// targets), the first step from the table.
template <typename T>
std::uint64_t HashBytes(T value)
{
    static_assert(std::is_integral_v<T> && sizeof(T) <= 4);
    // Going through the unsigned type of the same width keeps a negative value from being
    // sign-extended: a 16-bit -1 becomes 0x0000FFFF.
    const auto bits = static_cast<std::uint32_t>(static_cast<std::make_unsigned_t<T>>(value));
    // The table covers the first byte, so a 4-byte value needs three more steps and a single byte
    // none.
    std::uint64_t h = kFirstByteHashes[bits & 0xFFu];
    for (std::size_t i = 1; i < sizeof(T); ++i)
        h = (h ^ ((bits >> (8 * i)) & 0xFFu)) * hash::kFnvPrime64;
    return h;
}


// Exact comparison, without a tolerance: -0.0 equals 0.0, and a NaN makes a vector differ even
// from itself.
bool SameVector(const math::Vector3& a, const math::Vector3& b) { return a.x == b.x && a.y == b.y && a.z == b.z; }
bool SameRow(const math::Vector4& a, const math::Vector4& b)
{
    return a.x == b.x && a.y == b.y && a.z == b.z && a.w == b.w;
}

template <typename T, std::size_t N>
bool SameArray(const T (&a)[N], const T (&b)[N])
{
    for (std::size_t i = 0; i < N; ++i)
        if (!(a[i] == b[i]))
            return false;
    return true;
}

bool SameSun(const EnvironmentSettings::Sun& a, const EnvironmentSettings::Sun& b)
{
    return a.colour == b.colour && SameVector(a.direction, b.direction) && a.ambientIntensity == b.ambientIntensity &&
           a.sunIntensity == b.sunIntensity && a.thirdIntensity == b.thirdIntensity &&
           a.environmentMapA == b.environmentMapA && a.environmentMapB == b.environmentMapB &&
           a.shadowStrength == b.shadowStrength;
}

bool SameFog(const EnvironmentSettings::Fog& a, const EnvironmentSettings::Fog& b)
{
    return a.enabled == b.enabled && a.colour == b.colour && a.densityCode == b.densityCode && a.farCap == b.farCap &&
           SameArray(a.scalars, b.scalars);
}

bool SameScattering(const EnvironmentSettings::Scattering& a, const EnvironmentSettings::Scattering& b)
{
    return a.enabled == b.enabled && SameRow(a.vector1, b.vector1) && SameRow(a.vector2, b.vector2) &&
           SameRow(a.vector3, b.vector3) && SameArray(a.scalars, b.scalars);
}

// Compares slots by end value, the one part of a slot that carries a setting here; the times and
// start value are ignored.
bool SamePostProcess(const EnvironmentSettings::PostProcess& a, const EnvironmentSettings::PostProcess& b)
{
    if (a.enabled != b.enabled || a.mode != b.mode || a.trailingFlag != b.trailingFlag)
        return false;
    for (std::size_t i = 0; i < 6; ++i)
        if (!(a.slots[i].endValue == b.slots[i].endValue))
            return false;
    return true;
}

bool SameRemap(const EnvironmentSettings::ColourRemap& a, const EnvironmentSettings::ColourRemap& b)
{
    return a.strength == b.strength && a.ids == b.ids && a.weights[0] == b.weights[0] &&
           a.weights[1] == b.weights[1] && a.weights[2] == b.weights[2];
}

// An empty optional leaves the field as it was, which is how the area's own value survives an
// override that does not mention it.
template <typename T>
void Take(T& field, const std::optional<T>& value)
{
    if (value)
        field = *value;
}

// Stores the target as an end value with no time span. EnvironmentScalars::StartTransition later
// reads that end value and supplies the times itself.
void SetSlot(math::TimedFloat& slot, float target) { slot = {0, 0.0f, 0, target}; }

}  // namespace

// Red is in bits 16 to 23 and the top byte is ignored: 0x00FF8000 gives (1.0, 0.502, 0.0). This
// differs from the settings' sun and fog colours, which hold red in the top byte.
math::Vector3 UnpackUnitColour(std::uint32_t value)
{
    return {static_cast<float>((value >> 16) & 0xFFu) / 255.0f, static_cast<float>((value >> 8) & 0xFFu) / 255.0f,
            static_cast<float>(value & 0xFFu) / 255.0f};
}

EnvironmentSettings::EnvironmentSettings(io::ByteReader& reader)
{
    // A short record is not decoded in part: the members keep their defaults, the reader is marked
    // as failed and its position is not moved here.
    if (reader.Remaining() < kRecordSize) {
        static std::atomic<bool> logged{false};
        if (!logged.exchange(true))
            core::Logger::Get().Write("area environment of " + std::to_string(reader.Remaining()) +
                                          " bytes is shorter than its record; the default environment is used",
                                      kLogWarning);
        reader.MarkFailed();
        return;
    }
    Decode(reader.Data() + reader.Position());
    // Moves on by the full record size, whatever number of bytes Decode has read, so data after
    // the record starts at the right place.
    reader.SetPosition(reader.Position() + kRecordSize);
}

// Reads the fields in the order they are stored, so a line cannot be moved without misreading what
// follows. The caller must supply at least kRecordSize bytes.
void EnvironmentSettings::Decode(const std::uint8_t* record)
{
    RecordCursor reader(record);
    sun.colour = FileColour(reader.ReadUInt32());
    sun.direction.x = reader.ReadInt16();
    // Y alone is negated, whereas the override message negates the whole vector. Widening to 32
    // bits first lets -32768 become 32768, which 16 bits cannot hold.
    sun.direction.y = static_cast<float>(-static_cast<std::int32_t>(reader.ReadInt16()));
    sun.direction.z = reader.ReadInt16();
    // Fixed point with eight fractional bits: 384 becomes 1.5, and the largest value is just under
    // 256.
    sun.ambientIntensity = static_cast<float>(reader.ReadUInt16()) / 256.0f;
    sun.sunIntensity = static_cast<float>(reader.ReadUInt16()) / 256.0f;
    sun.thirdIntensity = static_cast<float>(reader.ReadUInt16()) / 256.0f;
    sun.environmentMapA = reader.ReadFloat();
    sun.environmentMapB = reader.ReadFloat();
    sun.shadowStrength = reader.ReadFloat();

    fog.colour = FileColour(reader.ReadUInt32());
    fog.densityCode = reader.ReadUInt16();
    fog.enabled = reader.ReadUInt8() == 1;
    fog.farCap = reader.ReadFloat();
    for (float& scalar : fog.scalars)
        scalar = reader.ReadFloat();
    // The stored values are read first to keep the cursor in step, then replaced. With the cap at
    // FLT_MAX, ApplyFogAndScattering falls back to the draw distance; the colour and scalars stay
    // as read.
    if (!fog.enabled) {
        fog.densityCode = 0;
        fog.farCap = FLT_MAX;
    }

    scattering.enabled = reader.ReadUInt8() == 1;
    for (float& scalar : scattering.scalars)
        scalar = reader.ReadFloat();
    scattering.vector3 = ReadRow(reader);
    scattering.vector1 = ReadRow(reader);
    scattering.vector2 = ReadRow(reader);
    // Done after the rows are read, since clearing earlier would be overwritten by the reads.
    if (!scattering.enabled)
        DisableScattering(scattering);

    for (float& scalar : volumetric.scalars)
        scalar = reader.ReadFloat();
    volumetric.colour1 = UnpackUnitColour(reader.ReadUInt32());
    volumetric.colour2 = UnpackUnitColour(reader.ReadUInt32());
    // Has no counterpart in the override message, so ApplyOverrides leaves it alone.
    volumetric.scalar9 = reader.ReadFloat();

    postProcess.enabled = reader.ReadUInt8() == 1;
    postProcess.mode = reader.ReadUInt8();
    // The record holds five values for six slots. Slot 3 is not stored and keeps what it had
    // before.
    for (std::size_t slot : {0u, 1u, 2u, 4u, 5u})
        SetSlot(postProcess.slots[slot], reader.ReadFloat());
    // The second vector takes precedence per component, with 0 meaning "use the first": (1, 2, 3)
    // and (0, 5, 0) give (1, 5, 3).
    const math::Vector3 first = ReadEnvironmentVector(reader);
    const math::Vector3 second = ReadEnvironmentVector(reader);
    // Exact tests: -0.0 counts as 0, NaN does not.
    postProcessVector = {second.x != 0.0f ? second.x : first.x, second.y != 0.0f ? second.y : first.y,
                         second.z != 0.0f ? second.z : first.z};

    // Signed, so 0xFFFF is read as -1, the id for which RequestEnvironmentTexture reports failure.
    // The same bytes in an override give 65535.
    skyBoxId = reader.ReadInt16();
    environmentMapId = reader.ReadInt16();
    areaFlag = reader.ReadUInt8() == 1;
    // The record fills two of the three slots. The third stays at "no texture" with weight 0
    // unless an override supplies it.
    colourRemap.ids.fill(kNoRemapTexture);
    colourRemap.weights.fill(0.0f);
    for (std::size_t slot = 0; slot < 2; ++slot) {
        // Sign-extended on purpose to 32 bits: a stored -1 becomes 0xFFFFFFFF, not 65535.
        colourRemap.ids[slot] = static_cast<std::uint32_t>(static_cast<std::int32_t>(reader.ReadInt16()));
        colourRemap.weights[slot] = reader.ReadFloat();
    }
    probeSkyBrightness = reader.ReadFloat();
    probeOffset = ReadEnvironmentVector(reader);
}

// Returns the settings to their defaults but keeps the trailing flag, the sky-box definition and
// the model. These are moved out first, because assigning a fresh object over this one would drop
// them.
void EnvironmentSettings::Reset()
{
    const std::uint8_t trailingFlag = postProcess.trailingFlag;
    shared_ptr<config::SkyBoxType> definition = std::move(skyBoxDefinition);
    util::AsyncModel model = std::move(skyBoxModel);
    *this = EnvironmentSettings();
    postProcess.trailingFlag = trailingFlag;
    skyBoxDefinition = std::move(definition);
    skyBoxModel = std::move(model);
}

// Lays the sent fields over the present values. It changes this object for good, so the area's own
// values must be kept elsewhere if they are needed again.
void EnvironmentSettings::ApplyOverrides(const EnvironmentOverride& override)
{
    if (!override.anyPresent)
        return;
    if (override.sun.present) {
        const EnvironmentOverride::Sun& o = override.sun;
        Take(sun.colour, o.colour);
        Take(sun.ambientIntensity, o.ambientIntensity);
        Take(sun.sunIntensity, o.sunIntensity);
        Take(sun.thirdIntensity, o.thirdIntensity);
        Take(sun.direction, o.direction);
        Take(sun.shadowStrength, o.shadowStrength);
        Take(sun.environmentMapA, o.environmentMapA);
        Take(sun.environmentMapB, o.environmentMapB);
    }
    // Optionals alone decide here, without the group flag. The message has no enabled field for
    // fog, so density and cap are replaced even where the area has its fog disabled.
    Take(fog.colour, override.fog.colour);
    Take(fog.densityCode, override.fog.densityCode);
    Take(fog.farCap, override.fog.farCap);
    for (std::size_t i = 0; i < 3; ++i)
        Take(fog.scalars[i], override.fog.scalars[i]);
    if (override.scattering.present) {
        const EnvironmentOverride::Scattering& o = override.scattering;
        // Taken before the test at the end of the block, which must see the final state. If
        // scattering is still disabled, vectors just sent are cleared again. If an override
        // enables it for an area that had it disabled, the values cleared by Decode stay 0 unless
        // they are sent as well.
        Take(scattering.enabled, o.enabled);
        for (std::size_t i = 0; i < 4; ++i)
            Take(scattering.scalars[i], o.scalars[i]);
        if (o.vector3)
            scattering.vector3 = {o.vector3->x, o.vector3->y, o.vector3->z, 0.0f};
        if (o.vector1)
            scattering.vector1 = {o.vector1->x, o.vector1->y, o.vector1->z, 0.0f};
        if (o.vector2)
            scattering.vector2 = {o.vector2->x, o.vector2->y, o.vector2->z, 0.0f};
        if (!scattering.enabled)
            DisableScattering(scattering);
    }
    if (override.volumetric.present) {
        // The eighth value of the override has no destination.
        for (std::size_t i = 0; i < 7; ++i)
            Take(volumetric.scalars[i], override.volumetric.scalars[i]);
        Take(volumetric.colour1, override.volumetric.colour1);
        Take(volumetric.colour2, override.volumetric.colour2);
    }
    if (override.postProcess.present) {
        const EnvironmentOverride::PostProcess& o = override.postProcess;
        Take(postProcess.enabled, o.enabled);
        Take(postProcess.mode, o.mode);
        // Translates message order to slots: the fourth value, index 3, goes to slot 4, because
        // slot 3 is in neither the area record nor the message.
        static constexpr std::size_t kSlots[5] = {0, 1, 2, 4, 5};
        for (std::size_t i = 0; i < 5; ++i)
            if (o.slots[i])
                SetSlot(postProcess.slots[kSlots[i]], *o.slots[i]);
    }
    Take(postProcessVector.y, override.postProcessVectorY);
    Take(postProcessVector.z, override.postProcessVectorZ);
    Take(postProcessVector.x, override.postProcessVectorX);
    if (override.skyBoxId) {
        // Even an unchanged id makes the world fetch and build the sky box anew.
        skyBoxId = *override.skyBoxId;
        skyBoxDefinition.Reset();
        skyBoxModel.Reset();
    }
    Take(environmentMapId, override.environmentMapId);
    if (override.colourRemap.present) {
        for (std::size_t i = 0; i < 3; ++i) {
            // Replaced as a pair, so a new texture is not combined with the weight of the old one.
            if (override.colourRemap.ids[i] && override.colourRemap.weights[i]) {
                colourRemap.ids[i] = *override.colourRemap.ids[i];
                colourRemap.weights[i] = *override.colourRemap.weights[i];
            }
        }
    }
    if (override.probeSky.present)
        Take(probeSkyBrightness, override.probeSky.brightness);
}

// Sky-box definitions are compared by pointer, so the same id with one definition loaded and the
// other not yet counts as different. The probe values take part, the volumetric ones do not.
bool EnvironmentSettings::Equals(const EnvironmentSettings& other) const
{
    return SameSun(sun, other.sun) && SameFog(fog, other.fog) && SameScattering(scattering, other.scattering) &&
           SamePostProcess(postProcess, other.postProcess) && SameVector(postProcessVector, other.postProcessVector) &&
           skyBoxId == other.skyBoxId && skyBoxDefinition.Get() == other.skyBoxDefinition.Get() &&
           areaFlag == other.areaFlag && environmentMapId == other.environmentMapId &&
           SameRemap(colourRemap, other.colourRemap) && probeSkyBrightness == other.probeSkyBrightness &&
           SameVector(probeOffset, other.probeOffset);
}

// Leaves out the post-process slots, the trailing flag and the sky-box definition, which Equals
// does compare. Matching hashes therefore do not prove equal settings, and Equals has to confirm
// them.
std::uint64_t EnvironmentSettings::Hash() const
{
    // The 4-byte fields in hash order, hashed in one loop the compiler can run side by side, then
    // combined per group and the groups in order (the single-byte fields come from the table).
    auto f = [](float value) { return std::bit_cast<std::uint32_t>(value == 0.0f ? 0.0f : value); };
    auto u = [](auto value) { return static_cast<std::uint32_t>(value); };
    // The ranges further down address this array by fixed index. Adding, removing or moving a word
    // means changing its length, the indices in the comments and the ranges together.
    const std::array<std::uint32_t, 49> words = {
        // sun: 0-9
        sun.colour, f(sun.direction.x), f(sun.direction.y), f(sun.direction.z), f(sun.ambientIntensity),
        f(sun.sunIntensity), f(sun.thirdIntensity), f(sun.environmentMapA), f(sun.environmentMapB),
        f(sun.shadowStrength),
        // fog after its enabled byte: 10-15
        fog.colour, fog.densityCode, f(fog.farCap), f(fog.scalars[0]), f(fog.scalars[1]), f(fog.scalars[2]),
        // scattering rows after its enabled byte: 16-27, scalars: 28-31
        f(scattering.vector1.x), f(scattering.vector1.y), f(scattering.vector1.z), f(scattering.vector1.w),
        f(scattering.vector2.x), f(scattering.vector2.y), f(scattering.vector2.z), f(scattering.vector2.w),
        f(scattering.vector3.x), f(scattering.vector3.y), f(scattering.vector3.z), f(scattering.vector3.w),
        f(scattering.scalars[0]), f(scattering.scalars[1]), f(scattering.scalars[2]), f(scattering.scalars[3]),
        // post-process after its enabled byte: 32-35
        u(postProcess.mode), f(postProcessVector.x), f(postProcessVector.y), f(postProcessVector.z),
        // sky-box id, (area flag byte), environment-map id: 36-37
        u(skyBoxId), u(environmentMapId),
        // colour remap: 38-44, probe: 45-48
        f(colourRemap.strength), colourRemap.ids[0], colourRemap.ids[1], colourRemap.ids[2],
        f(colourRemap.weights[0]), f(colourRemap.weights[1]), f(colourRemap.weights[2]), f(probeSkyBrightness),
        f(probeOffset.x), f(probeOffset.y), f(probeOffset.z)};
    std::array<std::uint64_t, 49> h;
    for (std::size_t i = 0; i < words.size(); ++i)
        h[i] = HashBytes(words[i]);
    // Folds h[first] up to but not including h[end] into the seed. Groups with a leading flag byte
    // pass that byte in as the seed.
    auto range = [&h](std::size_t first, std::size_t end, std::uint64_t seed = 0) {
        for (std::size_t i = first; i < end; ++i)
            seed = CombineEnvironmentHash(seed, h[i]);
        return seed;
    };
    auto byte = [](bool value) { return kFirstByteHashes[value ? 1 : 0]; };
    // Scattering: its enabled byte, then each row combined on its own.
    std::uint64_t rows = CombineEnvironmentHash(0, byte(scattering.enabled));
    // Steps through the rows at 16, 20 and 24; each is folded from a seed of 0 before it joins the
    // group.
    for (std::size_t row = 16; row < 28; row += 4)
        rows = CombineEnvironmentHash(rows, range(row, row + 4));
    // Written out by hand because the area flag, a single byte from the table, sits between the
    // two ids at words 36 and 37.
    const std::uint64_t ids =
        CombineEnvironmentHash(CombineEnvironmentHash(CombineEnvironmentHash(0, h[36]), byte(areaFlag)), h[37]);
    const std::uint64_t groups[] = {
        range(0, 10),
        range(10, 16, CombineEnvironmentHash(0, byte(fog.enabled))),
        rows,
        range(28, 32),
        range(32, 36, CombineEnvironmentHash(0, byte(postProcess.enabled))),
        ids,
        range(38, 45),
        range(45, 49),
    };
    std::uint64_t seed = 0;
    for (std::uint64_t group : groups)
        seed = CombineEnvironmentHash(seed, group);
    return seed;
}

}  // namespace kor::game
