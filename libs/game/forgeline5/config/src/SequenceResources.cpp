/*
 * Builds the animation of a sequence over repeated calls that do not block. GetAnimation collects
 * finished loads into the caches, then answers from a cache, from a finished bake or by staging
 * frames anew. Plain sequences take their frames from frame sets; a skeletal clip is baked into
 * frames on pool threads first. Both routes end in StartLoad, which hands the staged frames to a
 * worker task. While m_jobs holds futures, m_frames and m_durations belong to the bake jobs and
 * nothing else may resize or move them.
 */
#include "game/forgeline5/config/SequenceResources.h"

#include "core/ObjectPool.h"
#include "core/threadpool/ThreadPool.h"
#include "game/forgeline5/config/SeqType.h"

#include <algorithm>
#include <chrono>

namespace kor::util {

// Settles a finished task once: its output replaces the animation, or the animation is cleared,
// and the task is dropped, so later calls answer from animation alone. While the task runs the
// answer is false, even though animation may already hold the target being built.
bool AsyncAnimation::Poll()
{
    if (!task)
        return static_cast<bool>(animation);
    if (task->GetState() != kAssetFinished)
        return false;
    const shared_ptr<game::SequenceAnimationTarget>& built = task->m_output;
    if (task->m_resultCode == kAssetResultPresent && built && built->IsLoaded())
        animation = built;
    else
        animation.Reset();
    // Released only after the copy above, because built is a reference into the task.
    task.Reset();
    return static_cast<bool>(animation);
}

}  // namespace kor::util

