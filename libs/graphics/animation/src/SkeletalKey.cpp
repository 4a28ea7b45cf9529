/*
 * Turns a skeletal clip at one moment into a key: a transform per bone plus two arrays of channel
 * values, and converts such keys to and from a flat run of floats. Build starts from the rest pose
 * and the channel defaults, then applies the bone curves and after them the entry curves. Pack and
 * Unpack share one layout, bones first, then values4, then values8, and must be changed together.
 * The present flag separates a filled key from an absent one, which travels as an empty run.
 */
#include "graphics/animation/SkeletalKey.h"

#include "graphics/animation/ChannelDefaults.h"
#include "graphics/animation/ContentSkeletalClip.h"

#include <algorithm>
#include <iterator>
#include <cmath>
#include <cstring>

namespace kor::game {
namespace {

// Four floats each for rotation, translation and scale.
constexpr std::size_t kKeyBoneFloats = 12;

// Uses only the upper-left 3x3 part; the translation in row 3 is handled by the caller.
math::Quaternion QuaternionOfRows(const math::Matrix4& m)
{
    math::Matrix3 rows;
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j)
            rows.m[i][j] = m.m[i][j];
    }
    math::Quaternion q;
    math::QuaternionFromMatrix(q, rows);
    return q;
}

// The length of a basis row is the scale along that axis: a row of 3, 0, 4 gives 5.
float RowLength(const math::Matrix4& m, int row)
{
    return std::sqrt(m.m[row][0] * m.m[row][0] + m.m[row][1] * m.m[row][1] + m.m[row][2] * m.m[row][2]);
}

}  // namespace

// Everything in the key is overwritten, so an old key can be passed in again.
void SkeletalKey::Build(SkeletalKey& key, const ContentSkeletalClip& clip, float time,
                        std::optional<std::int8_t> variant)
{
    const std::span<const SkeletonBone> rest = clip.GetBones();
    key.bones.assign(rest.size(), BoneTransform{});
    const ChannelDefaults& defaults = ChannelDefaults::Get();
    key.values4.resize(clip.GetValues4Count());
    // The defaults repeat every four floats, one group per label; values8 does the same with
    // groups of eight.
    for (std::size_t i = 0; i < key.values4.size(); ++i)
        key.values4[i] = defaults.channel4[i % 4];
    key.values8.resize(clip.GetValues8Count());
    for (std::size_t i = 0; i < key.values8.size(); ++i)
        key.values8[i] = defaults.channel8[i % 8];

    // Bones are moved to another skeleton set only when a variant is given, is not negative and
    // differs from the set of the clip.
    const bool moveSet = variant && *variant >= 0 && *variant != static_cast<std::int32_t>(clip.skeletonSet);
    for (std::size_t b = 0; b < rest.size(); ++b) {
        const SkeletonBone& bone = rest[b];
        std::span<const KeyframeCurve> curves;
        // A bone beyond the clip's curve lists keeps an empty span, so its slots are evaluated
        // with no curves and only the rest values as defaults.
        if (b < clip.boneCurves.size())
            curves = clip.boneCurves[b];
        // The order fixes the slot numbers: 0 to 2 rotation, 3 to 5 translation, 6 to 8 scale.
        const float defaults9[ContentSkeletalClip::kBoneCurves] = {
            bone.restEuler[0],       bone.restEuler[1],       bone.restEuler[2],
            bone.restTranslation[0], bone.restTranslation[1], bone.restTranslation[2],
            bone.restScale[0],       bone.restScale[1],       bone.restScale[2]};
        float v[ContentSkeletalClip::kBoneCurves];
        for (std::size_t slot = 0; slot < ContentSkeletalClip::kBoneCurves; ++slot)
            v[slot] = EvaluateCurveSlot(curves, {}, slot, time, defaults9[slot]);

        math::Quaternion rotation;
        math::EulerToQuaternion(rotation, v[1], v[0], v[2]);
        // Negating z and w is the same rotation as negating x and y, which mirrors it across the z
        // plane. It belongs with the negated v[5] in the translation below; changing one without
        // the other would put rotations and positions in different spaces.
        rotation.z = -rotation.z;
        rotation.w = -rotation.w;
        float translation[4] = {v[3], v[4], -v[5], 1.0f};
        float scale[4] = {v[6], v[7], v[8], 1.0f};
        if (moveSet) {
            // The matrix keeps its translation in row 3, which is added, while the row lengths
            // multiply the scale. A row length of 2 turns a scale of 1.5 into 3.
            const math::Matrix4 m = clip.base->SkeletonSetTransform(clip.skeletonSet, *variant, b);
            rotation.Multiply(QuaternionOfRows(m));
            for (int k = 0; k < 3; ++k) {
                translation[k] += m.m[3][k];
                scale[k] *= RowLength(m, k);
            }
        }
        BoneTransform& out = key.bones[b];
        out.rotation[0] = rotation.x;
        out.rotation[1] = rotation.y;
        out.rotation[2] = rotation.z;
        out.rotation[3] = rotation.w;
        std::copy(std::begin(translation), std::end(translation), out.translation);
        std::copy(std::begin(scale), std::end(scale), out.scale);
    }

    const FrameBase* base = clip.base.Get();
    // Stops at the shorter of the clip's curve list and the base's entries; without a base no
    // entry is applied.
    for (std::size_t e = 0; base && e < clip.entryCurves.size() && e < base->entryCount; ++e) {
        const std::vector<KeyframeCurve>& curves = clip.entryCurves[e];
        if (curves.empty())
            continue;
        const std::uint8_t type = base->types[e];
        const std::uint16_t* labels = base->LabelsBegin(e);
        const std::size_t labelCount = base->LabelCount(e);
        auto slot = [&](std::size_t s, float def) { return EvaluateCurveSlot(curves, {}, s, time, def); };
        // An entry drives each of its labels with the same curve values. Entries that share a
        // label build on one another, since the cases below add or multiply instead of assigning.
        for (std::size_t k = 0; k < labelCount; ++k) {
            // Label 3 starts at float 12 in values4 and at 24 in values8. The size checks below
            // skip a label whose group does not fit: 16 floats hold labels 0 to 3.
            const std::size_t at4 = static_cast<std::size_t>(labels[k]) * 4;
            const std::size_t at8 = static_cast<std::size_t>(labels[k]) * 8;
            switch (type) {
            case kEntryTransparency:
                // The fourth float of the group carries transparency, the first three carry
                // colour.
                if (at4 + 4 <= key.values4.size())
                    key.values4[at4 + 3] += slot(0, 0.0f);
                break;
            case kEntryColour:
                if (at4 + 4 <= key.values4.size()) {
                    for (std::size_t c = 0; c < 3; ++c)
                        key.values4[at4 + c] += slot(c, 0.0f);
                }
                break;
            case kEntryTextureOffset:
                if (at8 + 8 <= key.values8.size()) {
                    // Offsets use slots 3 and 4 and scales use 6 and 7, the same numbering as the
                    // bone curves.
                    key.values8[at8] += slot(3, 0.0f);
                    key.values8[at8 + 1] += slot(4, 0.0f);
                }
                break;
            case kEntryTextureRotation:
                if (at8 + 8 <= key.values8.size())
                    key.values8[at8 + 4] += slot(0, 0.0f);
                break;
            case kEntryTextureScale:
                if (at8 + 8 <= key.values8.size()) {
                    // Scale is multiplied, so its neutral default is 1, where the added channels
                    // use 0.
                    key.values8[at8 + 2] *= slot(6, 1.0f);
                    key.values8[at8 + 3] *= slot(7, 1.0f);
                }
                break;
            default:
                break;
            }
        }
    }
    key.present = 1;
}

