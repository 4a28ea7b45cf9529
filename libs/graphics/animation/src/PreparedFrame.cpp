/*
 * Turns keyframe entries into per-label matrices, colour values and texture channel values, and
 * blends two keyframes in two different ways. PreparedFrame bakes one frame into its own pose at
 * construction, sized by the maxima that FrameLabelMaxima gathers first, and later interpolates
 * the finished matrices. ApplyBlendedFrames instead interpolates the entries themselves and
 * applies the result to a pose supplied by the caller. Both take the entries in order through
 * NextOrigin and then ApplyEntry, because an entry works on the matrices and the running origin
 * left by the ones before it.
 */
#include "graphics/animation/PreparedFrame.h"

#include "graphics/animation/BoneTransform.h"
#include "graphics/animation/LabelGeometry.h"
#include "graphics/animation/src/RecordCommon.h"

#include <algorithm>
#include <cstring>

namespace kor::game {
namespace {

constexpr std::size_t kBoneFloats = SkeletalPose::kBoneFloats;
constexpr std::size_t kFixedOverhead = 256;
constexpr float kStoredTransparencyUnit = 8.0f / 255.0f;

// Totals shared by all PreparedFrame instances. Relaxed ordering is enough because the counters
// stand alone and no other data is published through them.
std::atomic<std::uint64_t> g_memoryInUse{0};
std::atomic<std::uint64_t> g_budget{0};

// Three rows of a 3x3 matrix followed by a translation row, the layout used by all the matrix code
// here.
constexpr float kIdentityLabel[kBoneFloats] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};

using records::IsChannel;
using records::IsColour;
using records::IsTransform;

struct Point {
    float v[3] = {};
};

// The vertex-weighted centre of an entry's labels, each moved by its label's current matrix.
Point LabelCentre(const SkeletalPose& pose, const FrameBase& base, std::size_t entry, const LabelGeometry* geometry)
{
    Point sum;
    if (!geometry)
        return sum;
    // Summed in double so that many vertex-weighted terms lose little precision before the final
    // division.
    double weight = 0.0;
    double acc[3] = {};
    const std::uint16_t* labels = base.LabelsBegin(entry);
    for (std::size_t k = 0; k < base.LabelCount(entry); ++k) {
        const std::size_t label = labels[k];
        if (label >= geometry->GetLabelCount() || label >= pose.boneCount)
            continue;
        const std::uint32_t count = geometry->GetLabelVertexCount(label);
        if (count == 0)
            continue;
        const math::Vector3 c = geometry->GetLabelCentre(label);
        const float* m = pose.Bone(label);
        for (int j = 0; j < 3; ++j) {
            // Points are row vectors: the centre times the 3x3 part, plus the translation at
            // floats 9 to 11.
            const float moved = c.x * m[j] + c.y * m[3 + j] + c.z * m[6 + j] + m[9 + j];
            acc[j] += static_cast<double>(moved) * count;
        }
        weight += count;
    }
    // With no usable label the result stays at zero, which also avoids dividing by zero.
    // Otherwise, centres at 0 with 3 vertices and at 8 with 1 vertex give (0 * 3 + 8 * 1) / 4 = 2.
    if (weight > 0.0) {
        for (int j = 0; j < 3; ++j)
            sum.v[j] = static_cast<float>(acc[j] / weight);
    }
    return sum;
}

// The running origin as an entry leaves it.
Point NextOrigin(const Point& current, const SkeletalPose& pose, const FrameBase& base, const FrameEntry& entry,
                 std::uint8_t type, const float xyz[3], const LabelGeometry* geometry, bool pivotsGiven)
{
    // An entry that carries its own pivot ignores both the running origin and the geometry.
    if (pivotsGiven)
        return Point{{entry.pivot[0], entry.pivot[1], entry.pivot[2]}};
    if (type == kEntryOrigin) {
        // Uses the matrices as earlier entries have left them, so the origin follows labels that
        // have already moved. Without geometry the centre is zero and the origin is just xyz.
        Point o = LabelCentre(pose, base, static_cast<std::size_t>(entry.entry), geometry);
        for (int j = 0; j < 3; ++j)
            o.v[j] += xyz[j];
        return o;
    }
    // A non-origin entry can name another entry whose label centre becomes the origin, with no
    // offset added. Otherwise the origin of the previous entries carries on.
    if (entry.originEntry >= 0 && static_cast<std::size_t>(entry.originEntry) < base.entryCount)
        return LabelCentre(pose, base, static_cast<std::size_t>(entry.originEntry), geometry);
    return current;
}

// Moves the labels' matrices by a translate, rotate or scale entry. The values are copied to locals
// first: the pose's floats could alias them as far as the compiler knows.
void ApplyTransform(SkeletalPose& pose, const std::uint16_t* labels, std::size_t labelCount, std::uint8_t type,
                    const float xyz[3], const math::Matrix3& rotation, const Point& origin)
{
    const float v[3] = {xyz[0], xyz[1], xyz[2]};
    const float o[3] = {origin.v[0], origin.v[1], origin.v[2]};
    float r[9];
    for (int i = 0; i < 9; ++i)
        r[i] = rotation.m[i / 3][i % 3];
    for (std::size_t k = 0; k < labelCount; ++k) {
        const std::size_t label = labels[k];
        if (label >= pose.boneCount)
            continue;
        float* m = pose.Bone(label);
        float* t = m + 9;
        switch (type) {
        case kEntryTranslate:
            for (int j = 0; j < 3; ++j)
                t[j] += v[j];
            break;
        case kEntryRotate:
            // Turning about the origin takes three steps: make the translation relative to it,
            // turn all four rows, then add it back. Because the translation row is turned too, the
            // label swings around the origin as well as turning in place.
            for (int j = 0; j < 3; ++j)
                t[j] -= o[j];
            for (int row = 0; row < 4; ++row) {
                float* w = m + row * 3;
                // The row is overwritten while it is being multiplied, so its old values must be
                // read out first.
                const float a = w[0], b = w[1], c = w[2];
                for (int j = 0; j < 3; ++j)
                    w[j] = a * r[j] + b * r[3 + j] + c * r[6 + j];
            }
            for (int j = 0; j < 3; ++j)
                t[j] += o[j];
            break;
        case kEntryScale:
            // Scaling works about the origin in the same way: a translation of 10 with origin 4
            // and factor 2 becomes (10 - 4) * 2 + 4 = 16.
            for (int j = 0; j < 3; ++j)
                t[j] -= o[j];
            for (int row = 0; row < 4; ++row) {
                for (int j = 0; j < 3; ++j)
                    m[row * 3 + j] *= v[j];
            }
            for (int j = 0; j < 3; ++j)
                t[j] += o[j];
            break;
        default:  // origins move nothing themselves
            return;
        }
    }
}

// Applies one entry's values to the pose's labels and channels.
void ApplyEntry(SkeletalPose& pose, const FrameBase& base, std::size_t entry, std::uint8_t type, const float xyz[3],
                const math::Matrix3& rotation, const Point& origin, bool pivotsGiven)
{
    const std::uint16_t* labels = base.LabelsBegin(entry);
    const std::size_t labelCount = base.LabelCount(entry);
    if (IsTransform(type)) {
        ApplyTransform(pose, labels, labelCount, type, xyz, rotation, origin);
        return;
    }
    for (std::size_t k = 0; k < labelCount; ++k) {
        const std::size_t label = labels[k];
        // Each label owns four consecutive floats in values4 and eight in values8. The cases below
        // write only if the label's whole block fits, so labels beyond the pose are skipped.
        const std::size_t at4 = label * 4;
        const std::size_t at8 = label * 8;
        switch (type) {
        case kEntryTransparency:
            // The two entry formats run in opposite directions. With pivots given, 0.75 is what
            // remains and 0.25 is subtracted; otherwise the value is an amount to remove, so 10
            // takes off 10 * 8 / 255, about 0.31.
            if (at4 + 4 <= pose.values4Count)
                pose.values4[at4 + 3] -= pivotsGiven ? 1.0f - xyz[0] : xyz[0] * kStoredTransparencyUnit;
            break;
        case kEntryColour:
            if (at4 + 4 <= pose.values4Count) {
                if (pivotsGiven) {
                    for (int j = 0; j < 3; ++j)
                        pose.values4[at4 + j] += xyz[j] / 255.0f;
                } else {
                    // In this format the third component has a finer step than the first two: 32
                    // adds 0.5 to either of those but 0.125 to the third.
                    pose.values4[at4] += xyz[0] / 64.0f;
                    pose.values4[at4 + 1] += xyz[1] / 64.0f;
                    pose.values4[at4 + 2] += xyz[2] / 256.0f;
                }
            }
            break;
        case kEntryTextureOffset:
            if (at8 + 8 <= pose.values8Count) {
                pose.values8[at8] += xyz[0];
                pose.values8[at8 + 1] += xyz[1];
            }
            break;
        case kEntryTextureRotation:
            if (at8 + 8 <= pose.values8Count)
                pose.values8[at8 + 4] += xyz[0];
            break;
        case kEntryTextureScale:
            if (at8 + 8 <= pose.values8Count) {
                // Scales multiply what is there while the other channel cases add, so these two
                // floats must start at 1 for a single entry to give its own value.
                pose.values8[at8 + 2] *= xyz[0];
                pose.values8[at8 + 3] *= xyz[1];
            }
            break;
        default:
            break;
        }
    }
}

// Bits are combined with OR because several entries may touch one label, and a hold requested by
// any of them must survive. Bit 2 holds the blend that leaves this frame; bit 1 holds the blend
// that arrives at it.
void MarkNoBlend(std::vector<std::uint8_t>& flags, const FrameBase& base, std::size_t entry, std::uint8_t bits)
{
    const std::uint16_t* labels = base.LabelsBegin(entry);
    for (std::size_t k = 0; k < base.LabelCount(entry); ++k) {
        if (labels[k] < flags.size())
            flags[labels[k]] |= bits;
    }
}

// Returns -1 for an entry without labels, so that adding one to a maximum gives a count of zero.
std::int32_t LargestLabel(const FrameBase& base, std::size_t entry)
{
    std::int32_t largest = -1;
    const std::uint16_t* labels = base.LabelsBegin(entry);
    for (std::size_t k = 0; k < base.LabelCount(entry); ++k)
        largest = std::max<std::int32_t>(largest, labels[k]);
    return largest;
}

std::uint8_t FlagAt(const std::vector<std::uint8_t>& flags, std::size_t label)
{
    return label < flags.size() ? flags[label] : 0;
}

// Interpolates each float separately, so a blend between two rotations is not itself a pure
// rotation: halfway between no turn and a half turn, two axes shrink to zero.
void LerpLabel(float* out, const float* a, const float* b, float f)
{
    for (std::size_t k = 0; k < kBoneFloats; ++k)
        out[k] = a[k] + (b[k] - a[k]) * f;
}

}  // namespace

