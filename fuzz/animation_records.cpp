// Decodes the animation records from arbitrary input: a frame base from the first part, then the
// rest as a frame over that base, as a skeletal clip over it and as a keyframe curve; a decoded clip
// builds one key and a decoded curve is evaluated across and beyond its keys. Checks what must
// hold for any input: a record that fails leaves nothing marked ready, a decoded base's tables fit
// its entries and bones (every bone's parent comes first), a decoded frame's entries lie inside its
// base and a key has one transform per bone of the clip's set.
#include "FuzzCheck.h"
#include "core/ObjectPool.h"
#include "core/io/ByteReader.h"
#include "graphics/animation/ContentSkeletalClip.h"
#include "graphics/animation/Frame.h"
#include "graphics/animation/FrameBase.h"
#include "graphics/animation/KeyframeCurve.h"
#include "graphics/animation/PreparedFrame.h"
#include "graphics/animation/SkeletalKey.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

namespace {

using kor::fuzz::Check;

void CheckBase(const kor::game::FrameBase& base)
{
    Check(base.types.size() == base.entryCount);
    Check(base.labelStarts.size() == static_cast<std::size_t>(base.entryCount) + 1);
    Check(base.labelStarts.back() == base.labels.size());
    Check(base.labelBone.size() == static_cast<std::size_t>(base.maxLabel + 1));
    for (const auto& set : base.skeletonSets) {
        Check(set.size() == base.boneCount);
        for (std::size_t b = 0; b < set.size(); ++b)
            Check(b == 0 ? set[b].parentIndex == -1 : set[b].parentIndex >= 0 && static_cast<std::size_t>(set[b].parentIndex) < b);
    }
    for (const std::uint16_t bone : base.originBones)
        Check(base.boneCount == 0 || bone < base.boneCount);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 3)
        return 0;
    const std::size_t baseSize = std::min<std::size_t>(size - 2, static_cast<std::size_t>(data[0]) << 8 | data[1]);
    const std::span<const std::uint8_t> baseBytes(data + 2, baseSize);
    const std::span<const std::uint8_t> rest(data + 2 + baseSize, size - 2 - baseSize);

    auto base = kor::ObjectPool<kor::game::FrameBase>::MakeShared();
    kor::io::ByteReader baseReader(baseBytes);
    const bool baseRead = base->Decode(1, baseReader);
    Check(baseRead == (base->ready == 1));

    kor::game::KeyframeCurve curve;
    kor::io::ByteReader curveReader(rest);
    if (curve.Decode(curveReader)) {
        kor::game::CurveState state;
        for (float t = -70000.0f; t <= 70000.0f; t += 9973.0f)
            (void)curve.Evaluate(t, state);
        if (!curve.keys.empty())
            (void)curve.Evaluate(static_cast<float>(curve.keys.back().time) + 0.5f, state);
    }
    if (!baseRead)
        return 0;
    CheckBase(*base);

    auto frame = kor::ObjectPool<kor::game::Frame>::MakeShared();
    kor::io::ByteReader frameReader(rest);
    if (frame->Decode(base, frameReader)) {
        Check(frame->entries.size() == frame->count);
        for (const auto& entry : frame->entries)
            Check(entry.entry >= 0 && entry.entry < base->entryCount && entry.originEntry < base->entryCount);
        kor::game::FrameLabelMaxima maxima;
        maxima.Compute(*frame);
        // Keep the prepared pose small: labels are 16-bit, so this bounds the work.
        const kor::game::PreparedFrame prepared(maxima, frame, 0, nullptr, false);
        Check(prepared.labelCount == maxima.maxTransformLabel);
    } else {
        Check(frame->ready == 0);
    }

    kor::game::ContentSkeletalClip clip(1, nullptr, nullptr, nullptr);
    if (clip.DecodeRecord(rest, base)) {
        Check(clip.endFrame >= clip.firstFrame);
        kor::game::SkeletalKey key;
        kor::game::SkeletalKey::Build(key, clip, static_cast<float>(clip.endFrame), std::int8_t{1});
        Check(key.bones.size() == clip.GetBoneCount());
        Check(key.values4.size() == clip.GetValues4Count() && key.values8.size() == clip.GetValues8Count());
    } else {
        Check(!clip.base);
    }
    return 0;
}
