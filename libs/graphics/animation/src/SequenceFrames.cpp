/*
 * Fills one sequence's playback data from either a skeletal clip or a list of frames, then
 * publishes it through the ready flag. The skeletal path sizes the key store, fills it by
 * evaluating the clip or by unpacking baked keys, and only then exposes the keys. The frame path
 * stores frames and durations, then either builds prepared frames or scans the entries for the
 * colour, transparency and texture flags. Both paths store ready last with release order, so a
 * reader that loads it with acquire and sees 1 also sees the fields written before it.
 */
#include "graphics/animation/SequenceFrames.h"

#include "core/threadpool/ThreadPool.h"
#include "graphics/animation/LabelGeometry.h"

#include <algorithm>
#include <future>
#include <limits>
#include <numeric>

namespace kor::game {
namespace {

// An object of another type gives an empty pointer rather than an error, so callers test the
// result. A match is built from both the original pointer and the cast one.
template <class T>
shared_ptr<T> As(const shared_ptr<AssetObject>& object)
{
    T* typed = dynamic_cast<T*>(object.Get());
    return typed ? shared_ptr<T>(object, typed) : shared_ptr<T>();
}

// An object that is not a Frame stays in the list as an empty pointer. Dropping it would shift
// later frames against their durations, which are matched by index.
std::vector<shared_ptr<Frame>> AsFrames(const std::vector<shared_ptr<AssetObject>>& objects)
{
    std::vector<shared_ptr<Frame>> frames;
    frames.reserve(objects.size());
    for (const shared_ptr<AssetObject>& object : objects)
        frames.push_back(As<Frame>(object));
    return frames;
}

// The key index doubles as the clip time, so store[7] holds the clip at time 7.0. The range is
// half open and a call writes only its own elements, which lets disjoint ranges of one store be
// filled at the same time.
void BuildKeys(std::vector<SkeletalKey>& store, std::size_t begin, std::size_t end, const ContentSkeletalClip& clip,
               std::optional<std::int8_t> variant)
{
    for (std::size_t i = begin; i < end; ++i)
        SkeletalKey::Build(store[i], clip, static_cast<float>(i), variant);
}

}  // namespace

// Durations are matched to frames by index: missing ones become 0 and surplus ones are dropped.
// Durations 3, 5, 2 give starts 0, 3, 8. Ready is left alone here, so a caller can go on filling
// before it publishes.
void SequenceFrames::SetFrames(const std::vector<shared_ptr<Frame>>& frames, const std::vector<std::int32_t>& frameDurations)
{
    frameSets = frames;
    durations = frameDurations;
    durations.resize(frames.size(), 0);
    frameStarts.assign(frames.size(), 0);
    std::int64_t sum = 0;
    for (std::size_t i = 0; i < frames.size(); ++i) {
        // The sum runs in 64 bits and is clamped only when stored, so long lists cannot overflow
        // the 32-bit starts.
        frameStarts[i] = static_cast<std::int32_t>(std::clamp<std::int64_t>(sum, 0, std::numeric_limits<std::int32_t>::max()));
        sum += durations[i];
    }
    // Only the first frame supplies the base; an empty list or an empty first frame leaves none.
    base = !frames.empty() && frames[0] ? frames[0]->base : shared_ptr<FrameBase>();
}

// Must succeed before keys are filled, because it gives keyStore its final size. A false return
// comes before any member is changed.
bool SequenceFrames::StartSkeletal(const ContentSkeletalClip& source, std::optional<std::int8_t> variant)
{
    if (source.HasFailed() || !source.base)
        return false;
    // Checked ahead of the allocation below, so an oversized clip costs no memory.
    if (source.GetKeyStoreBytes() > ContentSkeletalClip::kMaxKeyStoreBytes)
        return false;
    // endFrame is inclusive: a value of 9 gives 10 keys, each lasting 1, with starts 0 to 9.
    const std::uint64_t count = static_cast<std::uint64_t>(source.endFrame) + 1;
    keyStore.assign(count, SkeletalKey{});
    durations.assign(count, 1);
    frameStarts.resize(count);
    std::iota(frameStarts.begin(), frameStarts.end(), 0);
    skeletonSet = source.skeletonSet;
    // The separate flag keeps "no variant" apart from variant 0, as both store 0 in variantSet.
    hasVariantSet = variant ? 1 : 0;
    variantSet = variant ? static_cast<std::uint8_t>(*variant) : 0;
    return true;
}

// Call this once all keys are written and no task still touches keyStore.
void SequenceFrames::PublishSkeletal(const shared_ptr<ContentSkeletalClip>& source)
{
    // A raw pointer into keyStore: resizing or clearing the vector afterwards would leave it
    // dangling.
    keys = keyStore.data();
    keyCount = static_cast<std::int32_t>(keyStore.size());
    keyLength = keyCount;
    length = keyCount;
    keyInterval = 1.0f;
    clip = source;
    hasTransparency = source->hasTransparency;
    hasTexture = source->hasTexture;
    colourMode = source->hasColour ? 1 : 2;
    // A base already set is kept; the clip's base only fills a gap.
    if (!base)
        base = source->base;
    ready.store(1, std::memory_order_release);
}

void SequenceFrames::PublishEmpty()
{
    keyStore.clear();
    keys = nullptr;
    keyCount = 0;
    keyLength = 0;
    length = 0;
    clip.Reset();
    ready.store(1, std::memory_order_release);
}

// Returns without publishing when the clip is null or StartSkeletal refuses it, so ready is not
// set by that call.
void SequenceFrames::BuildSkeletal(const shared_ptr<ContentSkeletalClip>& source, std::optional<std::int8_t> variant,
                                   ThreadPool* pool)
{
    if (!source || !StartSkeletal(*source, variant))
        return;
    const std::size_t count = keyStore.size();
    if (!pool) {
        BuildKeys(keyStore, 0, count, *source, variant);
    } else {
        const std::vector<ThreadPool::Range> ranges = pool->PartitionRange(count, kKeysPerChunk);
        std::vector<std::future<void>> tasks;
        // Starts at 1 because the calling thread works through range 0 itself instead of sitting
        // idle.
        for (std::size_t r = 1; r < ranges.size(); ++r) {
            const auto begin = static_cast<std::size_t>(ranges[r].begin);
            const auto end = static_cast<std::size_t>(ranges[r].end);
            tasks.push_back(pool->Submit([this, begin, end, source, variant] {
                BuildKeys(keyStore, begin, end, *source, variant);
            }));
        }
        if (!ranges.empty())
            BuildKeys(keyStore, static_cast<std::size_t>(ranges[0].begin), static_cast<std::size_t>(ranges[0].end),
                      *source, variant);
        // The tasks write into keyStore through this, so they have to finish before the keys are
        // published and before the call returns.
        for (std::future<void>& task : tasks)
            task.wait();
    }
    PublishSkeletal(source);
}

// Decides once for the whole list whether to prepare frames, using the largest transform label
// found in it.
void SequenceFrames::BuildFrameList(const std::vector<shared_ptr<Frame>>& frames,
                                    const std::vector<std::int32_t>& frameDurations, const LabelGeometry* geometry)
{
    SetFrames(frames, frameDurations);
    std::vector<FrameLabelMaxima> maxima(frames.size());
    std::int32_t largest = -1;
    for (std::size_t i = 0; i < frames.size(); ++i) {
        if (frames[i])
            maxima[i].Compute(*frames[i]);
        largest = std::max(largest, maxima[i].maxTransformLabel);
    }
    const std::uint64_t budget = PreparedFrame::GetBudget();
    // A budget of 0 means no limit. Otherwise preparation is skipped once the memory in use has
    // reached the budget, and the list is published without prepared frames.
    const bool prepare = largest >= kPrepareFromLabel && !(budget != 0 && PreparedFrame::GetMemoryInUse() >= budget);
    preparedFrames.clear();
    if (prepare) {
        // Sized to the full list so that indices match frameSets; an empty frame leaves an empty
        // slot.
        preparedFrames.resize(frames.size());
        for (std::size_t i = 0; i < frames.size(); ++i) {
            if (!frames[i])
                continue;
            shared_ptr<PreparedFrame> prepared =
                ObjectPool<PreparedFrame>::MakeShared(maxima[i], frames[i], frameStarts[i], geometry, false);
            hasTransparency |= prepared->hasTransparency;
            hasTexture |= prepared->hasTexture;
            if (prepared->hasColour)
                colourMode = 0;
            preparedFrames[i] = std::move(prepared);
        }
    } else {
        // Without prepared frames the flags come from the entry types, read through each frame's
        // own base.
        for (const shared_ptr<Frame>& frame : frames) {
            if (!frame || !frame->base)
                continue;
            for (const FrameEntry& entry : frame->entries) {
                const std::uint8_t type = frame->base->types[static_cast<std::size_t>(entry.entry)];
                if (type == kEntryTransparency)
                    hasTransparency = 1;
                else if (type == kEntryColour)
                    colourMode = 0;
                else if (type >= kEntryTextureOffset && type <= kEntryTextureScale)
                    hasTexture = 1;
            }
        }
    }
    maxTransforms = largest;
    std::int64_t total = 0;
    for (const std::int32_t duration : durations)
        total += duration;
    length = static_cast<std::int32_t>(std::clamp<std::int64_t>(total, 0, std::numeric_limits<std::int32_t>::max()));
    clip.Reset();
    ready.store(1, std::memory_order_release);
}

// Without a clip object this is a plain frame list; with one, the frames must be baked keys of
// that clip.
void SequenceFrames::BuildStaged(const std::vector<shared_ptr<AssetObject>>& frames,
                                 const std::vector<std::int32_t>& frameDurations,
                                 const shared_ptr<AssetObject>& modelContext, const shared_ptr<AssetObject>& clipObject,
                                 std::optional<std::int8_t> variant)
{
    if (!clipObject) {
        BuildFrameList(AsFrames(frames), frameDurations, dynamic_cast<const LabelGeometry*>(modelContext.Get()));
        return;
    }
    const shared_ptr<ContentSkeletalClip> source = As<ContentSkeletalClip>(clipObject);
    if (source && (source->HasFailed() || !source->base)) {
        // A clip that could not be loaded plays nothing: published empty, so that the sequence
        // keeps this answer instead of building again on every ask.
        PublishEmpty();
        return;
    }
    // StartSkeletal has to run before the size comparison, since it sets the size of keyStore. A
    // clip with endFrame 9 therefore needs exactly 10 baked frames.
    if (!source || !StartSkeletal(*source, variant) || frames.size() != keyStore.size())
        return;
    for (std::size_t i = 0; i < frames.size(); ++i) {
        // An empty run of values is accepted and leaves that key absent. A wrong type or a run of
        // the wrong length ends the build before anything is published.
        const auto* baked = dynamic_cast<const BakedFrame*>(frames[i].Get());
        if (!baked || !keyStore[i].Unpack(baked->values, source->GetBoneCount(), source->GetValues4Count(),
                                          source->GetValues8Count()))
            return;
    }
    PublishSkeletal(source);
}

// The counts serve as durations, and ready is not set here.
void SequenceFrames::SetFrameSets(const std::vector<shared_ptr<AssetObject>>& frameSetObjects,
                                  const std::vector<std::int32_t>& frameCounts, const std::vector<std::int32_t>&)
{
    SetFrames(AsFrames(frameSetObjects), frameCounts);
}

// The option is reinterpreted as signed, so 255 arrives as -1, which SkeletalKey::Build treats as
// no change of skeleton set.
void SequenceFrames::EvaluateSkeleton(const shared_ptr<AssetObject>& skeleton, std::uint8_t option)
{
    BuildSkeletal(As<ContentSkeletalClip>(skeleton), static_cast<std::int8_t>(option));
}

void SequenceFrames::BuildFrames(const std::vector<shared_ptr<AssetObject>>& frameSetObjects,
                                 const std::vector<std::int32_t>& frameCounts, const std::vector<SequenceFrameRecord>&)
{
    BuildFrameList(AsFrames(frameSetObjects), frameCounts, nullptr);
}

}  // namespace kor::game