// Finds the highest label index used by each kind of entry, which the PreparedFrame constructor
// turns into array sizes. Starting from -1 means a kind that never occurs takes no storage, and a
// frame without a base leaves all three at -1.
void FrameLabelMaxima::Compute(const Frame& frame)
{
    maxTransformLabel = maxColourLabel = maxChannelLabel = -1;
    const FrameBase* base = frame.base.Get();
    if (!base)
        return;
    for (const FrameEntry& entry : frame.entries) {
        if (entry.entry < 0 || static_cast<std::size_t>(entry.entry) >= base->entryCount)
            continue;
        const auto index = static_cast<std::size_t>(entry.entry);
        const std::uint8_t type = base->types[index];
        const std::int32_t largest = LargestLabel(*base, index);
        if (IsTransform(type))
            maxTransformLabel = std::max(maxTransformLabel, largest);
        else if (IsColour(type))
            maxColourLabel = std::max(maxColourLabel, largest);
        else if (IsChannel(type))
            maxChannelLabel = std::max(maxChannelLabel, largest);
        // Labels that only serve to locate an origin need matrices too, since LabelCentre leaves
        // out any label beyond the pose's bone count.
        if (entry.originEntry >= 0 && static_cast<std::size_t>(entry.originEntry) < base->entryCount)
            maxTransformLabel = std::max(maxTransformLabel, LargestLabel(*base, static_cast<std::size_t>(entry.originEntry)));
    }
}

