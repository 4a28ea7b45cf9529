#pragma once

#include "content/assets/AssetWorkerPool.h"
#include "content/assets/ModelBuildTask.h"
#include "content/assets/testing/FakeAssetGpu.h"
#include "content/assets/testing/RecordingModel.h"
#include "game/forgeline5/config/ModelBuilding.h"
#include "game/forgeline5/config/testing/FakeKx5Client.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

// Test bench of the model builders: model records answered per model id, a worker pool without
// workers whose submitted tasks a test finishes at a chosen level or with an error, and recording
// models (every model call lands in one call log).
namespace kor::testing {

class FakeModelContent final : public config::ModelContentSource {
public:
    using Answer = config::testing::FakeKx5Client::Answer;

    // Ids without an answer are Ready.
    void SetAnswer(std::int32_t modelId, Answer answer) { m_answers[modelId] = answer; }
    const LoadResult& Ensure(std::int32_t modelId) override;
    // A held record is four bytes: the id, little-endian.
    bool Fetch(std::int32_t modelId, graphics::ModelRecord& out) override;

    // Every call as "Ensure(5)" / "Fetch(5)".
    const std::vector<std::string>& GetCalls() const { return m_calls; }
    void ClearCalls() { m_calls.clear(); }

private:
    Answer AnswerOf(std::int32_t modelId) const;

    std::map<std::int32_t, Answer> m_answers;
    std::vector<std::string> m_calls;
};

class ModelBuildHarness {
public:
    ModelBuildHarness();
    ~ModelBuildHarness();

    config::ModelBuildContext& Context() { return m_context; }

    // Tasks in submission order.
    std::size_t GetTaskCount() const { return m_pool.GetJobCount(); }
    graphics::ModelBuildTask& Task(std::size_t index) const;
    shared_ptr<graphics::ModelBuildTask> TaskHandle(std::size_t index) const;
    graphics::ModelBuildRequest& Request(std::size_t index) const { return *Task(index).GetRequestObject(); }
    // The task's model (a recording model).
    RecordingModel& Model(std::size_t index) const;

    // Ends the task: its model at level, state 6, result present.
    void Finish(std::size_t index, std::uint8_t level = 4);
    // Ends the task with an error: state 6, result code 2, model left as it is.
    void Fail(std::size_t index);

    // The render device has no usable context / the materials are not ready.
    void SetGpuReady(bool ready) { gpu.liveContext = ready; }
    void SetMaterialsReady(bool ready) { renderer.materialsReady = ready; }

    std::shared_ptr<CallLog> log = std::make_shared<CallLog>();
    RecordingModelRenderer renderer{log};
    FakeAssetGpu gpu;
    FakeModelContent content;

private:
    AssetWorkerPool m_pool;
    config::ModelBuildContext m_context;
};

}  // namespace kor::testing
