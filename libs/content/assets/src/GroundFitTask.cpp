/*
 * Fits a copy of a model to the ground below it, either by bending its geometry or by working out
 * a tilt matrix that travels beside it. Prepare checks the request, derives footprint and contour
 * values, and publishes the request as the input. The work item then copies the model, fits the
 * copy and returns it in a pooled result. Finish queues the upload if the work item has not
 * brought the copy to that level. Both stages reach the source model through the same request
 * object.
 */
#include "content/assets/GroundFitTask.h"

#include "content/assets/AssetGpu.h"
#include "core/ObjectPool.h"

KOR_OBJECT_POOL_TRAITS(kor::game::GroundFitResult, 160, true);

namespace kor::game {
namespace {

constexpr std::int32_t kTiltContour = 3;
constexpr std::uint8_t kUploadQueuedLevel = 4;

TiltTransform Identity()
{
    TiltTransform m{};
    // The braces above zero all sixteen elements, so setting the four diagonal ones completes the
    // matrix.
    m[0] = m[5] = m[10] = m[15] = 1.0f;
    return m;
}

// Byte n of the parameter as it lies in memory (little-endian).
std::int32_t ParameterByte(std::int32_t parameter, int n)
{
    // The unsigned cast makes the shift bring in zeros for a negative parameter: -1 gives 255 for
    // each n from 0 to 3. Keep n in that range, because shifting by 32 or more is undefined.
    return static_cast<std::int32_t>((static_cast<std::uint32_t>(parameter) >> (8 * n)) & 0xFFu);
}

class GroundFitWork final : public AssetWorkItem {
public:
    explicit GroundFitWork(AssetGpu& gpu) : m_gpu(gpu) {}
    void GetKind(std::uint8_t& kind) const override { kind = kAssetKindGroundFit; }

    const LoadResult& Run(std::uint32_t) override
    {
        auto* request = static_cast<GroundFitRequest*>(m_input.Get());
        // Nothing to fit is not an error here: the result is cleared and the answer is still
        // Ready. Finish copes with the null result.
        if (!request || !request->model) {
            m_workResult.Reset();
            return LoadResult::Ready();
        }
        shared_ptr<graphics::AssetModel> copy = request->model->Copy(true);
        if (!copy) {
            m_workResult.Reset();
            return LoadResult::Ready();
        }
        TiltTransform tilt = Identity();
        bool tilted = false;
        // With both grids empty the copy is passed on unfitted, with the identity matrix and
        // tilted left false.
        if (!request->heightsA.IsEmpty() || !request->heightsB.IsEmpty()) {
            if (request->contourType == kTiltContour) {
                const std::int32_t p = request->contourParameter;
                // The parameter packs four values. For 0x02030405 the bytes are 5, 4, 3 and 2, so
                // the call gets 80, 64, 12 and 8.
                request->tilt->ComputeGroundTilt(tilt, ParameterByte(p, 0) * 16, ParameterByte(p, 1) * 16,
                                                 ParameterByte(p, 2) * 4, ParameterByte(p, 3) * 4, request->rotation,
                                                 request->heightsA, request->groundParameter);
                tilted = true;
            } else if (request->contourType != 0) {
                copy->ContourGround(request->contourType, request->contourParameter, request->footprintWidth,
                                    request->footprintLength, request->rotation, request->heightsA,
                                    request->heightsB, request->groundParameter);
                copy->SetGroupParameter(1);
            }
        }
        // Only with async loading does the texture and upload step run here, inside an upload
        // scope. Otherwise the copy keeps its lower level and Finish does the step.
        if (m_gpu.IsAsyncLoading()) {
            AssetUploadScope upload(m_gpu);
            copy->ReleaseTextures(*request->model);
            copy->QueueUpload();
        }
        shared_ptr<GroundFitResult> result = ObjectPool<GroundFitResult>::MakeShared();
        result->model = std::move(copy);
        result->tilt = tilt;
        result->tilted = tilted;
        m_workResult = std::move(result);
        return LoadResult::Ready();
    }

private:
    AssetGpu& m_gpu;
};

}  // namespace

GroundFitResult::GroundFitResult() : tilt(Identity()) {}

GroundFitTask::GroundFitTask(std::int32_t priority, shared_ptr<GroundFitDefinition> definition,
                             shared_ptr<GroundFitDefinition> sizeDefinition, shared_ptr<graphics::AssetModel> model,
                             std::uint8_t rotation, std::int32_t groundParameter, graphics::HeightGrid heightsA,
                             graphics::HeightGrid heightsB, GroundTilt* tilt)
    : AssetTask(kAssetKindGroundFit, priority), m_request(MakeShared<GroundFitRequest>())
{
    m_request->definition = std::move(definition);
    m_request->sizeDefinition = std::move(sizeDefinition);
    m_request->model = std::move(model);
    m_request->rotation = rotation;
    m_request->groundParameter = groundParameter;
    m_request->heightsA = std::move(heightsA);
    m_request->heightsB = std::move(heightsB);
    m_request->tilt = tilt;
}

const LoadResult& GroundFitTask::Prepare(Kx5Client*, config::DefinitionManager*)
{
    GroundFitRequest* request = m_request.Get();
    if (!request || !request->model || !request->definition || !request->sizeDefinition || !request->tilt)
        return LoadResult::Failed();
    // Rotations 1 and 3 swap the sides. A 2 by 3 definition with rotation 1 becomes 3 tiles wide
    // and 2 long, then both are scaled to fine units.
    const bool quarter = request->rotation == 1 || request->rotation == 3;
    const std::int32_t sizeX = request->sizeDefinition->GetSizeX();
    const std::int32_t sizeZ = request->sizeDefinition->GetSizeZ();
    request->footprintWidth = (quarter ? sizeZ : sizeX) * kFineUnitsPerTile;
    request->footprintLength = (quarter ? sizeX : sizeZ) * kFineUnitsPerTile;
    request->contourType = request->definition->GetContourType();
    request->contourParameter = request->definition->GetContourParameter();
    // Published last, so the input is set only after the null checks passed and the derived fields
    // are filled in.
    m_input = m_request;
    return LoadResult::Ready();
}

shared_ptr<AssetWorkItem> GroundFitTask::CreateWork() { return MakeShared<GroundFitWork>(GetGpu()); }

shared_ptr<AssetObject> GroundFitTask::Finish(const shared_ptr<AssetObject>& workResult)
{
    auto* result = static_cast<GroundFitResult*>(workResult.Get());
    // A copy already at the queued level is left alone, which keeps the upload from being queued
    // twice. The order matches the work item: release textures against the source model first,
    // then queue.
    if (result && result->model && result->model->GetLevel() < kUploadQueuedLevel) {
        result->model->ReleaseTextures(*m_request->model);
        result->model->QueueUpload();
    }
    return workResult;
}

}  // namespace kor::game