// Bakes the source frame into this object's pose. Maxima smaller than the frame needs do not cause
// writes out of range, but entries then have no effect on the labels above them. A null source, or
// one without a base, gives a neutral pose.
PreparedFrame::PreparedFrame(const FrameLabelMaxima& maxima, const shared_ptr<Frame>& source, std::int32_t startOffset,
                             const LabelGeometry* geometry, bool pivotsGiven)
    : start(startOffset), frame(source)
{
    const auto labels = static_cast<std::size_t>(maxima.maxTransformLabel + 1);
    const auto colours = static_cast<std::size_t>(maxima.maxColourLabel + 1);
    const auto channels = static_cast<std::size_t>(maxima.maxChannelLabel + 1);
    pose.Resize(labels, colours * 4, channels * 8);
    // Entries add to, subtract from or multiply the existing values, so neutral ones must be in
    // place before the first entry is applied.
    pose.ResetToIdentity();
    transformNoBlend.assign(labels, 0);
    colourNoBlend.assign(colours, 0);
    channelNoBlend.assign(channels, 0);
    const FrameBase* base = frame ? frame->base.Get() : nullptr;
    if (base) {
        Point origin;
        for (const FrameEntry& entry : frame->entries) {
            if (entry.entry < 0 || static_cast<std::size_t>(entry.entry) >= base->entryCount)
                continue;
            const auto index = static_cast<std::size_t>(entry.entry);
            const std::uint8_t type = base->types[index];
            const float xyz[3] = {entry.x, entry.y, entry.z};
            // The origin must be updated before the entry is applied, because a rotate or scale
            // turns about the origin chosen for that same entry.
            origin = NextOrigin(origin, pose, *base, entry, type, xyz, geometry, pivotsGiven);
            if (type != kEntryOrigin) {
                MarkNoBlend(IsTransform(type) ? transformNoBlend : IsColour(type) ? colourNoBlend : channelNoBlend, *base,
                            index, entry.noBlend);
            }
            math::Matrix3 rotation;
            // With pivots given the rotation is a quaternion; otherwise it is built from the three
            // angle values and their stored cosines.
            if (type == kEntryRotate) {
                if (pivotsGiven)
                    math::QuaternionToMatrix(rotation, entry.rotation);
                else
                    rotation = FrameRotationMatrix(entry.x, entry.y, entry.z, entry.cosines[0], entry.cosines[1],
                                                   entry.cosines[2]);
            }
            ApplyEntry(pose, *base, index, type, xyz, rotation, origin, pivotsGiven);
            hasTransparency |= type == kEntryTransparency ? 1 : 0;
            hasColour |= type == kEntryColour ? 1 : 0;
            hasTexture |= IsChannel(type) ? 1 : 0;
        }
    }
    labelCount = maxima.maxTransformLabel;
    // One byte for each no-blend flag, the pose's floats and a fixed allowance. Ten transform
    // labels of 12 floats and nothing else count as 10 + 480 + 256 = 746 bytes. The destructor
    // subtracts this same value, so it must not change during the object's life.
    m_memorySize = labels + colours + channels + labels * kBoneFloats * sizeof(float) +
                   (colours * 4 + channels * 8) * sizeof(float) + kFixedOverhead;
    g_memoryInUse.fetch_add(m_memorySize, std::memory_order_relaxed);
}

