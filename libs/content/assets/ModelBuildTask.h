#pragma once

#include "content/assets/AssetModel.h"
#include "content/assets/AssetTask.h"

#include <array>
#include <cstdint>
#include <mutex>
#include <utility>
#include <vector>

namespace kor::graphics {

// Per slot: source colours (or material ids), each with its replacements.
struct ReplacementSource {
    std::uint16_t source = 0;
    std::vector<std::uint16_t> replacements;
};

struct ReplacementSlots {
    static constexpr std::size_t kSlots = 10;
    // One selected replacement index per slot; the slots apply only when this is not empty.
    std::vector<std::uint8_t> selected;
    std::array<std::vector<ReplacementSource>, kSlots> slots;
};

using IdPair = std::pair<std::int32_t, std::int32_t>;

// Everything one model build works from. Built with the task; the builder fills the lists before
// it submits the task. The work item holds mutex for the whole build.
struct ModelBuildRequest final : AssetObject {
    TextureManager* textureManager = nullptr;
    MaterialList* materialTable = nullptr;
    std::mutex mutex;
    std::vector<ModelRecord> records;
    // Per record; missing entries mean no change.
    std::vector<float> scales;                       // 1.0: none (NaN is applied)
    std::vector<math::Vector3> rotations;            // three angles; (0, 0, 0): none
    std::vector<math::Vector3> offsets;              // after the rotation; (0, 0, 0): none
    std::vector<std::vector<IdPair>> recolourPairs;  // a pair with -1 on either side is skipped
    std::vector<std::vector<IdPair>> retexturePairs; // 0xFFFF on either side means none (-1)
    math::Vector3 finalOffset;
    std::vector<math::Vector3> lateOffsets;          // after mirroring
    std::uint8_t mirror = 0;
    math::Vector3 scale{1.0f, 1.0f, 1.0f};
    std::vector<std::uint16_t> recolourFrom;
    std::vector<std::uint16_t> recolourTo;
    std::vector<std::uint16_t> retextureFrom;
    std::vector<std::uint16_t> retextureTo;
    ReplacementSlots colourSlots;
    ReplacementSlots textureSlots;
    std::int16_t lightness = 0;  // 0: none; else lightness scaled by lightness / 128
    std::int8_t blendHue = -1;
    std::int8_t blendSaturation = -1;
    std::int8_t blendLightness = -1;
    std::uint8_t blendWeight = 0;  // 0: no blend
    std::uint8_t mergeGroups = 0;
    std::uint8_t meshByte = 0;
    std::uint8_t modelParameter = 0;
    std::uint8_t keepFlag = 1;  // 0 clears bit 0x1000 of every mesh's flags
    std::int32_t renderKey = -1;
    std::int32_t level = 0;  // the build level to reach on the worker
    shared_ptr<AssetModel> model;
};

// The pooled result: the target model.
struct ModelBuildResult final : AssetObject {
    shared_ptr<AssetModel> model;
};

// Turns model records into the owner's model on an asset worker (kind 50): decodes, transforms,
// recolours and retextures each record as asked, merges them, and takes the merged model up to
// the wanted build level (on the worker when asynchronous loading is on, else in Finish).
class ModelBuildTask final : public AssetTask {
public:
    static constexpr std::uint32_t kKeepMeshFlag = 0x1000;

    // Main thread. renderer outlives the task; model is the owner's (empty) model.
    ModelBuildTask(std::int32_t priority, std::uint8_t wantedLevel, std::uint8_t mergeGroups,
                   ModelBuildRenderer* renderer, std::vector<ModelRecord> records, shared_ptr<AssetModel> model);

    // Failed without a request or renderer; Pending until the device has a live context and the
    // material table is built.
    const LoadResult& Prepare(Kx5Client* contentClient, config::DefinitionManager* definitions) override;
    shared_ptr<AssetWorkItem> CreateWork() override;
    shared_ptr<AssetObject> Finish(const shared_ptr<AssetObject>& workResult) override;
    const void* GetRequest() const override { return &m_request; }
    ModelBuildRequest* GetRequestObject() const { return m_request.Get(); }

    std::uint8_t m_wantedLevel;
    ModelBuildRenderer* m_renderer;
    shared_ptr<AssetModel> m_model;
    shared_ptr<ModelBuildRequest> m_request;
};

}  // namespace kor::graphics

namespace kor::util {

// An owner's model with the task that builds it.
struct AsyncModel {
    shared_ptr<graphics::AssetModel> resource;
    shared_ptr<graphics::ModelBuildTask> task;

    // Takes the model and drops the task.
    void Set(shared_ptr<graphics::AssetModel> model)
    {
        resource = std::move(model);
        task.Reset();
    }
    // Drops the model and the task.
    void Reset()
    {
        resource.Reset();
        task.Reset();
    }
};

class AsyncResource {
public:
    // Main thread. Without a task: whether a model is held. With a task not yet finished: false.
    // Once it has finished: takes its model when that reached the wanted level (else holds none),
    // drops the task and answers whether a model is held.
    static bool Poll(AsyncModel& pair);
};

}  // namespace kor::util