namespace kor::config {
namespace {

// The inserts here all pass this cost, so a long animation weighs no more in a cache than a short
// one.
constexpr std::int32_t kSequenceEntryCost = 1;
constexpr std::int32_t kBakedDuration = 1;
// A bake is cut into several ranges per pool thread: a thread that finishes early takes the ranges
// still queued behind a thread that runs slower (one sharing its core), so the bake does not wait
// for the slowest of equal shares.
constexpr std::uint32_t kBakeRangesPerThread = 8;

// Sign-extends the id: -1 becomes the all-ones key and cannot meet a non-negative id.
std::uint64_t IdKey(std::int32_t id) { return static_cast<std::uint64_t>(static_cast<std::int64_t>(id)); }

// The object of id in cache (made on a miss), when it is loaded; a loading one is polled at most
// once per interval.
template <class Object, class Make, class Poll>
shared_ptr<Object> LoadedObject(::kor::LruCache<Object>& cache, std::int32_t id, SequenceLoaders& loaders, Make make,
                                Poll poll)
{
    shared_ptr<Object> object;
    if (auto* entry = cache.Find(IdKey(id))) {
        object = entry->m_value;
    } else {
        object = make(id);
        if (!object)
            return {};
        // Cached before it has loaded, so the next call finds the same object and its last poll
        // time instead of starting over. A null from make is not cached and is tried again on the
        // next call.
        cache.Insert(object, kSequenceEntryCost, IdKey(id));
    }
    if (object->IsLoaded())
        return object;
    const std::int64_t now = loaders.NowMs();
    if (object->m_lastPollMs < now - SequenceListResources::kPollIntervalMs) {
        object->m_lastPollMs = now;
        if (poll(*object))
            return object;
    }
    return {};
}

}  // namespace

shared_ptr<game::FrameSet> SequenceListResources::GetFrameSet(std::int32_t groupId)
{
    if (!m_loaders)
        return {};
    return LoadedObject(
        m_frameSets, groupId, *m_loaders, [this](std::int32_t id) { return m_loaders->MakeFrameSet(id); },
        [](game::FrameSet& set) { return set.LoadGroup(); });
}

shared_ptr<game::SkeletalClip> SequenceListResources::GetSkeletalClip(std::int32_t clipId)
{
    if (!m_loaders)
        return {};
    return LoadedObject(
        m_clips, clipId, *m_loaders, [this](std::int32_t id) { return m_loaders->MakeSkeletalClip(id); },
        [](game::SkeletalClip& clip) { return clip.Load(); });
}

// Made on first use and not dropped by Clear or Age. The reference is to the member itself, which
// stays null while there are no loaders.
const shared_ptr<game::SequenceAnimationTarget>& SequenceListResources::GetEmptyAnimation()
{
    if (!m_empty && m_loaders)
        m_empty = m_loaders->MakeAnimation();
    return m_empty;
}

void SequenceListResources::Clear()
{
    m_frameSets.Clear();
    m_clips.Clear();
}

void SequenceListResources::Age(std::uint32_t ticks)
{
    m_frameSets.Trim(ticks);
    m_clips.Trim(ticks);
}

// Chooses the variant to bake: -1 in the definition means none, -2 takes the requester's choice,
// and other values are fixed by the definition. With a request of 3, a field of -2 gives 3 and a
// field of 5 gives 5.
std::optional<std::int8_t> EffectiveVariant(std::int32_t field, std::optional<std::uint8_t> requested)
{
    if (field == -1)
        return std::nullopt;
    if (field == -2) {
        if (!requested)
            return std::nullopt;
        return static_cast<std::int8_t>(*requested);
    }
    return static_cast<std::int8_t>(field);
}

// Packs the variant plus 2 into the low byte and the clip id above it. Clip 10 with variant 3
// gives 2560 + 5 = 2565; without a variant it counts as -1 and gives 2561. Requests with the same
// clip and variant thus share one cached animation.
std::uint64_t SkeletalKey(std::optional<std::int8_t> variant, std::int32_t clipId)
{
    const std::int32_t v = variant ? *variant : -1;
    const auto key = static_cast<std::int32_t>(static_cast<std::uint32_t>(v + 2) | (static_cast<std::uint32_t>(clipId) << 8));
    return static_cast<std::uint64_t>(static_cast<std::int64_t>(key));
}

// The jobs hold a bare this and write into m_frames and m_durations, so the members must outlive
// them.
SequenceResources::~SequenceResources() { WaitForJobs(); }

void SequenceResources::WaitForJobs()
{
    for (std::future<void>& job : m_jobs) {
        if (job.valid())
            job.wait();
    }
    m_jobs.clear();
}

// Runs on a pool thread for the slots from begin up to but not including end. Ranges that do not
// overlap need no lock, since each job writes its own elements and has its own work area, with one
// buffer per channel sized to that channel's key count. Both vectors must already have their final
// size.
void SequenceResources::BakeRange(std::size_t begin, std::size_t end, const shared_ptr<game::SkeletalClip>& clip,
                                  std::optional<std::int8_t> variant)
{
    game::BakeWorkArea work;
    for (const std::size_t keys : clip->GetChannelKeyCounts())
        work.emplace_back(keys, 0.0f);
    for (std::size_t j = begin; j < end; ++j) {
        shared_ptr<game::BakedFrame> frame = ObjectPool<game::BakedFrame>::MakeShared();
        clip->BakeFrame(static_cast<std::int32_t>(j), work, variant, *frame);
        m_frames[j] = std::move(frame);
        m_durations[j] = kBakedDuration;
    }
}

// Moves finished loads to the cache and forgets those that failed, so a later request can load
// them again. Looks at no more than kHarvestLimit entries from the front, which bounds the cost of
// one call. Erasing keeps the list sorted by key, as the binary searches need.
void SequenceResources::Harvest(AnimationCache& cache, std::vector<PendingLoad>& loads)
{
    std::size_t looked = 0;
    for (std::size_t i = 0; i < loads.size() && looked < kHarvestLimit; ++looked) {
        const game::SequenceAnimationTask& task = *loads[i].task;
        if (task.GetState() != kAssetFinished) {
            ++i;
            continue;
        }
        if (task.m_resultCode == kAssetResultPresent && task.m_output && task.m_output->IsLoaded())
            cache.Insert(task.m_output, kSequenceEntryCost, loads[i].key);
        // The index stays put, because the next entry has moved into this place.
        loads.erase(loads.begin() + static_cast<std::ptrdiff_t>(i));
    }
}

// Submits the staged frames as a worker task and records it under its key. With a null request
// nobody receives the task directly; the result reaches the cache through a later Harvest.
const LoadResult& SequenceResources::StartLoad(const SeqType& sequence, AssetWorkerPool& pool,
                                               util::AsyncAnimation* request, std::uint64_t key, bool skeletal,
                                               const shared_ptr<AssetObject>& modelContext,
                                               shared_ptr<game::SkeletalClip> clip, std::optional<std::int8_t> variant)
{
    // An unchecked cast is enough: GetAnimation has already tested the owner's type and its
    // loaders.
    auto* list = static_cast<SeqTypeList*>(sequence.GetOwner());
    shared_ptr<game::SequenceAnimationTarget> animation = list->GetResources().GetLoaders()->MakeAnimation();
    game::StagedSequence staged;
    staged.frames = std::move(m_frames);
    // A moved-from vector has no guaranteed content, so it is emptied explicitly before the next
    // staging.
    m_frames.clear();
    staged.durations = m_durations;
    staged.modelContext = modelContext;
    staged.clip = std::move(clip);
    staged.variant = variant;
    auto task = MakeSharedPooled<game::SequenceAnimationTask>(kLoadPriority, animation, std::move(staged));
    pool.Submit(task);
    std::vector<PendingLoad>& loads = skeletal ? m_skeletalLoads : m_frameSetLoads;
    auto at = std::lower_bound(loads.begin(), loads.end(), key,
                               [](const PendingLoad& load, std::uint64_t k) { return load.key < k; });
    // The list keeps one load per key. If one is already there, the new task still runs but is
    // held only by the request.
    if (at == loads.end() || at->key != key)
        loads.insert(at, PendingLoad{key, task});
    if (!request)
        return LoadResult::Pending();
    request->animation = std::move(animation);
    request->task = std::move(task);
    return request->Poll() ? LoadResult::Ready() : LoadResult::Pending();
}

const LoadResult& SequenceResources::GetAnimation(const SeqType& sequence, AssetWorkerPool& pool,
                                                  util::AsyncAnimation& request, std::uint32_t requesterKey,
                                                  const shared_ptr<AssetObject>& modelContext,
                                                  std::optional<std::uint8_t> requestedVariant)
{
    auto* list = dynamic_cast<SeqTypeList*>(sequence.GetOwner());
    if (!list || !list->GetResources().GetLoaders())
        return LoadResult::Pending();
    SequenceListResources& shared = list->GetResources();
    const std::int32_t clipId = sequence.GetSkeletalClip();
    const bool skeletal = clipId != -1;
    const std::optional<std::int8_t> variant = EffectiveVariant(sequence.GetVariant(), requestedVariant);
    // Skeletal results are shared by clip and variant, while frame set results are kept apart for
    // each requester.
    const std::uint64_t key = skeletal ? SkeletalKey(variant, clipId) : requesterKey;
    AnimationCache& cache = skeletal ? m_skeletal : m_frameSetCache;
    std::vector<PendingLoad>& loads = skeletal ? m_skeletalLoads : m_frameSetLoads;

    Harvest(cache, loads);
    // Harvest may stop before it reaches this key, so the request's own load is looked up and
    // settled separately.
    auto at = std::lower_bound(loads.begin(), loads.end(), key,
                               [](const PendingLoad& load, std::uint64_t k) { return load.key < k; });
    if (at != loads.end() && at->key == key) {
        const game::SequenceAnimationTask& task = *at->task;
        if (task.GetState() != kAssetFinished)
            return LoadResult::Pending();
        if (task.m_resultCode == kAssetResultPresent && task.m_output && task.m_output->IsLoaded())
            cache.Insert(task.m_output, kSequenceEntryCost, key);
        loads.erase(at);
    }
    if (auto* entry = cache.Find(key); entry && entry->m_value) {
        request.animation = entry->m_value;
        request.task.Reset();
    }
    if (request.animation || request.task)
        return LoadResult::Ready();

    if (!m_jobs.empty()) {
        // One bake runs at a time for each SequenceResources. The zero wait only tests the
        // futures, so the caller is never held up, and the frames are read only once all jobs are
        // done.
        for (std::future<void>& job : m_jobs) {
            if (job.wait_for(std::chrono::seconds(0)) != std::future_status::ready)
                return LoadResult::Pending();
        }
        m_jobs.clear();
        shared_ptr<game::SkeletalClip> clip = std::move(m_stagedClip);
        const std::optional<std::int8_t> stagedVariant = clip ? m_stagedVariant : std::nullopt;
        shared_ptr<AssetObject> stagedContext = std::move(m_stagedContext);
        if (m_stagedKey == key)
            return StartLoad(sequence, pool, &request, key, true, modelContext, std::move(clip), stagedVariant);
        // The frames were baked for another variant: its load starts for its own key, and this
        // request stages afresh.
        StartLoad(sequence, pool, nullptr, m_stagedKey, true, stagedContext, std::move(clip), stagedVariant);
    }

    const std::vector<std::uint32_t>& frameIds = sequence.GetFrameIds();
    if (!frameIds.empty()) {
        bool waiting = false;
        // Does not stop at the first missing set, so that one call starts or polls the loads of
        // all the groups. The high 16 bits of an id are the group and the low 16 the frame:
        // 0x00120005 is frame 5 of group 18.
        for (const std::uint32_t id : frameIds) {
            if (!shared.GetFrameSet(static_cast<std::int32_t>(id >> 16)))
                waiting = true;
        }
        if (waiting)
            return LoadResult::Pending();
    } else if (skeletal && !shared.GetSkeletalClip(clipId)) {
        return LoadResult::Pending();
    }
    shared_ptr<game::SkeletalClip> clip = skeletal ? shared.GetSkeletalClip(clipId) : shared_ptr<game::SkeletalClip>();
    if (frameIds.empty() && !clip) {
        request.animation = shared.GetEmptyAnimation();
        request.task.Reset();
        return LoadResult::Ready();
    }

    m_frames.assign(frameIds.size(), shared_ptr<AssetObject>());
    for (std::size_t i = 0; i < frameIds.size(); ++i) {
        shared_ptr<game::FrameSet> set = shared.GetFrameSet(static_cast<std::int32_t>(frameIds[i] >> 16));
        if (set)
            m_frames[i] = set->GetFrame(frameIds[i] & 0xFFFF);
    }
    m_durations = sequence.GetFrameDurations();
    if (!clip)
        return StartLoad(sequence, pool, &request, key, skeletal, modelContext, {}, std::nullopt);

    const std::size_t count = clip->GetBakeFrameCount();
    if (count == 0)
        return StartLoad(sequence, pool, &request, key, true, modelContext, std::move(clip), variant);
    // Sized before the first job is submitted, because the jobs index into these vectors and a
    // later resize would move the elements under them.
    m_frames.resize(count);
    m_durations.resize(count, 0);
    ThreadPool& bakePool = shared.GetLoaders()->GetBakePool();
    // Remembers what the bake is for, since the call that finds it finished may ask for another
    // variant.
    m_stagedKey = key;
    m_stagedClip = clip;
    m_stagedVariant = variant;
    m_stagedContext = modelContext;
    const auto threads = static_cast<std::uint32_t>(bakePool.GetThreadCount());
    // Clamped before narrowing: 4 threads give 28 extra ranges, but 40 would give 280, which wraps
    // to 24 in a byte and so is held at 255.
    const auto extra = static_cast<std::uint8_t>(std::min<std::uint32_t>(255, (kBakeRangesPerThread - 1) * threads));
    for (const ThreadPool::Range& range : bakePool.PartitionRange(count, 0, 0, extra)) {
        const auto begin = static_cast<std::size_t>(range.begin);
        const auto end = static_cast<std::size_t>(range.end);
        m_jobs.push_back(bakePool.Submit([this, begin, end, clip, variant] { BakeRange(begin, end, clip, variant); }));
    }
    return LoadResult::Pending();
}

void SequenceResources::AgeCaches()
{
    m_frameSetCache.Trim(kAgeSteps);
    m_skeletal.Trim(kAgeSteps);
}

const LoadResult& GetSequenceAnimation(const SeqType& sequence, AssetWorkerPool& pool, util::AsyncAnimation& request,
                                       std::uint32_t requesterKey, const shared_ptr<AssetObject>& modelContext,
                                       std::optional<std::uint8_t> requestedVariant)
{
    return sequence.GetResources().GetAnimation(sequence, pool, request, requesterKey, modelContext, requestedVariant);
}

// Defined here, where SequenceResources is a complete type, as destroying the owned object
// requires.
SeqType::~SeqType() = default;

SequenceResources& SeqType::GetResources() const
{
    if (!m_resources)
        m_resources = std::make_unique<SequenceResources>();
    return *m_resources;
}

}  // namespace kor::config
