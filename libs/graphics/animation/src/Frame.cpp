/*
 * Builds one pose of an animation as a list of per-entry values, either by decoding a packed
 * record or by sampling keyframe curves at a given time. Both paths walk the entries of a shared
 * frame base in order, leave out entries without data, and carry the latest origin along as they
 * go. Rotations end up as sines, cosines and a quaternion made from one shared matrix layout. The
 * ready flag is cleared while the entries are rebuilt and set with release order once they are
 * complete, so a reader should load it with acquire first.
 */
#include "graphics/animation/Frame.h"

#include "core/io/ByteReader.h"
#include "graphics/animation/BoneTransform.h"
#include "graphics/animation/KeyframeCurve.h"
#include "graphics/animation/src/RecordCommon.h"

#include <algorithm>
#include <cmath>
#include <numbers>

// Frame record (big-endian): u8 format, u16 base id (read by the loader), u16 entry count (the
// base's), one flag byte per base entry (bits 0-2: x, y, z present; bits 3-4: no-blend bits), then
// the present axes of each entry in order as signed smarts: sine and cosine for rotations, a value
// and a smart not used here for colours of format 2 and later, else one value.
namespace kor::game {
namespace {

constexpr float kRotationUnit = 16383.0f;
// An absent axis gets sine 0 and this cosine, which divides by kRotationUnit to exactly 1.0, so it
// adds no turn.
constexpr std::int32_t kMissingCosine = 16383;
constexpr float kScaleUnit = 128.0f;
constexpr std::int32_t kScaleDefault = 128;
using records::kGimbalCosine;

// A range test on the enum values: a new type numbered between translate and scale would count as
// moving too.
bool IsMoving(std::uint8_t type) { return type >= kEntryTranslate && type <= kEntryScale; }

// The entry's sines, cosines and quaternion from a rotation matrix laid out as the frame record's.
void SetRotationFromMatrix(FrameEntry& entry, const math::Matrix3& m)
{
    // Rounding can push this element slightly past 1, where asin returns NaN, hence the clamp. It
    // holds minus the sine of x, as FrameRotationMatrix writes it.
    const double sx = std::clamp(-static_cast<double>(m.m[2][1]), -1.0, 1.0);
    const double pitch = std::asin(sx);
    double yaw = 0.0;
    double roll = 0.0;
    // The four elements read in this branch carry the cosine of x as a factor. Near 90 degrees
    // that factor approaches 0 and they no longer give usable angles.
    if (std::fabs(std::cos(pitch)) > kGimbalCosine) {
        yaw = std::atan2(static_cast<double>(m.m[2][0]), static_cast<double>(m.m[2][2]));
        roll = std::atan2(static_cast<double>(m.m[0][1]), static_cast<double>(m.m[1][1]));
    } else {
        // Here y and z turn about the same axis, so z stays 0 and y takes the whole turn. With x
        // at 90 degrees, y = 50 and z = 20 come back as y = 30 and z = 0.
        yaw = std::atan2(-static_cast<double>(m.m[0][2]), static_cast<double>(m.m[0][0]));
    }
    entry.x = static_cast<float>(std::sin(pitch));
    entry.y = static_cast<float>(std::sin(yaw));
    entry.z = static_cast<float>(std::sin(roll));
    entry.cosines[0] = static_cast<float>(std::cos(pitch));
    entry.cosines[1] = static_cast<float>(std::cos(yaw));
    entry.cosines[2] = static_cast<float>(std::cos(roll));
    // The quaternion is made from the stored sines and cosines, not from m, so both forms agree
    // even after the clamp or the gimbal branch.
    math::QuaternionFromMatrix(entry.rotation, FrameRotationMatrix(entry.x, entry.y, entry.z, entry.cosines[0],
                                                                   entry.cosines[1], entry.cosines[2]));
}

// Row 3 is not copied, so multiplying by the result turns a point without adding the translation
// of m.
math::Matrix4 Upper3x3(const math::Matrix4& m)
{
    math::Matrix4 out;
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j)
            out.m[i][j] = m.m[i][j];
    }
    return out;
}

}  // namespace

