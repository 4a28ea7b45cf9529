#include "graphics/models/Model.h"
#include "graphics/models/testing/FakeModelDevice.h"
#include "graphics/models/testing/ModelRecordWriter.h"

#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

namespace kor::graphics {
namespace {

using testing::FakeModelDevice;

std::unique_ptr<Model> ModelWaitingForUpload(FakeModelDevice& device)
{
    DecodedModelRecord record;
    record.header.version = 4;
    record.blocks.emplace_back();
    for (std::int16_t i = 0; i < 6; ++i) {
        RecordVertex v;
        v.position[0] = i;
        v.position[1] = static_cast<std::int16_t>(i * i);
        record.blocks[0].vertices.push_back(v);
    }
    RecordPrimitive primitive;
    primitive.indices = {0, 1, 2, 3, 4, 5};
    record.primitives.push_back(primitive);
    record.groups.resize(1);
    const std::vector<std::uint8_t> bytes = testing::ModelRecordWriter::Write(record);
    auto model = std::make_unique<Model>();
    EXPECT_TRUE(model->Decode(bytes.data(), bytes.size()));
    model->ApplyMaterials(nullptr, nullptr);
    device.queueTasks = true;
    model->QueueUpload();
    EXPECT_EQ(model->GetLoadState(), ModelLoadState::UploadQueued);
    return model;
}

// The upload runs on another thread while this one copies or destroys the model: both wait for the
// job, which never touches a model that is gone (run under the thread and address checkers).
TEST(ModelUploadThreadTest, CopyAndDestructionWaitForARunningUpload)
{
    FakeModelDevice device;
    for (int round = 0; round < 20; ++round) {
        std::unique_ptr<Model> model = ModelWaitingForUpload(device);
        std::thread worker([&] { device.RunQueuedTasks(); });
        const ModelCopyMode mode = round % 2 ? ModelCopyMode::ShareGeometry : ModelCopyMode::DeepCopyWithoutTextures;
        Model copy(*model, mode);
        worker.join();
        EXPECT_EQ(model->GetLoadState(), ModelLoadState::Ready);
        if (mode == ModelCopyMode::ShareGeometry) {
            EXPECT_EQ(copy.GetLoadState(), ModelLoadState::Ready);
        } else {
            // Its own upload, queued once the source's had finished (the worker may have run it).
            EXPECT_GE(copy.loadState.load(), Model::kUploadQueued);
            device.RunQueuedTasks();
            copy.WaitForUpload();
            EXPECT_EQ(copy.GetLoadState(), ModelLoadState::Ready);
        }

        std::unique_ptr<Model> doomed = ModelWaitingForUpload(device);
        std::thread late([&] { device.RunQueuedTasks(); });
        doomed.reset();
        late.join();
    }
}

}  // namespace
}  // namespace kor::graphics
