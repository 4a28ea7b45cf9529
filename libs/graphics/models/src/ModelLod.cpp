/*
 * Picks a model's level of detail from its depth and projected size, and prepares the per-draw
 * data that goes with drawing it. ComputeLodInputs reduces a box and a view to three numbers,
 * ModelLodLevels::Update runs them through one table each for main, shadow and reflection, and
 * ForPass later picks one of the stored levels for a pass. Separately, a draw block is filled with
 * matrix, tag and rectangle and uploaded only when it differs from the last upload, and index runs
 * are kept as three parallel arrays.
 */
#include "graphics/models/ModelLod.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace kor::graphics {
namespace {

constexpr std::int32_t kLodStepLimit = 10;

float LodDepthOf(const math::Vector4& row, float x, float y, float z)
{
    return row.x * x + row.y * y + row.z * z + row.w;
}

}  // namespace

// Counts geometric steps for depth and for size and takes the larger count. With depthBase 100 and
// depthRatio 2, a depth of 350 passes 200 and reaches 400, which is 2 steps. With sizeBase 1 and
// sizeRatio 2, a size of 0.3 passes 0.5 and reaches 0.25, which is 3 steps. The level is then bias
// + 3, clamped.
std::int32_t LodTable::SelectLevel(float nearestDepth, float projectedSize, float radius) const
{
    std::int32_t depthSteps = 0;
    if (nearestDepth > depthBase) {
        // The limit is set beforehand, so it stands when no step in the loop reaches the depth.
        depthSteps = kLodStepLimit;
        float step = depthBase;
        for (std::int32_t k = 1; k <= kLodStepLimit; ++k) {
            step *= depthRatio;
            if (step >= nearestDepth) {
                depthSteps = k;
                break;
            }
        }
    }
    std::int32_t level = bias + depthSteps;
    // The size has a say only when the nearest corner is farther away than the radius; closer than
    // that, depth alone decides.
    if (nearestDepth > radius) {
        std::int32_t sizeSteps = 0;
        if (projectedSize < sizeBase) {
            sizeSteps = kLodStepLimit;
            float step = sizeBase;
            // k + 1 is what gets stored, so a size below sizeBase counts at least 2 steps, and the
            // loop stops one round earlier to stay within the limit.
            for (std::int32_t k = 1; k + 1 <= kLodStepLimit; ++k) {
                step /= sizeRatio;
                if (step <= projectedSize) {
                    sizeSteps = k + 1;
                    break;
                }
            }
        }
        level = bias + std::max(depthSteps, sizeSteps);
    }
    return std::clamp(level, 0, static_cast<std::int32_t>(kMaxLodLevel));
}

LodInputs ComputeLodInputs(const float boxMin[3], const float boxMax[3], const math::Matrix4& model,
                           const math::Vector4& depthRow, float projectionScale)
{
    LodInputs out;
    float nearest = INFINITY;
    for (int corner = 0; corner < 8; ++corner) {
        // The three low bits of the corner number choose max or min per axis: corner 5, binary
        // 101, is max x, min y, max z.
        const float p[3] = {(corner & 1) ? boxMax[0] : boxMin[0], (corner & 2) ? boxMax[1] : boxMin[1],
                            (corner & 4) ? boxMax[2] : boxMin[2]};
        float world[3];
        for (int j = 0; j < 3; ++j)
            world[j] = model.m[0][j] * p[0] + model.m[1][j] * p[1] + model.m[2][j] * p[2] + model.m[3][j];
        nearest = std::min(nearest, LodDepthOf(depthRow, world[0], world[1], world[2]));
    }
    float centre[3];
    float half[3];
    for (int j = 0; j < 3; ++j) {
        centre[j] = (boxMin[j] + boxMax[j]) * 0.5f;
        half[j] = (boxMax[j] - boxMin[j]) * 0.5f;
    }
    float worldCentre[3];
    float worldHalf[3];
    for (int j = 0; j < 3; ++j) {
        worldCentre[j] =
            model.m[0][j] * centre[0] + model.m[1][j] * centre[1] + model.m[2][j] * centre[2] + model.m[3][j];
        // The half diagonal is a direction, so the translation row is left out; its length becomes
        // the radius.
        worldHalf[j] = model.m[0][j] * half[0] + model.m[1][j] * half[1] + model.m[2][j] * half[2];
    }
    out.nearestDepth = nearest;
    out.radius = std::sqrt(worldHalf[0] * worldHalf[0] + worldHalf[1] * worldHalf[1] + worldHalf[2] * worldHalf[2]);
    const float centreDepth = LodDepthOf(depthRow, worldCentre[0], worldCentre[1], worldCentre[2]);
    // A sphere reaching the camera plane fills the view.
    out.projectedSize = centreDepth > out.radius ? 2.0f * out.radius * projectionScale / centreDepth : INFINITY;
    return out;
}

// A pause keeps all three levels as they were and takes precedence over the other features. With
// LOD switched off they go to 0, and the forced low level changes main only, leaving shadow and
// reflection at their last values.
void ModelLodLevels::Update(const FeatureMask& viewFeatures, const LodInputs& inputs)
{
    if (viewFeatures.Test(Feature::PAUSE_MODEL_LOD))
        return;
    if (!viewFeatures.Test(Feature::MODEL_LOD)) {
        main = shadow = reflection = 0;
        return;
    }
    if (viewFeatures.Test(Feature::FORCE_LOW_MODEL_LOD)) {
        main = kMaxLodLevel;
        return;
    }
    auto level = [&](const LodTable& table) {
        return static_cast<std::uint32_t>(table.SelectLevel(inputs.nearestDepth, inputs.projectedSize, inputs.radius));
    };
    main = level(kMainLodTable);
    shadow = level(kShadowLodTable);
    reflection = level(kReflectionLodTable);
}

