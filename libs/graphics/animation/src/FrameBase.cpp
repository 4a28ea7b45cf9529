#include "graphics/animation/FrameBase.h"

#include "core/io/ByteReader.h"
#include "graphics/animation/BoneTransform.h"
#include "graphics/animation/src/RecordCommon.h"

#include <algorithm>

// Frame base record (big-endian):
//   u16 n; 0xFFFF: u8 version, then the real u16 n (else version 4)
//   n type bytes (6 reads as 2); 3n bytes not used here
//   n unsigned smarts: label counts; then each entry's labels as unsigned smarts
//   u16 bone count, u8 skeleton-set count S; per bone: u16 parent (0xFFFF: none on bone 0, bone 0
//     elsewhere), then S records of 76 bytes (SkeletonBone::Read)
//   u16 m; for 1..32767: m u16 origin bones (0xFFFF reads as 0)
//   version 5+: u8 point count; per point: name (0 then NUL-terminated text; any other byte is an
//     empty name), u16 key, u16 value, seven floats
namespace kor::game {
namespace {

constexpr std::uint16_t kExtendedForm = 0xFFFF;
constexpr std::uint16_t kNoParent = 0xFFFF;
constexpr std::uint8_t kStoredRotate = 6;
constexpr std::uint8_t kPlainVersion = 4;
constexpr std::uint8_t kPointsVersion = 5;
constexpr std::size_t kSkippedBytesPerEntry = 3;
constexpr std::uint16_t kMaxOriginBones = 32767;


}  // namespace

bool FrameBase::Decode(std::int32_t baseId, io::ByteReader& reader, std::string* error)
{
    id = baseId;
    ready.store(0, std::memory_order_release);
    std::uint16_t n = reader.ReadUInt16();
    std::uint8_t version = kPlainVersion;
    if (n == kExtendedForm) {
        version = reader.ReadUInt8();
        n = reader.ReadUInt16();
    }
    if (reader.HasFailed() || reader.Remaining() < n * (1 + kSkippedBytesPerEntry + 1))
        return records::Fail(error, "frame base", id, "entry table runs past the record");
    entryCount = n;
    types.resize(n);
    for (std::uint8_t& type : types) {
        type = reader.ReadUInt8();
        if (type == kStoredRotate)
            type = kEntryRotate;
    }
    reader.Skip(kSkippedBytesPerEntry * n);
    labelStarts.assign(static_cast<std::size_t>(n) + 1, 0);
    std::uint64_t total = 0;
    for (std::size_t i = 0; i < n; ++i) {
        total += static_cast<std::uint32_t>(reader.ReadSmart());
        labelStarts[i + 1] = static_cast<std::uint32_t>(total);
    }
    // Every label takes at least one byte: a count beyond the bytes left is not a record.
    if (reader.HasFailed() || total > reader.Remaining())
        return records::Fail(error, "frame base", id, "label counts exceed the record");
    labels.resize(total);
    maxLabel = maxChannelLabel = maxColourLabel = -1;
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint8_t type = types[i];
        for (std::uint32_t k = labelStarts[i]; k < labelStarts[i + 1]; ++k) {
            const std::int32_t label = reader.ReadSmart();
            labels[k] = static_cast<std::uint16_t>(label);
            maxLabel = std::max(maxLabel, label);
            if (type >= kEntryTextureOffset && type <= kEntryTextureScale)
                maxChannelLabel = std::max(maxChannelLabel, label);
            if (type == kEntryTransparency || type == kEntryColour)
                maxColourLabel = std::max(maxColourLabel, label);
        }
    }

    boneCount = reader.ReadUInt16();
    const std::uint8_t setCount = reader.ReadUInt8();
    if (reader.HasFailed() ||
        reader.Remaining() / (2 + SkeletonBone::kRecordSize * setCount) < boneCount)
        return records::Fail(error, "frame base", id, "bone section runs past the record");
    skeletonSets.assign(setCount, std::vector<SkeletonBone>(boneCount));
    for (std::size_t b = 0; b < boneCount; ++b) {
        const std::uint16_t raw = reader.ReadUInt16();
        std::int16_t parent = -1;
        if (raw != kNoParent || b != 0)
            parent = raw == kNoParent ? 0 : static_cast<std::int16_t>(raw);
        // World binds are computed through parents, and poses compose in index order: a parent
        // must come before its child (bone 0 has none).
        if (b == 0 ? raw != kNoParent : raw != kNoParent && raw >= b)
            return records::Fail(error, "frame base", id, "a bone's parent does not come before it");
        for (std::uint8_t s = 0; s < setCount; ++s)
            skeletonSets[s][b].Read(reader, parent);
    }

