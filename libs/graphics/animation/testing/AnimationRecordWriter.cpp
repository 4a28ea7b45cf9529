/*
 * Encodes test specs for frame bases, frames, curves and clips into bytes. Each public function
 * fills a fresh writer field by field and returns what it collected; a clip embeds its curves
 * through the same helper that writes a curve on its own, so the two encodings cannot drift apart.
 * Consistency between fields of a spec is left to the caller, which lets tests build odd records.
 */
#include "graphics/animation/testing/AnimationRecordWriter.h"

#include "game/forgeline5/config/testing/RecordWriter.h"

#include <bit>

namespace kor::game::testing {
namespace {

using config::testing::RecordWriter;

void Float(RecordWriter& w, float value) { w.U32(std::bit_cast<std::uint32_t>(value)); }

void Curve(RecordWriter& w, const CurveSpec& spec)
{
    w.U16(static_cast<std::uint32_t>(spec.keys.size())).U8(spec.kind).U8(spec.preMode).U8(spec.postMode);
    w.U8(spec.weighted ? 1 : 0);
    for (const KeyframeKey& key : spec.keys) {
        w.I16(key.time);
        Float(w, key.value);
        Float(w, key.inDt);
        Float(w, key.inDv);
        Float(w, key.outDt);
        Float(w, key.outDv);
    }
}

}  // namespace

Matrix16 Translation16(float x, float y, float z)
{
    Matrix16 m = kIdentity16;
    // With row-major storage, elements 12 to 14 are the first three columns of the fourth row.
    m[12] = x;
    m[13] = y;
    m[14] = z;
    return m;
}

Bytes WriteBase(const BaseSpec& spec)
{
    RecordWriter w;
    const auto n = static_cast<std::uint32_t>(spec.entries.size());
    // The marker stands where the plain form has its entry count, so a plain base with 65535
    // entries would be taken for the extended form.
    if (spec.version)
        w.U16(0xFFFF).U8(*spec.version);
    w.U16(n);
    for (const auto& entry : spec.entries)
        w.U8(entry.type);
    // Three zero bytes per entry, grouped after all the types.
    for (std::uint32_t i = 0; i < 3 * n; ++i)
        w.U8(0);
    // All label counts come before any label: entries with labels {4, 5} and {6} give 2, 1, 4, 5,
    // 6.
    for (const auto& entry : spec.entries)
        w.SmartNumber(static_cast<std::int32_t>(entry.labels.size()));
    for (const auto& entry : spec.entries) {
        for (const std::uint16_t label : entry.labels)
            w.SmartNumber(label);
    }
    w.U16(static_cast<std::uint32_t>(spec.bones.size())).U8(spec.setCount);
    for (const auto& bone : spec.bones) {
        w.U16(bone.parent);
        for (std::uint8_t s = 0; s < spec.setCount; ++s) {
            // A bone with fewer matrices than sets gets the identity for the rest. The extra
            // floats are repeated for each set, so with two sets a bone takes 2 + 2 * (64 + 12) =
            // 154 bytes.
            const Matrix16& local = s < bone.locals.size() ? bone.locals[s] : kIdentity16;
            for (const float value : local)
                Float(w, value);
            for (const float value : bone.extra)
                Float(w, value);
        }
    }
    w.U16(static_cast<std::uint32_t>(spec.originBones.size()));
    for (const std::uint16_t bone : spec.originBones)
        w.U16(bone);
    // Without a version, or below 5, the points are dropped silently, even when the spec has some.
    if (spec.version && *spec.version >= 5) {
        w.U8(static_cast<std::uint32_t>(spec.points.size()));
        for (const auto& point : spec.points) {
            if (point.name)
                w.VersionedString(*point.name);
            else
                w.U8(1);
            w.U16(point.key).U16(point.value);
            for (const float value : point.values)
                Float(w, value);
        }
    }
    return w.Take();
}

Bytes WriteFrame(const FrameSpec& spec)
{
    RecordWriter w;
    w.U8(spec.format).U16(spec.baseId).U16(static_cast<std::uint32_t>(spec.flags.size()));
    for (const std::uint8_t flag : spec.flags)
        w.U8(flag);
    // The values are not checked against the flags; the caller must supply as many as the flags
    // announce.
    for (const std::int32_t value : spec.values)
        w.SignedSmart(value);
    return w.Take();
}

Bytes WriteCurve(const CurveSpec& spec)
{
    RecordWriter w;
    Curve(w, spec);
    return w.Take();
}

Bytes WriteClip(const ClipSpec& spec)
{
    RecordWriter w;
    w.U8(0).U16(spec.baseId).U16(spec.firstFrame).U16(spec.endFrame).U8(spec.skeletonSet);
    w.U16(static_cast<std::uint32_t>(spec.curves.size()));
    for (const ClipCurve& curve : spec.curves) {
        w.U8(curve.targetKind).SignedSmart(curve.index).U8(curve.channelCode);
        Curve(w, curve.curve);
    }
    return w.Take();
}

KeyframeKey Key(std::int16_t time, float value, float inDt, float inDv, float outDt, float outDv)
{
    return KeyframeKey{time, value, inDt, inDv, outDt, outDv};
}

}  // namespace kor::game::testing