// The stored levels know nothing of how many levels a model has, so the result is capped here:
// level 5 of a model with 3 levels becomes 2. Passes not listed draw level 0, and a query pass
// without a query set takes the coarsest level.
std::uint32_t ModelLodLevels::ForPass(std::uint32_t passType, bool hasQuerySet, std::uint32_t levelCount) const
{
    if (levelCount == 0)
        return 0;
    const std::uint32_t coarsest = levelCount - 1;
    std::uint32_t level = 0;
    switch (passType) {
    case kLodPass_ShadowMap:
    case kLodPass_PointLightShadowMap:
        level = shadow;
        break;
    case kLodPass_Reflection:
        level = reflection;
        break;
    case kLodPass_Geometry:
    case kLodPass_ForwardLighting:
    case kLodPass_ObjectHighlight:
        level = main;
        break;
    case kLodPass_Query:
        level = hasQuerySet ? main : coarsest;
        break;
    default:
        break;
    }
    return std::min(level, coarsest);
}

// Gives min x, min z, max x, max z of an area of whole 512-unit tiles. For x = 1500 and sizeX = 2,
// half the size comes off first, giving 988, which lies in tile 1; the area then runs from 512 to
// 3 * 512 - 1 = 1535.
std::array<float, 4> ComputeTileFootprint(float x, float z, std::int32_t sizeX, std::int32_t sizeZ)
{
    const float cx = std::floor(x - static_cast<float>(sizeX) * 256.0f);
    const float cz = std::floor(z - static_cast<float>(sizeZ) * 256.0f);
    const std::int32_t tx = static_cast<std::int32_t>(cx) / 512;
    const std::int32_t tz = static_cast<std::int32_t>(cz) / 512;
    return {static_cast<float>(tx * 512), static_cast<float>(tz * 512), static_cast<float>((sizeX + tx) * 512 - 1),
            static_cast<float>((sizeZ + tz) * 512 - 1)};
}

void ModelDrawBlock::SetMatrix(const math::Matrix4& matrix) { std::memcpy(values, matrix.m, sizeof matrix.m); }

void ModelDrawBlock::SetLightRectangle(const std::array<float, 4>& rectangle)
{
    // The first 16 values are the matrix, so the rectangle follows it at 16 to 19.
    std::copy(rectangle.begin(), rectangle.end(), values + 16);
}

// The square of x goes into the low bits and that of z from bit 8 up: x = 70000 and z = 40000 give
// squares 2 and 1, so the key is 0x102.
std::uint32_t MapSquareKey(float x, float z)
{
    const auto sx = static_cast<std::uint32_t>(static_cast<std::int32_t>(x / 32768.0f));
    const auto sz = static_cast<std::uint32_t>(static_cast<std::int32_t>(z / 32768.0f));
    return (sz << 8) | sx;
}

// Returns whether an upload was made. The block is rebuilt on each call and compared as a whole
// with the last one uploaded, so a model that has not changed costs no buffer traffic.
bool ModelDrawBlockUpload::Update(const math::Matrix4& matrix, std::int32_t drawTag,
                                  const std::array<float, 4>& footprint, const LightRectangleLookup& lights,
                                  bool tilePositions)
{
    m_block.SetMatrix(matrix);
    m_block.SetDrawTag(drawTag);
    m_block.SetTilePositions(tilePositions);
    std::array<float, 4> square{};
    if (lights && lights(MapSquareKey(matrix.m[3][0], matrix.m[3][2]), square)) {
        // The overlap of footprint and square: the larger of the two minimums and the smaller of
        // the two maximums on each axis.
        m_block.SetLightRectangle({std::max(footprint[0], square[0]), std::max(footprint[1], square[1]),
                                   std::min(footprint[2], square[2]), std::min(footprint[3], square[3])});
    }
    // m_hasUpload guards the first call, when m_uploaded holds nothing that was ever sent and a
    // chance match would suppress the upload.
    if (m_hasUpload && m_block == m_uploaded)
        return false;
    m_uploaded = m_block;
    m_hasUpload = true;
    if (!m_history)
        m_history = std::make_unique<UniformBufferHistory>(UniformBufferHistory::kModelBlock, m_source);
    m_history->PushUpload(sizeof m_block, m_block.values);
    CountDrawBlocksKept(1);
    return true;
}

// The offset is in bytes, the first index in elements: first index 12 gives 48 for kUnsignedInt
// and 12 for kUnsignedByte. A type that is not listed counts as 2 bytes, and kNoIndexType makes
// the offset 0.
void IndexRunList::Add(std::uint32_t count, std::uint32_t firstIndex, std::uint32_t indexType)
{
    std::uint64_t size = 2;
    if (indexType == kUnsignedByte)
        size = 1;
    else if (indexType == kUnsignedInt)
        size = 4;
    else if (indexType == kNoIndexType)
        size = 0;
    // All three arrays grow together, so entry n of each describes the same run.
    m_counts.push_back(static_cast<std::int32_t>(count));
    m_firsts.push_back(static_cast<std::int32_t>(firstIndex));
    m_offsets.push_back(static_cast<std::uint64_t>(firstIndex) * size);
}

void IndexRunList::Clear()
{
    m_counts.clear();
    m_firsts.clear();
    m_offsets.clear();
}

// A kind at or beyond None has no query to make, so nothing is initialised and the result is
// false.
bool ModelQuerySet::Reserve(std::uint32_t count)
{
    if (m_kind >= render::GpuQuery::None) {
        m_queries.Refill(0);
        return false;
    }
    m_queries.Refill(0);
    m_queries.Initialise(m_kind, count);
    return true;
}

}  // namespace kor::graphics