PreparedFrame::~PreparedFrame() { g_memoryInUse.fetch_sub(m_memorySize, std::memory_order_relaxed); }

std::uint64_t PreparedFrame::GetMemoryInUse() { return g_memoryInUse.load(std::memory_order_relaxed); }
void PreparedFrame::SetBudget(std::uint64_t bytes) { g_budget.store(bytes, std::memory_order_relaxed); }
std::uint64_t PreparedFrame::GetBudget() { return g_budget.load(std::memory_order_relaxed); }

const float* PreparedFrame::DefaultLabel(std::size_t) { return kIdentityLabel; }

// Labels this frame does not hold read as identity, which lets frames of different sizes be
// blended without a size check by the caller.
const float* PreparedFrame::LabelOrDefault(std::size_t label) const
{
    return label < pose.boneCount && label < transformNoBlend.size() ? pose.Bone(label) : kIdentityLabel;
}

// Copies matrices to other positions: the first of each pair is the label read here, the second
// the slot written. Slots outside the output are skipped; slot 2 covers floats 24 to 35 and so
// needs at least 36.
void PreparedFrame::WriteMapped(std::span<float> out, std::span<const LabelMapEntry> map) const
{
    // Slot 0 starts as identity, but a pair that names slot 0 overwrites it. Other slots missing
    // from the map keep their contents.
    if (out.size() >= kBoneFloats)
        std::memcpy(out.data(), kIdentityLabel, sizeof kIdentityLabel);
    for (const LabelMapEntry& pair : map) {
        const std::size_t at = static_cast<std::size_t>(pair.second) * kBoneFloats;
        if (at + kBoneFloats <= out.size())
            std::memcpy(out.data() + at, LabelOrDefault(pair.first), sizeof kIdentityLabel);
    }
}