// An absent key gives an empty run. Otherwise 2 bones with 8 and 16 channel values give 2 * 12 + 8
// + 16 = 48 floats.
void SkeletalKey::Pack(std::vector<float>& out) const
{
    out.clear();
    if (!present)
        return;
    out.resize(bones.size() * kKeyBoneFloats + values4.size() + values8.size());
    float* at = out.data();
    for (const BoneTransform& bone : bones) {
        std::memcpy(at, bone.rotation, sizeof bone.rotation);
        std::memcpy(at + 4, bone.translation, sizeof bone.translation);
        std::memcpy(at + 8, bone.scale, sizeof bone.scale);
        at += kKeyBoneFloats;
    }
    at = std::copy(values4.begin(), values4.end(), at);
    std::copy(values8.begin(), values8.end(), at);
}

// The run does not store its counts, so the caller passes those of the clip. The key is cleared
// first, which leaves it absent and empty when the length is wrong.
bool SkeletalKey::Unpack(std::span<const float> run, std::size_t boneCount, std::size_t values4Count,
                         std::size_t values8Count)
{
    bones.clear();
    values4.clear();
    values8.clear();
    present = 0;
    if (run.empty())
        return true;
    // The length must match exactly, because the copies below read from the run without further
    // checks.
    if (run.size() != boneCount * kKeyBoneFloats + values4Count + values8Count)
        return false;
    bones.resize(boneCount);
    const float* at = run.data();
    for (BoneTransform& bone : bones) {
        std::memcpy(bone.rotation, at, sizeof bone.rotation);
        std::memcpy(bone.translation, at + 4, sizeof bone.translation);
        std::memcpy(bone.scale, at + 8, sizeof bone.scale);
        at += kKeyBoneFloats;
    }
    values4.assign(at, at + values4Count);
    at += values4Count;
    values8.assign(at, at + values8Count);
    present = 1;
    return true;
}

}  // namespace kor::game
