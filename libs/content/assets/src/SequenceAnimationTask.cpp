/*
 * Fills an animation target with frames, by one of three routes. The two constructors choose
 * between a staged sequence and ordinary frame sets, and a skeleton in the request splits the
 * second case again. Prepare only publishes the request, the work item builds into the target
 * under the request's mutex, and Finish takes the target from the result as the task's output. The
 * target is built in place, so its holders see the same object that the result carries.
 */
#include "content/assets/SequenceAnimationTask.h"

#include "core/ObjectPool.h"

KOR_OBJECT_POOL_TRAITS(kor::game::SequenceAnimationResult, 96, true);

namespace kor::game {
namespace {

class SequenceAnimationWork final : public AssetWorkItem {
public:
    void GetKind(std::uint8_t& kind) const override { kind = kAssetKindSequenceAnimation; }

    const LoadResult& Run(std::uint32_t) override
    {
        auto* request = static_cast<SequenceAnimationRequest*>(m_input.Get());
        if (!request) {
            m_workResult.Reset();
            return LoadResult::Ready();
        }
        std::unique_lock<std::mutex> lock(request->mutex);
        // A null target ends the work without error. The lock is given up before the old result is
        // reset.
        if (!request->target) {
            lock.unlock();
            m_workResult.Reset();
            return LoadResult::Ready();
        }
        // A staged request is complete in itself: frame sets, skeleton and frame records are not
        // looked at.
        if (request->staged) {
            const StagedSequence& staged = request->stagedSequence;
            request->target->BuildStaged(staged.frames, staged.durations, staged.modelContext, staged.clip,
                                         staged.variant);
            shared_ptr<SequenceAnimationResult> result = ObjectPool<SequenceAnimationResult>::MakeShared();
            result->target = request->target;
            m_workResult = std::move(result);
            return LoadResult::Ready();
        }
        // These local copies hold their own references to the frame sets and the skeleton until
        // Run returns.
        const std::vector<shared_ptr<AssetObject>> frameSets = request->frameSets;
        const std::vector<std::int32_t> frameCounts = request->frameCounts;
        const shared_ptr<AssetObject> skeleton = request->skeleton;
        if (skeleton) {
            // The skeleton route needs the start of each set within the whole run of frames, and
            // sets the frames before evaluating. The frame records are used only by the other
            // route.
            request->target->SetFrameSets(frameSets, frameCounts, FirstFrames(frameCounts));
            // An option that was not given is passed as 0, so the target cannot tell the two
            // apart.
            request->target->EvaluateSkeleton(skeleton, request->skeletonOption.value_or(0));
        } else {
            request->target->BuildFrames(frameSets, frameCounts, request->frameRecords);
        }
        shared_ptr<SequenceAnimationResult> result = ObjectPool<SequenceAnimationResult>::MakeShared();
        result->target = request->target;
        m_workResult = std::move(result);
        return LoadResult::Ready();
    }
};

}  // namespace

std::vector<std::int32_t> FirstFrames(const std::vector<std::int32_t>& frameCounts)
{
    std::vector<std::int32_t> first;
    first.reserve(frameCounts.size());
    // Running total before each set: counts {4, 3, 5} give {0, 4, 7}, and an empty list gives an
    // empty one. The sum is 64 bits wide so that adding large counts does not overflow, though
    // each entry is narrowed to 32 bits.
    std::int64_t sum = 0;
    for (std::int32_t count : frameCounts) {
        first.push_back(static_cast<std::int32_t>(sum));
        sum += count;
    }
    return first;
}

SequenceAnimationTask::SequenceAnimationTask(std::int32_t priority, shared_ptr<SequenceAnimationTarget> target,
                                             std::vector<shared_ptr<AssetObject>> frameSets,
                                             std::vector<std::int32_t> frameCounts,
                                             const std::vector<SequenceFrameRecord>& definitionRecords,
                                             shared_ptr<AssetObject> skeleton, std::optional<std::uint8_t> option)
    : AssetTask(kAssetKindSequenceAnimation, priority), m_request(MakeShared<SequenceAnimationRequest>())
{
    m_request->target = std::move(target);
    m_request->frameSets = std::move(frameSets);
    m_request->frameCounts = std::move(frameCounts);
    m_request->frameRecords = definitionRecords;
    m_request->skeleton = std::move(skeleton);
    m_request->skeletonOption = option;
}

SequenceAnimationTask::SequenceAnimationTask(std::int32_t priority, shared_ptr<SequenceAnimationTarget> target,
                                             StagedSequence staged)
    : AssetTask(kAssetKindSequenceAnimation, priority), m_request(MakeShared<SequenceAnimationRequest>())
{
    m_request->target = std::move(target);
    // This flag alone sends Run down the staged route; the other constructor leaves it at its
    // default.
    m_request->staged = true;
    m_request->stagedSequence = std::move(staged);
}

const LoadResult& SequenceAnimationTask::Prepare(Kx5Client*, config::DefinitionManager*)
{
    // Only the request itself is checked here. A missing target is left to Run, which then gives
    // no result.
    if (!m_request)
        return LoadResult::Failed();
    m_input = m_request;
    return LoadResult::Ready();
}

shared_ptr<AssetWorkItem> SequenceAnimationTask::CreateWork() { return MakeShared<SequenceAnimationWork>(); }

shared_ptr<AssetObject> SequenceAnimationTask::Finish(const shared_ptr<AssetObject>& workResult)
{
    // With no result m_output stays as it was.
    if (auto* result = static_cast<SequenceAnimationResult*>(workResult.Get()))
        m_output = result->target;
    return workResult;
}

}  // namespace kor::game
