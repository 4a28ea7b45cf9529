/*
 * Loads a skeletal clip in two steps, first its record and then the frame base that the record
 * names, and decodes the record into keyframe curves for the base's bones and entries. Load is
 * polled: false means content is still pending, true means the clip is settled, and m_failed tells
 * a decoded clip from one given up. DecodeRecord fills the base, frame range and curve tables,
 * which the size queries and BakeFrame then read. Without a base those queries answer zero or
 * empty.
 */
#include "graphics/animation/ContentSkeletalClip.h"

#include "content/kx5/Kx5Client.h"
#include "core/Time.h"
#include "core/io/ByteReader.h"
#include "core/log/Logger.h"
#include "graphics/animation/SkeletalKey.h"
#include "graphics/animation/src/RecordCommon.h"

#include <cstdio>

namespace kor::game {
namespace {

using records::kBaseIdOffset;
using records::kBytesPerKeyBone;
using records::kRequestClass;
using records::kRequestPriority;
constexpr std::uint8_t kNoSlot = 0xFF;

enum TargetKind : std::uint8_t {
    kTargetDropped = 0,
    kTargetBone = 1,
    kTargetTexture = 2,
    kTargetColour = 3,
    kTargetTransparency = 4,
    kTargetEntry = 5,
};

// Channel codes 1-17 name a slot of the nine per target; 0 and 18+ name none.
std::uint8_t SlotOf(std::uint8_t code)
{
    // Codes 1-9 give slots 0-8, codes 10-15 give 0-5 and code 16 gives 0, so codes 1, 10 and 16
    // share a slot. The entry for 17 is kNoSlot, and a curve with that code is dropped.
    static constexpr std::uint8_t kSlots[18] = {kNoSlot, 0, 1, 2, 3, 4, 5, 6, 7, 8, 0, 1, 2, 3, 4, 5, 0, kNoSlot};
    return code < 18 ? kSlots[code] : kNoSlot;
}

// Curves an entry target reserves on its first use, by target kind.
std::uint8_t ReservedCurves(std::uint8_t kind)
{
    // The default of 255 lies above the highest slot, 8, so an entry first used by another kind
    // refuses no slot on that count.
    switch (kind) {
    case kTargetBone:
    case kTargetTexture:
        return 9;
    case kTargetColour:
    case kTargetEntry:
        return 3;
    case kTargetTransparency:
        return 1;
    default:
        return 255;
    }
}

void Place(std::vector<KeyframeCurve>& curves, std::uint8_t slot, KeyframeCurve&& curve)
{
    // The list grows just far enough: slot 4 in an empty list makes five curves, the first four
    // default ones. A second curve for the same slot replaces the first.
    if (curves.size() <= slot)
        curves.resize(static_cast<std::size_t>(slot) + 1);
    curves[slot] = std::move(curve);
}

}  // namespace

ClipAddress ClipAddressOf(std::int32_t clipId) { return {static_cast<std::uint32_t>(clipId), 0}; }

ContentSkeletalClip::ContentSkeletalClip(std::int32_t clipId, Kx5Client* content,
                                         const config::ArchiveDescriptor* clipArchive,
                                         const config::ArchiveDescriptor* baseArchive)
    : SkeletalClip(clipId), m_content(content), m_clipArchive(clipArchive), m_baseArchive(baseArchive)
{
}

// Settles the clip as failed. Setting m_loaded as well stops further attempts, since Load returns
// at once when it is set, while m_failed keeps GetBakeFrameCount at 0.
void ContentSkeletalClip::GiveUp(const std::string& reason)
{
    core::Logger::Get().Write("skeletal clip " + std::to_string(GetClipId()) + ": " + reason, kLogWarning);
    m_file.Reset();
    entryCurves.clear();
    boneCurves.clear();
    base.Reset();
    m_failed = true;
    m_loaded = true;
}

bool ContentSkeletalClip::Load()
{
    if (m_loaded)
        return true;
    lastUse = GetMilliseconds();
    if (!m_content || !m_clipArchive || !m_baseArchive || GetClipId() < 0) {
        GiveUp("no content to load from");
        return true;
    }
    // m_file keeps the record between polls, so waiting for the frame base does not fetch the clip
    // again.
    if (!m_file) {
        const ClipAddress address = ClipAddressOf(GetClipId());
        const LoadResult& clip = m_content->GetGroup(m_file, *m_clipArchive, address.group, address.file,
                                                     kRequestPriority, kRequestClass, true, false);
        if (clip.IsPending())
            return false;
        if (!clip.IsReady() || !m_file) {
            GiveUp("not in the content");
            return true;
        }
    }
    const std::span<const std::uint8_t> bytes = m_file->Span();
    if (bytes.size() < kBaseIdOffset + 2) {
        GiveUp("record is short");
        return true;
    }
    // The id is stored high byte first: bytes 0x01 and 0x2C give 300.
    const std::uint32_t baseId = static_cast<std::uint32_t>(bytes[kBaseIdOffset]) << 8 | bytes[kBaseIdOffset + 1];
    Kx5BufferRef baseBytes;
    const LoadResult& found =
        m_content->GetGroup(baseBytes, *m_baseArchive, baseId, 0, kRequestPriority, kRequestClass, true, false);
    if (found.IsPending())
        return false;
    if (!found.IsReady() || !baseBytes) {
        GiveUp("its frame base " + std::to_string(baseId) + " is not in the content");
        return true;
    }
    shared_ptr<FrameBase> decoded = ObjectPool<FrameBase>::MakeShared();
    io::ByteReader reader(baseBytes->Span());
    std::string error;
    // The base has to be decoded first, because DecodeRecord refuses one that is not ready and
    // sizes its curve tables by the base's counts. On success DecodeRecord sets m_loaded itself.
    if (!decoded->Decode(static_cast<std::int32_t>(baseId), reader, &error) ||
        !DecodeRecord(bytes, decoded, &error)) {
        GiveUp(error);
        return true;
    }
    // The curves now hold what is needed from the record, so its raw bytes are let go.
    m_file.Reset();
    core::Logger::Get().Write("skeletal clip " + std::to_string(GetClipId()) + " ready: " +
                                  std::to_string(GetBakeFrameCount()) + " keys over " + std::to_string(GetBoneCount()) +
                                  " bones",
                              kLogInfo);
    return true;
}

bool ContentSkeletalClip::DecodeRecord(std::span<const std::uint8_t> bytes, const shared_ptr<FrameBase>& frameBase,
                                       std::string* error)
{
    // Undoes a partial decode but leaves m_loaded and m_failed alone; Load settles those through
    // GiveUp.
    auto fail = [&](const std::string& what) {
        if (error)
            *error = "clip " + std::to_string(GetClipId()) + ": " + what;
        entryCurves.clear();
        boneCurves.clear();
        base.Reset();
        return false;
    };
    // The acquire load keeps the reads of the base's counts below from moving ahead of this check.
    if (!frameBase || !frameBase->ready.load(std::memory_order_acquire))
        return fail("no decoded frame base");
    base = frameBase;
    io::ByteReader reader(bytes);
    reader.ReadUInt8();
    reader.ReadUInt16();
    firstFrame = reader.ReadUInt16();
    endFrame = reader.ReadUInt16();
    skeletonSet = reader.ReadUInt8();
    const std::uint16_t curveCount = reader.ReadUInt16();
    if (reader.HasFailed())
        return fail("record is short");
    if (endFrame < firstFrame)
        return fail("frames end (" + std::to_string(endFrame) + ") before they begin (" + std::to_string(firstFrame) + ")");
    // Needs base and endFrame, so it comes after both are set, and it rejects an oversized clip
    // before any curve is decoded.
    const std::uint64_t keyBytes = GetKeyStoreBytes();
    if (keyBytes > kMaxKeyStoreBytes)
        return fail("its keys would take " + std::to_string(keyBytes) + " bytes");
    if (firstFrame > 0) {
        core::Logger::Get().Write("skeletal clip " + std::to_string(GetClipId()) + " starts at frame " +
                                      std::to_string(firstFrame) + "; its keys still count from frame 0",
                                  kLogInfo);
    }

    hasColour = hasTransparency = hasTexture = 0;
    entryCurves.assign(frameBase->entryCount, {});
    boneCurves.assign(frameBase->boneCount, {});
    // Holds the slot limit of each entry, with 0 for not used yet. The first kind to reach an
    // entry fixes its limit: after a transparency curve the limit is 1, and a texture curve for
    // slot 3 of that entry is dropped.
    std::vector<std::uint8_t> reserved(frameBase->entryCount, 0);
    for (std::uint32_t c = 0; c < curveCount; ++c) {
        const std::uint8_t kind = reader.ReadUInt8();
        const std::int32_t index = reader.ReadSignedSmart();
        const std::uint8_t slot = SlotOf(reader.ReadUInt8());
        KeyframeCurve curve;
        if (!curve.Decode(reader))
            return fail("curve " + std::to_string(c) + " runs past the record");
        // Dropped curves are still read through, so the next one starts where it should.
        if (index < 0 || kind == kTargetDropped || slot == kNoSlot)
            continue;
        if (kind == kTargetBone) {
            // Tested before the index is resolved, because the fallback below picks bone 0, which
            // does not exist in a base without bones.
            if (frameBase->boneCount == 0 || slot >= kBoneCurves)
                continue;
            // An index past the last bone lands on bone 0, unlike an entry index, which is dropped
            // when out of range.
            const std::size_t bone = static_cast<std::size_t>(index) < frameBase->boneCount ? static_cast<std::size_t>(index) : 0;
            Place(boneCurves[bone], slot, std::move(curve));
            continue;
        }
        if (static_cast<std::size_t>(index) >= frameBase->entryCount)
            continue;
        const auto entry = static_cast<std::size_t>(index);
        if (reserved[entry] == 0)
            reserved[entry] = ReservedCurves(kind);
        // Colour needs its own bound because the limit may come from another kind: on an entry
        // first used by a texture curve the limit is 9, so colour slot 5 would pass the first
        // test.
        if (slot >= reserved[entry] || (kind == kTargetColour && slot > 2))
            continue;
        Place(entryCurves[entry], slot, std::move(curve));
        // The flags are raised only for curves that were stored; dropped ones have already left
        // the loop body.
        if (kind == kTargetTexture)
            hasTexture = 1;
        else if (kind == kTargetColour)
            hasColour = 1;
        else if (kind == kTargetTransparency)
            hasTransparency = 1;
    }
    // The curves must use up the record exactly, so leftover bytes count as a misread and the
    // whole clip fails.
    if (reader.Remaining() != 0)
        return fail("bytes left after the curves");
    m_loaded = true;
    m_failed = false;
    return true;
}

std::uint64_t ContentSkeletalClip::GetKeyStoreBytes() const
{
    // Keys run from frame 0 through endFrame whatever firstFrame is: frames 10 to 59 still take 60
    // keys. The sum is widened to 64 bits before the limit check uses it.
    const std::uint64_t perKey = GetBoneCount() * kBytesPerKeyBone + (GetValues4Count() + GetValues8Count()) * sizeof(float);
    return (static_cast<std::uint64_t>(endFrame) + 1) * perKey;
}

std::uint32_t ContentSkeletalClip::GetBakeFrameCount() const
{
    return m_loaded && !m_failed && base ? static_cast<std::uint32_t>(endFrame) + 1 : 0;
}

void ContentSkeletalClip::BakeFrame(std::int32_t frame, BakeWorkArea&, std::optional<std::int8_t> variant,
                                    BakedFrame& out) const
{
    // The output is reset before the base is checked, so a clip without a base yields the frame
    // number and no values instead of leftovers from an earlier bake.
    out.frame = frame;
    out.values.clear();
    if (!base)
        return;
    SkeletalKey key;
    SkeletalKey::Build(key, *this, static_cast<float>(frame), variant);
    key.Pack(out.values);
}

std::span<const SkeletonBone> ContentSkeletalClip::GetBones() const
{
    // skeletonSet is a byte taken from the record and may lie past the sets of this base; such a
    // clip has no bones.
    if (!base || skeletonSet >= base->skeletonSets.size())
        return {};
    // The span looks into the base's storage and is valid only while the base is alive.
    return base->skeletonSets[skeletonSet];
}

std::size_t ContentSkeletalClip::GetValues4Count() const
{
    // Labels count from 0, so a highest label of 2 means three labels and 12 floats.
    return base ? static_cast<std::size_t>(base->maxColourLabel + 1) * 4 : 0;
}

std::size_t ContentSkeletalClip::GetValues8Count() const
{
    return base ? static_cast<std::size_t>(base->maxChannelLabel + 1) * 8 : 0;
}

}  // namespace kor::game