    originBones.clear();
    const std::uint16_t m = reader.ReadUInt16();
    if (m >= 1 && m <= kMaxOriginBones) {
        if (reader.Remaining() / 2 < m)
            return records::Fail(error, "frame base", id, "origin bones run past the record");
        originBones.resize(m);
        for (std::uint16_t& bone : originBones) {
            const std::uint16_t raw = reader.ReadUInt16();
            bone = raw == kNoParent ? 0 : raw;
            if (boneCount != 0 && bone >= boneCount)
                return records::Fail(error, "frame base", id, "an origin drives a bone beyond the bones");
        }
    }

    points.clear();
    if (version >= kPointsVersion) {
        const std::uint8_t pointCount = reader.ReadUInt8();
        for (std::uint8_t p = 0; p < pointCount && !reader.HasFailed(); ++p) {
            FramePoint point;
            if (reader.Remaining() != 0 && reader.Data()[reader.Position()] == 0)
                reader.ReadString(point.name, true);
            else
                reader.ReadUInt8();
            point.key = reader.ReadUInt16();
            point.value = reader.ReadUInt16();
            for (float& value : point.values)
                value = reader.ReadFloat();
            auto at = std::lower_bound(points.begin(), points.end(), point.key,
                                       [](const FramePoint& a, std::uint16_t key) { return a.key < key; });
            if (at != points.end() && at->key == point.key)
                *at = std::move(point);
            else
                points.insert(at, std::move(point));
        }
    }
    if (reader.HasFailed())
        return records::Fail(error, "frame base", id, "record is short");
    if (reader.Remaining() != 0)
        return records::Fail(error, "frame base", id, "bytes left after the record");

    originOfBone.assign(boneCount, 0);
    originIndexOfEntry.assign(n, -1);
    std::int32_t origin = -1;
    for (std::size_t i = 0; i < n; ++i) {
        if (types[i] == kEntryOrigin) {
            ++origin;
            if (boneCount != 0 && static_cast<std::size_t>(origin) < originBones.size())
                originOfBone[originBones[static_cast<std::size_t>(origin)]] = static_cast<std::uint16_t>(i);
        }
        originIndexOfEntry[i] = static_cast<std::int16_t>(origin);
    }
    for (std::vector<SkeletonBone>& set : skeletonSets) {
        for (SkeletonBone& bone : set)
            bone.parent = bone.parentIndex >= 0 ? &set[static_cast<std::size_t>(bone.parentIndex)] : nullptr;
        for (SkeletonBone& bone : set)
            bone.ComputeWorldBind();
    }
    // Bone j moves the labels of the entry after its origin; of several bones naming one entry the
    // last wins, and of entries sharing a label the one of the later bone. Each entry is walked
    // once, in the order of its last bone, so that many bones over one large entry stay cheap.
    labelBone.assign(static_cast<std::size_t>(maxLabel + 1), 0);
    std::vector<std::pair<std::uint16_t, std::uint16_t>> entryBones;  // (last bone, entry)
    std::vector<std::int32_t> lastBone(n, -1);
    for (std::size_t j = 0; j < boneCount; ++j) {
        const std::size_t entry = static_cast<std::size_t>(originOfBone[j]) + 1;
        if (entry < n)
            lastBone[entry] = static_cast<std::int32_t>(j);
    }
    for (std::size_t entry = 0; entry < n; ++entry) {
        if (lastBone[entry] >= 0)
            entryBones.emplace_back(static_cast<std::uint16_t>(lastBone[entry]), static_cast<std::uint16_t>(entry));
    }
    std::sort(entryBones.begin(), entryBones.end());
    for (const auto& [bone, entry] : entryBones) {
        for (std::uint32_t k = labelStarts[entry]; k < labelStarts[entry + 1u]; ++k)
            labelBone[labels[k]] = bone;
    }
    ready.store(1, std::memory_order_release);
    return true;
}

math::Matrix4 FrameBase::SkeletonSetTransform(std::int32_t a, std::int32_t b, std::size_t bone) const
{
    if (b < 0 || a == b || a < 0 || static_cast<std::size_t>(a) >= skeletonSets.size() ||
        static_cast<std::size_t>(b) >= skeletonSets.size() || bone >= boneCount)
        return {};
    const SkeletonBone& from = skeletonSets[static_cast<std::size_t>(a)][bone];
    const SkeletonBone& to = skeletonSets[static_cast<std::size_t>(b)][bone];
    return MultiplyMatrices(from.inverseLocalMatrix, to.localMatrix);
}

const std::uint16_t* FrameBase::LabelsBegin(std::size_t entry) const
{
    return entry < entryCount ? labels.data() + labelStarts[entry] : nullptr;
}

std::size_t FrameBase::LabelCount(std::size_t entry) const
{
    return entry < entryCount ? labelStarts[entry + 1] - labelStarts[entry] : 0;
}

}  // namespace kor::game