// With sines 0 and cosines 1 this is the identity. SetRotationFromMatrix picks single elements out
// of this layout, so the two must change together.
math::Matrix3 FrameRotationMatrix(float sx, float sy, float sz, float cx, float cy, float cz)
{
    math::Matrix3 m;
    m.SetGroup(0, {sy * sz * sx + cy * cz, cx * sz, cy * sz * sx - sy * cz});
    m.SetGroup(1, {sy * sx * cz - cy * sz, cx * cz, sy * sz + cy * sx * cz});
    m.SetGroup(2, {sy * cx, -sx, cy * cx});
    return m;
}

// Needs a base that is already decoded and a reader holding exactly one record. On failure it
// returns false and ready stays 0, though entries and count may already be partly filled.
bool Frame::Decode(const shared_ptr<FrameBase>& frameBase, io::ByteReader& reader, std::string* error)
{
    ready.store(0, std::memory_order_release);
    base = frameBase;
    entries.clear();
    count = 0;
    const std::int32_t baseId = base ? base->id : -1;
    if (!base || !base->ready.load(std::memory_order_acquire))
        return records::Fail(error, "frame of base", baseId, "no decoded base");
    const std::uint8_t format = reader.ReadUInt8();
    reader.ReadUInt16();
    const std::uint16_t n = reader.ReadUInt16();
    if (reader.HasFailed())
        return records::Fail(error, "frame of base", baseId, "record is short");
    if (n != base->entryCount)
        return records::Fail(error, "frame of base", baseId, "entry count differs from the base's");
    // The flags are read through a raw pointer below, without the reader's own bounds checks, so
    // their length is checked first.
    if (reader.Remaining() < n)
        return records::Fail(error, "frame of base", baseId, "flags run past the record");
    const std::uint8_t* flags = reader.Data() + reader.Position();
    reader.Skip(n);
    // One frame entry is made per nonzero flag, so this count equals the final size of entries.
    for (std::size_t i = 0; i < n; ++i)
        count += flags[i] != 0 ? 1 : 0;
    entries.reserve(count);

    // latestOrigin follows origin entries even when their flag is 0; accountedOrigin is the last
    // one that was stored or already handed to a moving entry.
    std::int32_t latestOrigin = -1;
    std::int32_t accountedOrigin = -1;
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint8_t type = base->types[i];
        if (type == kEntryOrigin)
            latestOrigin = static_cast<std::int32_t>(i);
        const std::uint8_t flag = flags[i];
        if (flag == 0)
            continue;
        FrameEntry entry;
        entry.entry = static_cast<std::int32_t>(i);
        // A flag of 13 (binary 01101) means x and z are present and noBlend is 1. A flag of 8 has
        // no axes, yet still makes an entry with default values.
        entry.noBlend = static_cast<std::uint8_t>((flag >> 3) & 3);
        std::int32_t values[3] = {0, 0, 0};
        if (type == kEntryRotate) {
            std::int32_t cosines[3] = {kMissingCosine, kMissingCosine, kMissingCosine};
            for (int axis = 0; axis < 3; ++axis) {
                if (flag & (1 << axis)) {
                    values[axis] = reader.ReadSignedSmart();
                    cosines[axis] = reader.ReadSignedSmart();
                }
            }
            entry.x = static_cast<float>(values[0]) / kRotationUnit;
            entry.y = static_cast<float>(values[1]) / kRotationUnit;
            entry.z = static_cast<float>(values[2]) / kRotationUnit;
            for (int axis = 0; axis < 3; ++axis)
                entry.cosines[axis] = static_cast<float>(cosines[axis]) / kRotationUnit;
            math::QuaternionFromMatrix(entry.rotation, FrameRotationMatrix(entry.x, entry.y, entry.z, entry.cosines[0],
                                                                           entry.cosines[1], entry.cosines[2]));
        } else {
            // A missing scale axis must mean unchanged: 128 / 128 = 1.0, while a stored 64 gives
            // 0.5. Other types default to 0.
            const std::int32_t def = type == kEntryScale || type == kEntryTextureScale ? kScaleDefault : 0;
            for (int axis = 0; axis < 3; ++axis) {
                values[axis] = def;
                if (flag & (1 << axis)) {
                    values[axis] = reader.ReadSignedSmart();
                    // The second smart has to be consumed even though its value is dropped, or the
                    // following axes and entries would be read from the wrong place.
                    if (type == kEntryColour && format > 1)
                        reader.ReadSignedSmart();
                }
            }
            entry.x = static_cast<float>(values[0]);
            entry.y = static_cast<float>(values[1]);
            entry.z = static_cast<float>(values[2]);
            switch (type) {
            case kEntryOrigin:
            case kEntryTranslate:
                entry.y = -entry.y;
                break;
            case kEntryScale:
            case kEntryTextureScale:
                entry.x /= kScaleUnit;
                entry.y /= kScaleUnit;
                entry.z /= kScaleUnit;
                break;
            case kEntryTextureRotation:
                // A stored 16383 is half a turn, giving -pi on x and +pi on y or z.
                entry.x = -std::numbers::pi_v<float> * entry.x / kRotationUnit;
                entry.y = std::numbers::pi_v<float> * entry.y / kRotationUnit;
                entry.z = std::numbers::pi_v<float> * entry.z / kRotationUnit;
                break;
            default:
                break;
            }
        }
        if (type == kEntryOrigin) {
            accountedOrigin = static_cast<std::int32_t>(i);
        } else if (IsMoving(type) && latestOrigin > accountedOrigin) {
            // The first moving entry after an origin without data records that origin, and later
            // ones do not repeat it. With an origin at 3 (flag 0) and moving entries 4 and 5, only
            // 4 gets originEntry 3.
            entry.originEntry = latestOrigin;
            accountedOrigin = latestOrigin;
        }
        entries.push_back(entry);
    }
    // The value reads above are not checked one by one; this single test covers them before the
    // frame is published.
    if (reader.HasFailed())
        return records::Fail(error, "frame of base", baseId, "values run past the record");
    if (reader.Remaining() != 0)
        return records::Fail(error, "frame of base", baseId, "bytes left after the record");
    ready.store(1, std::memory_order_release);
    return true;
}

