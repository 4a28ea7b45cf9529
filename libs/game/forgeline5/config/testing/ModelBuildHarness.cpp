/*
 * Lets a test play the part of the worker pool for model builds. The content fake answers each
 * model id as scripted and logs the calls; the pool is made with no workers, so submitted tasks
 * wait until Finish or Fail sets their outcome. Both reach the task by its submission index.
 */
#include "game/forgeline5/config/testing/ModelBuildHarness.h"

#include "content/kx5/Kx5Buffer.h"

namespace kor::testing {

FakeModelContent::Answer FakeModelContent::AnswerOf(std::int32_t modelId) const
{
    const auto it = m_answers.find(modelId);
    return it == m_answers.end() ? Answer::Ready : it->second;
}

const LoadResult& FakeModelContent::Ensure(std::int32_t modelId)
{
    m_calls.push_back("Ensure(" + std::to_string(modelId) + ")");
    return config::testing::FakeKx5Client::ResultOf(AnswerOf(modelId));
}

bool FakeModelContent::Fetch(std::int32_t modelId, graphics::ModelRecord& out)
{
    m_calls.push_back("Fetch(" + std::to_string(modelId) + ")");
    if (AnswerOf(modelId) != Answer::Ready)
        return false;
    static constexpr std::size_t kBytes = 4;
    std::uint8_t bytes[kBytes];
    // Lowest byte first: id 258 becomes 02 01 00 00.
    for (std::size_t i = 0; i < kBytes; ++i)
        bytes[i] = static_cast<std::uint8_t>(static_cast<std::uint32_t>(modelId) >> (8 * i));
    out = config::ModelRecordOf(MakeKx5Buffer(std::span<const std::uint8_t>(bytes, kBytes)));
    return true;
}

ModelBuildHarness::ModelBuildHarness() : m_pool(0, &gpu)
{
    m_context.renderer = &renderer;
    m_context.pool = &m_pool;
    m_context.content = &content;
}

ModelBuildHarness::~ModelBuildHarness() = default;

graphics::ModelBuildTask& ModelBuildHarness::Task(std::size_t index) const { return *TaskHandle(index); }

shared_ptr<graphics::ModelBuildTask> ModelBuildHarness::TaskHandle(std::size_t index) const
{
    const shared_ptr<AssetTask>& job = m_pool.GetJobs().at(index);
    // The aliasing constructor shares ownership with the job, so the handle keeps the task alive;
    // the static cast relies on the pool holding nothing but model build tasks.
    return shared_ptr<graphics::ModelBuildTask>(job, static_cast<graphics::ModelBuildTask*>(job.Get()));
}

RecordingModel& ModelBuildHarness::Model(std::size_t index) const
{
    return static_cast<RecordingModel&>(*Task(index).m_model);
}

void ModelBuildHarness::Finish(std::size_t index, std::uint8_t level)
{
    graphics::ModelBuildTask& task = Task(index);
    Model(index).SetLevel(level);
    // Level and result code are set before the state, so both are in place once the task reads as
    // finished.
    task.m_resultCode = kAssetResultPresent;
    task.SetState(kAssetFinished);
}

void ModelBuildHarness::Fail(std::size_t index)
{
    graphics::ModelBuildTask& task = Task(index);
    task.m_resultCode = kAssetResultFailed;
    task.SetState(kAssetFinished);
}

}  // namespace kor::testing