// Like WriteMapped but blending towards the next frame, and without resetting slot 0: a slot the
// map does not name keeps what the caller left there.
void PreparedFrame::BlendMapped(std::span<float> out, const PreparedFrame& next, float fraction,
                                std::span<const LabelMapEntry> map) const
{
    for (const LabelMapEntry& pair : map) {
        const std::size_t at = static_cast<std::size_t>(pair.second) * kBoneFloats;
        if (at + kBoneFloats > out.size())
            continue;
        const std::size_t s = pair.first;
        const float* mine = LabelOrDefault(s);
        // A held label keeps this frame's matrix for the whole transition, whatever the fraction.
        if ((FlagAt(transformNoBlend, s) & 2) || (FlagAt(next.transformNoBlend, s) & 1))
            std::memcpy(out.data() + at, mine, sizeof kIdentityLabel);
        else
            LerpLabel(out.data() + at, mine, next.LabelOrDefault(s), fraction);
    }
}

// Blends the matrices only; colour and texture values in the output are left alone. With 20 labels
// here, 15 in the next frame and 30 in the output, labels 0 to 14 blend between the frames, 15 to
// 19 blend towards identity, and 20 to 29 stay untouched.
void PreparedFrame::Blend(SkeletalPose& out, const PreparedFrame& next, float fraction) const
{
    const std::size_t count = std::min<std::size_t>(transformNoBlend.size(), out.boneCount);
    const std::size_t shared = std::min({count, next.transformNoBlend.size(), static_cast<std::size_t>(next.pose.boneCount)});
    // Most frames hold no no-blend bits: then the shared labels blend as one run of floats.
    bool anyHeld = false;
    for (std::size_t i = 0; i < shared; ++i)
        anyHeld |= ((transformNoBlend[i] & 2) | (next.transformNoBlend[i] & 1)) != 0;
    if (!anyHeld) {
        const float* a = pose.bones;
        const float* b = next.pose.bones;
        float* o = out.bones;
        for (std::size_t k = 0; k < shared * kBoneFloats; ++k)
            o[k] = a[k] + (b[k] - a[k]) * fraction;
    }
    // After the fast run only the labels the next frame lacks remain. If any shared label is held,
    // nothing has been written yet and the loop starts from 0, checking each label.
    for (std::size_t i = anyHeld ? 0 : shared; i < count; ++i) {
        const float* mine = pose.Bone(i);
        if ((transformNoBlend[i] & 2) || (FlagAt(next.transformNoBlend, i) & 1))
            std::memcpy(out.Bone(i), mine, sizeof kIdentityLabel);
        else
            LerpLabel(out.Bone(i), mine, next.LabelOrDefault(i), fraction);
    }
}