// An entry without curves yields no frame entry. A null base leaves the frame empty and not ready,
// and a skeletonSet out of range makes the entries be treated as having no bone.
void Frame::FromCurves(const shared_ptr<FrameBase>& frameBase, std::span<const std::vector<KeyframeCurve>> entryCurves,
                       std::span<std::vector<CurveState>> states, float time, std::uint8_t skeletonSet)
{
    base = frameBase;
    entries.clear();
    count = 0;
    ready.store(0, std::memory_order_release);
    if (!base)
        return;
    const std::vector<SkeletonBone>* set =
        skeletonSet < base->skeletonSets.size() ? &base->skeletonSets[skeletonSet] : nullptr;
    // Points into the sets owned by base, which this frame keeps alive through its shared pointer.
    const SkeletonBone* bone = nullptr;
    float pivot[3] = {};
    // Origins are numbered in entry order, and that number indexes originBones. The bone and pivot
    // found at an origin apply to the entries after it until the next origin.
    std::size_t nextOrigin = 0;
    for (std::size_t i = 0; i < base->entryCount; ++i) {
        const std::uint8_t type = base->types[i];
        if (type == kEntryOrigin) {
            bone = nullptr;
            if (nextOrigin < base->originBones.size() && set) {
                const std::uint16_t b = base->originBones[nextOrigin];
                if (b < set->size())
                    bone = &(*set)[b];
            }
            ++nextOrigin;
            for (int k = 0; k < 3; ++k)
                pivot[k] = bone ? bone->worldBindMatrix.m[3][k] : 0.0f;
        }
        // This skip comes after the origin handling, so an origin without curves still selects the
        // bone for its followers.
        if (i >= entryCurves.size() || entryCurves[i].empty())
            continue;
        const std::vector<KeyframeCurve>& curves = entryCurves[i];
        std::span<CurveState> curveStates = i < states.size() ? std::span<CurveState>(states[i]) : std::span<CurveState>();
        bool hasKeys[3] = {};
        float v[3] = {};
        for (std::size_t axis = 0; axis < 3; ++axis) {
            // Kept apart from the value, because a sampled 0 looks the same as an axis without
            // keys.
            hasKeys[axis] = axis < curves.size() && !curves[axis].keys.empty();
            v[axis] = EvaluateCurveSlot(curves, curveStates, axis, time, 0.0f);
        }
        FrameEntry entry;
        entry.entry = static_cast<std::int32_t>(i);
        entry.x = v[0];
        entry.y = v[1];
        entry.z = v[2];
        switch (type) {
        case kEntryTranslate:
            if (bone) {
                for (int axis = 0; axis < 3; ++axis) {
                    // An axis without keys rests at the bone's own position; leaving it at 0 would
                    // pull the bone away from its rest pose.
                    if (!hasKeys[axis])
                        v[axis] = bone->restTranslation[axis];
                }
                // The point in the bone's bind space, turned into model space by the bind rotation.
                math::Matrix4 point;
                point.m[3][0] = v[0];
                point.m[3][1] = v[1];
                point.m[3][2] = v[2];
                const math::Matrix4 local = MultiplyMatrices(point, bone->inverseLocalMatrix);
                const math::Matrix4 turned = MultiplyMatrices(local, Upper3x3(bone->worldBindMatrix));
                entry.x = turned.m[3][0];
                entry.y = turned.m[3][1];
                entry.z = turned.m[3][2];
            } else {
                entry.y = -entry.y;
            }
            break;
        case kEntryRotate:
            if (bone) {
                for (int axis = 0; axis < 3; ++axis) {
                    if (!hasKeys[axis])
                        v[axis] = bone->restEuler[axis];
                }
                math::Quaternion q;
                // The y angle is passed before x, unlike the order of the curves.
                math::EulerToQuaternion(q, v[1], v[0], v[2]);
                math::Matrix3 r;
                math::QuaternionToMatrix(r, q);
                math::Matrix4 animated = Upper3x3({});
                for (int a = 0; a < 3; ++a) {
                    for (int b = 0; b < 3; ++b)
                        animated.m[a][b] = r.m[a][b];
                }
                for (int k = 0; k < 3; ++k)
                    animated.m[3][k] = bone->restTranslation[k];
                // The bone's move from its bind pose, in the model's (mirrored) space:
                // flip · inverse(world bind) · animated local · parent's world bind · flip.
                const math::Matrix4 parentWorld = bone->parent ? bone->parent->worldBindMatrix : kSkeletonAxisFlip;
                math::Matrix4 delta = MultiplyMatrices(bone->inverseWorldBindMatrix, animated);
                delta = MultiplyMatrices(delta, parentWorld);
                delta = MultiplyMatrices(MultiplyMatrices(kSkeletonAxisFlip, delta), kSkeletonAxisFlip);
                math::Matrix3 rotation;
                for (int a = 0; a < 3; ++a) {
                    for (int b = 0; b < 3; ++b)
                        rotation.m[a][b] = delta.m[a][b];
                }
                SetRotationFromMatrix(entry, rotation);
            } else {
                entry.cosines[0] = std::cos(entry.x);
                entry.cosines[1] = std::cos(entry.y);
                entry.cosines[2] = std::cos(entry.z);
                // Going through the matrix brings x into -90 to 90 degrees: 120 degrees on x alone
                // becomes 60, with y and z each turned by 180, which is the same rotation.
                SetRotationFromMatrix(entry, FrameRotationMatrix(std::sin(entry.x), std::sin(entry.y), std::sin(entry.z),
                                                                 entry.cosines[0], entry.cosines[1], entry.cosines[2]));
            }
            break;
        case kEntryTextureRotation:
            // The third curve supplies the angle stored in x.
            entry.x = v[2];
            break;
        case kEntryOrigin:
        case kEntryTextureOffset:
            entry.y = -entry.y;
            break;
        default:
            break;
        }
        entry.noBlend = 0;
        // No origin entry is referred to here, since the pivot is stored in the entry itself.
        entry.originEntry = -1;
        for (int k = 0; k < 3; ++k)
            entry.pivot[k] = pivot[k];
        entries.push_back(entry);
    }
    count = static_cast<std::uint32_t>(entries.size());
    ready.store(1, std::memory_order_release);
}

}  // namespace kor::game
