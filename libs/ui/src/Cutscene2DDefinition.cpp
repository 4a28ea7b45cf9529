#include "ui/Cutscene2DDefinition.h"

#include "core/io/ByteReader.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace kor::ui {

float Cutscene2DDefinition::GetDuration() const
{
    float duration = 0.0f;
    for (const Cutscene2DScene& scene : scenes)
        duration = std::max(duration, scene.end);
    return duration;
}

std::int32_t Cutscene2DDefinition::FindScene(std::string_view name) const
{
    for (std::size_t i = 0; i < scenes.size(); ++i) {
        if (scenes[i].name == name)
            return static_cast<std::int32_t>(i);
    }
    return -1;
}

std::size_t ReadPresenceString(io::ByteReader& reader, std::string& out)
{
    out.clear();
    if (reader.ReadUInt8() != 0 || reader.HasFailed())
        return 0;
    // The bytes as stored, without conversion; a string without its zero fails the reader.
    const std::uint8_t* start = reader.Data() + reader.Position();
    const void* zero = reader.Remaining() ? std::memchr(start, 0, reader.Remaining()) : nullptr;
    if (!zero) {
        reader.MarkFailed();
        return 0;
    }
    const auto length = static_cast<std::size_t>(static_cast<const std::uint8_t*>(zero) - start);
    out.assign(reinterpret_cast<const char*>(start), length);
    reader.Skip(length + 1);
    return length;
}

namespace {

// A count byte, then that many keys of fields f32 each; a count the bytes cannot hold fails the
// record before anything is sized to it.
template <class Curve, std::size_t kFloats>
void ReadCurveKeys(io::ByteReader& reader, Curve& curve)
{
    const std::size_t count = reader.ReadUInt8();
    if (reader.Remaining() < count * kFloats * 4) {
        reader.MarkFailed();
        curve.keys.resize(0);
        return;
    }
    curve.keys.resize(count);
    for (std::size_t i = 0; i < count; ++i) {
        float fields[kFloats];
        for (float& field : fields)
            field = reader.ReadFloat();
        std::memcpy(&curve.keys[i], fields, sizeof(fields));
    }
}

}  // namespace

void ReadScalarKeys(io::ByteReader& reader, ScalarCurve& curve) { ReadCurveKeys<ScalarCurve, 2>(reader, curve); }

void ReadVec2Keys(io::ByteReader& reader, Vec2Curve& curve) { ReadCurveKeys<Vec2Curve, 3>(reader, curve); }

// Scene record: name string, start f32, end f32; layer count byte and layers {name string, width
// u16, height u16, image id i32, alpha (time, value), rotation (time, degrees), position (time, x, y),
// scale (time, x, y) keys, each list a count byte first}; sound count byte and sounds {name string,
// sound id i32}; subtitle count byte and subtitles {name string, text key u32, start f32, end f32}.
// Big-endian throughout.
bool DecodeCutscene2DScene(Cutscene2DScene& scene, io::ByteReader& reader)
{
    ReadPresenceString(reader, scene.name);
    scene.start = reader.ReadFloat();
    scene.end = reader.ReadFloat();
    // Each count is bounded by a byte, so a short file costs at most 255 empty records before the
    // failed reader stops the loop.
    scene.layers.resize(reader.ReadUInt8());
    for (Cutscene2DLayer& layer : scene.layers) {
        if (reader.HasFailed())
            return false;
        ReadPresenceString(reader, layer.name);
        layer.width = reader.ReadUInt16();
        layer.height = reader.ReadUInt16();
        layer.imageId = reader.ReadInt32();
        ReadScalarKeys(reader, layer.alpha);
        ReadScalarKeys(reader, layer.rotation);
        ReadVec2Keys(reader, layer.position);
        ReadVec2Keys(reader, layer.scale);
    }
    scene.sounds.resize(reader.ReadUInt8());
    for (Cutscene2DSound& sound : scene.sounds) {
        if (reader.HasFailed())
            return false;
        ReadPresenceString(reader, sound.name);
        sound.soundId = reader.ReadInt32();
    }
    scene.subtitles.resize(reader.ReadUInt8());
    for (Cutscene2DSubtitle& subtitle : scene.subtitles) {
        if (reader.HasFailed())
            return false;
        ReadPresenceString(reader, subtitle.name);
        subtitle.textKey = reader.ReadUInt32();
        subtitle.start = reader.ReadFloat();
        subtitle.end = reader.ReadFloat();
    }
    return !reader.HasFailed();
}

// File: version byte (1), design width u16, design height u16, subtitle enumeration u16 (0xFFFF
// none), scene count byte, then the scene records.
bool Cutscene2DDefinitions::Decode(std::uint32_t id, io::ByteReader& reader)
{
    Cutscene2DDefinition definition;
    if (reader.ReadUInt8() != 1)
        return false;
    definition.designWidth = reader.ReadUInt16();
    definition.designHeight = reader.ReadUInt16();
    definition.subtitleEnumeration = reader.ReadUInt16();
    definition.scenes.resize(reader.ReadUInt8());
    for (Cutscene2DScene& scene : definition.scenes) {
        if (!DecodeCutscene2DScene(scene, reader))
            break;
    }
    if (reader.HasFailed())
        return false;
    auto at = std::lower_bound(m_entries.begin(), m_entries.end(), id,
                               [](const auto& entry, std::uint32_t key) { return entry.first < key; });
    if (at != m_entries.end() && at->first == id)
        at->second = std::move(definition);
    else
        m_entries.emplace(at, id, std::move(definition));
    return true;
}

const Cutscene2DDefinition* Cutscene2DDefinitions::Find(std::uint32_t id) const
{
    auto at = std::lower_bound(m_entries.begin(), m_entries.end(), id,
                               [](const auto& entry, std::uint32_t key) { return entry.first < key; });
    return at != m_entries.end() && at->first == id ? &at->second : nullptr;
}

}  // namespace kor::ui