// Adds the blend of two frames to the pose as it stands, without resetting it, so the caller
// decides the starting pose. Either frame may be null.
void ApplyBlendedFrames(SkeletalPose& pose, const Frame* a, const Frame* b, float fraction,
                        const LabelGeometry* geometry, const FrameMaskProvider* mask, std::uint8_t maskValue,
                        bool pivotsGiven)
{
    // The first frame's base wins. A frame built on a different base contributes no entries,
    // because its entry numbers would refer to other labels.
    const Frame* any = a && a->base ? a : b && b->base ? b : nullptr;
    if (!any)
        return;
    const FrameBase& base = *any->base;
    std::span<const std::uint8_t> maskBytes;
    if (mask && a && b)
        maskBytes = mask->GetMask(*a, *b);
    std::size_t ca = 0;
    std::size_t cb = 0;
    Point origin;
    // Walks the base's entries with one cursor per frame, so each frame's entries must be in
    // strictly ascending order. An entry that is out of order or repeated would stop its cursor
    // for the rest of the walk.
    for (std::size_t i = 0; i < base.entryCount; ++i) {
        const FrameEntry* ea = nullptr;
        const FrameEntry* eb = nullptr;
        if (a && a->base.Get() == &base && ca < a->entries.size() && a->entries[ca].entry == static_cast<std::int32_t>(i))
            ea = &a->entries[ca++];
        if (b && b->base.Get() == &base && cb < b->entries.size() && b->entries[cb].entry == static_cast<std::int32_t>(i))
            eb = &b->entries[cb++];
        if (!ea && !eb)
            continue;
        const std::uint8_t type = base.types[i];
        // The cursors have already moved on, so a skipped entry does not stall them. Origin
        // entries pass whatever the mask says because later entries turn about them. Entries
        // without a mask byte count as 0, which is the case for all of them when either frame is
        // null.
        if (mask && type != kEntryOrigin && (i < maskBytes.size() ? maskBytes[i] : 0) != maskValue)
            continue;
        FrameEntry def;
        def.entry = static_cast<std::int32_t>(i);
        // An entry present in one frame only blends with the neutral value, 1 for scales and 0 for
        // the rest. A scale of 2 that the second frame lacks is 2 + (1 - 2) * 0.25 = 1.75 at
        // fraction 0.25.
        const float one = type == kEntryScale || type == kEntryTextureScale ? 1.0f : 0.0f;
        def.x = def.y = def.z = one;
        const FrameEntry& va = ea ? *ea : def;
        const FrameEntry& vb = eb ? *eb : def;
        FrameEntry blended = va;
        blended.originEntry = va.originEntry != -1 ? va.originEntry : vb.originEntry;
        // When held, the first side's values stay as copied above. The bits mean the same as in
        // PreparedFrame's blends.
        const bool hold = (va.noBlend & 2) || (vb.noBlend & 1);
        if (!hold) {
            if (type == kEntryRotate) {
                // Interpolating the quaternions keeps the result a true rotation, unlike the
                // float-by-float matrix blend.
                blended.rotation = QuaternionSlerp(va.rotation, vb.rotation, fraction);
            } else {
                blended.x = va.x + (vb.x - va.x) * fraction;
                blended.y = va.y + (vb.y - va.y) * fraction;
                blended.z = va.z + (vb.z - va.z) * fraction;
            }
        }
        for (int j = 0; j < 3; ++j)
            blended.pivot[j] = vb.pivot[j];
        const float xyz[3] = {blended.x, blended.y, blended.z};
        origin = NextOrigin(origin, pose, base, blended, type, xyz, geometry, pivotsGiven);
        math::Matrix3 rotation;
        // The quaternion is used whether or not pivots are given, so rotate entries passed here
        // need it filled in; the angles and cosines are not read.
        if (type == kEntryRotate)
            math::QuaternionToMatrix(rotation, blended.rotation);
        ApplyEntry(pose, base, i, type, xyz, rotation, origin, pivotsGiven);
    }
}

}  // namespace kor::game
