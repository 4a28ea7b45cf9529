#pragma once

#include "content/assets/AssetModel.h"
#include "content/assets/AssetTask.h"

#include <array>
#include <cstdint>

namespace kor::game {

// What the ground fit reads of a scenery definition.
class GroundFitDefinition : public AssetObject {
public:
    // 0: the model stays as it is; 3: the model is tilted as a whole; others bend every vertex.
    virtual std::int32_t GetContourType() const = 0;
    virtual std::int32_t GetContourParameter() const = 0;
    // Footprint in tiles.
    virtual std::int32_t GetSizeX() const = 0;
    virtual std::int32_t GetSizeZ() const = 0;
};

using TiltTransform = std::array<float, 16>;

// The model code's tilt computation: samples the ground at the four corners of the footprint
// and builds a 4 x 4 tilt transform (identity on flat ground), its angle limited by maxAngle;
// true when a transform was produced. Any thread.
class GroundTilt {
public:
    virtual ~GroundTilt() = default;
    virtual bool ComputeGroundTilt(TiltTransform& out, std::int32_t width, std::int32_t length, std::int32_t maxAngle,
                                   std::int32_t fourth, std::uint8_t rotation, const graphics::HeightGrid& heights,
                                   std::int32_t groundParameter) = 0;
};

struct GroundFitRequest final : AssetObject {
    shared_ptr<GroundFitDefinition> definition;      // contour type and parameter
    shared_ptr<GroundFitDefinition> sizeDefinition;  // footprint size
    shared_ptr<graphics::AssetModel> model;          // the entity's model
    std::uint8_t rotation = 0;                       // quarter turns, 0 to 3
    std::int32_t groundParameter = 0;
    graphics::HeightGrid heightsA;
    graphics::HeightGrid heightsB;
    std::int32_t footprintWidth = 0;  // fine units; filled by Prepare
    std::int32_t footprintLength = 0;
    std::int32_t contourType = 0;
    std::int32_t contourParameter = 0;
    GroundTilt* tilt = nullptr;
};

// The pooled result: the fitted model and, for a tilted one, its transform.
struct GroundFitResult final : AssetObject {
    GroundFitResult();
    shared_ptr<graphics::AssetModel> model;
    bool tilted = false;
    TiltTransform tilt;
};

// Fits a copy of a scenery entity's model to the ground under it on an asset worker (kind 12):
// bends its vertices to the heights or tilts it as a whole, and uploads it.
class GroundFitTask final : public AssetTask {
public:
    static constexpr std::int32_t kFineUnitsPerTile = 512;

    // Main thread. tilt outlives the task.
    GroundFitTask(std::int32_t priority, shared_ptr<GroundFitDefinition> definition,
                  shared_ptr<GroundFitDefinition> sizeDefinition, shared_ptr<graphics::AssetModel> model,
                  std::uint8_t rotation, std::int32_t groundParameter, graphics::HeightGrid heightsA,
                  graphics::HeightGrid heightsB, GroundTilt* tilt);

    // Failed without request, model, definition, size definition or tilt computation; else fills
    // the footprint (swapped at rotations 1 and 3) and the contour from the definitions.
    const LoadResult& Prepare(Kx5Client* contentClient, config::DefinitionManager* definitions) override;
    shared_ptr<AssetWorkItem> CreateWork() override;
    // Queues the upload of a fitted model that is below level 4.
    shared_ptr<AssetObject> Finish(const shared_ptr<AssetObject>& workResult) override;
    const void* GetRequest() const override { return &m_request; }
    GroundFitRequest* GetRequestObject() const { return m_request.Get(); }

    shared_ptr<GroundFitRequest> m_request;
};

}  // namespace kor::game
