/*
 * Submits one model to the passes of a view, filling the bucket tables with its draw entries. The
 * passes of the render list become submit targets, then the view state and the model state are
 * gathered once into two structs that every submit call shares. Each target picks a detail level
 * and submits that mesh's primitives; mesh groups follow once for the whole view. The counts
 * returned tell how many primitives and groups were submitted and how many entries that added.
 */
#include "graphics/models/ModelViewSubmit.h"

#include "graphics/animation/AnimationController.h"
#include "graphics/lighting/PointLightIndexEffects.h"
#include "graphics/models/Model.h"
#include "graphics/models/ModelActivity.h"
#include "graphics/models/ModelLod.h"
#include "graphics/models/ModelParts.h"
#include "graphics/models/ModelScenePainter.h"
#include "graphics/models/ModelSubmit.h"
#include "graphics/models/PassProgramSet.h"
#include "graphics/ui/textures/TextureManager.h"
#include "graphics/view/Bucket.h"
#include "graphics/view/FullscreenPass.h"
#include "graphics/view/PassType.h"
#include "graphics/view/RenderList.h"
#include "graphics/view/Renderer.h"
#include "hal/render/device/DeviceLookup.h"
#include "hal/render/queries/GpuQuery.h"

#include <algorithm>
#include <optional>
#include <vector>

namespace kor::graphics {
namespace {

// Sums the entries in the tables of the targets' pass types. Entries of other models count too, so
// a caller needs the difference between two calls to learn what one model added.
std::size_t CountViewEntries(const BucketTable* tables, std::span<const PartSubmitTarget> targets)
{
    std::size_t count = 0;
    for (const PartSubmitTarget& target : targets)
        for (std::uint32_t bucket = 0; bucket < kBucketsPerTable; ++bucket)
            count += tables[target.passType][bucket].entries.size();
    return count;
}

// True when the view has a geometry or forward lighting pass; other views leave the stored level
// choice alone.
bool ChoosesLevels(std::span<const PartSubmitTarget> targets)
{
    return std::any_of(targets.begin(), targets.end(), [](const PartSubmitTarget& target) {
        return target.passType == PassType_Geometry || target.passType == PassType_ForwardLighting;
    });
}

}  // namespace

ModelViewSubmitCounts SubmitModelToView(Model& model, const ModelViewPlacement& placement, BucketTable* tables,
                                        Renderer& renderer, const RenderList& list, EffectRegistry& registry,
                                        PassProgramSource* programs)
{
    ModelViewSubmitCounts counts;
    // A model that is not ready, has no meshes or still waits for textures is skipped with all
    // counts at their initial values.
    if (tables == nullptr || model.GetLoadState() != ModelLoadState::Ready || model.lodMeshes.empty() ||
        !model.AreTexturesReady())
        return counts;
    // Declared outside the if because programs may point into it until the last submit below.
    std::optional<ShaderManagerProgramSource> shaderPrograms;
    if (programs == nullptr && renderer.shaders != nullptr)
        programs = &shaderPrograms.emplace(*renderer.shaders);
    if (programs == nullptr)
        return counts;

    PartSubmitTarget targets[8];
    std::size_t targetCount = 0;
    // The pass type indexes the bucket tables, so types from kBucketTableCount up are skipped. At
    // most eight passes are taken; later ones are ignored.
    for (const FullscreenPass* pass : list.m_passes)
        if (pass != nullptr && pass->GetPassType() < kBucketTableCount && targetCount < std::size(targets)) {
            PartSubmitTarget& target = targets[targetCount++];
            target.passType = pass->GetPassType();
            // The query pass takes parts while somebody holds occlusion queries.
            if (target.passType == PassType_Query) {
                target.queryMode = renderer.GetQueryMode();
                target.takesQueries = target.queryMode != 0;
            }
        }
    const std::span<const PartSubmitTarget> passes(targets, targetCount);
    if (passes.empty())
        return counts;

    const math::Matrix4& viewMatrix = list.m_view.view;
    PartSubmitView view;
    view.tables = tables;
    view.programs = programs;
    view.registry = &registry;
    view.features = registry.GetEnabled();
    view.passMask = list.m_passMask;
    view.targets = passes;
    view.position = list.m_view.position;
    // The third column of the view matrix, so a dot product with (x, y, z, 1) gives a point's view
    // depth. With an identity view this is (0, 0, 1, 0), and the point (2, 3, 7) has depth 7.
    view.depthPlane = {viewMatrix.m[0][2], viewMatrix.m[1][2], viewMatrix.m[2][2], viewMatrix.m[3][2]};
    // A model lights with the point lights of the square it stands on once that square's lights
    // have their grid: its forward and reflection draws bind the square's index effect.
    view.squareHasPointLights = [](std::uint32_t key) {
        return PointLightIndexRegistry::Get().Find(static_cast<std::int32_t>(key)) != nullptr;
    };
    view.squarePointLights = [](std::uint32_t key) -> Effect* {
        return PointLightIndexRegistry::Get().Find(static_cast<std::int32_t>(key));
    };
    // Without a texture manager the pointer stays null and textureFlags keeps its initial value.
    view.textures = renderer.textureManager ? renderer.textureManager() : nullptr;
    if (view.textures != nullptr)
        view.textureFlags = DeviceTextureFlags(render::CapsOrNone(), view.textures->GetTexturing());
    if (const PostProcessSettings* top = renderer.m_postSettings.GetTop())
        view.bloom = top->toneMap.bloom;

    // The record belongs to the model and outlasts this call, which lets a level choice made for
    // one view serve another.
    ModelDrawRecord& record = model.GetDrawRecord();
    // Levels are chosen anew only for views that draw geometry or forward lighting. A view with
    // other passes alone, such as a shadow view, uses the levels already in the record.
    if (ChoosesLevels(passes)) {
        const math::Vector4 depthRow{viewMatrix.m[0][2], viewMatrix.m[1][2], viewMatrix.m[2][2], viewMatrix.m[3][2]};
        record.levels.Update(view.features, ComputeLodInputs(model.boundsMin, model.boundsMax, placement.world,
                                                             depthRow, list.m_view.projection.m[1][1]));
    }

    PartSubmitModel part;
    part.transform = placement.world;
    for (int axis = 0; axis < 3; ++axis) {
        part.bounds.minimum[axis] = model.boundsMin[axis];
        part.bounds.maximum[axis] = model.boundsMax[axis];
    }
    // Row 3 of the world matrix holds the translation.
    part.position = {placement.world.m[3][0], placement.world.m[3][1], placement.world.m[3][2]};
    part.hiddenMaterials = placement.hiddenMaterials;
    part.fade = placement.fade;
    // A controller animating transparency blends the model; its colour kind picks the vertex
    // animation.
    if (const game::PoseProvider* controller = model.poseProvider.Get()) {
        part.animating = controller->IsAnimating();
        part.colourKind = controller->GetClipProperty1();
    }
    std::copy(std::begin(placement.highlightColour), std::end(placement.highlightColour), part.highlightColour);
    part.highlightAlpha = placement.highlightColour[3];
    part.highlightValue = placement.highlightWidth;
    part.highlightFade = placement.highlightSilhouette;
    part.highlightMode = placement.highlightMode;
    part.materialLayers = placement.materialLayers;
    std::copy(std::begin(placement.secondHighlightColour), std::end(placement.secondHighlightColour),
              part.secondHighlightColour);
    part.secondHighlightValue = placement.secondHighlightWidth;
    part.drawBlock = record.drawBlock.GetBuffer();
    part.drawBlockUpload = &record.drawBlock;
    part.tilePositions = model.tilePositions;
    // Null tells the submit code that the model has no lighting of its own set.
    part.lighting = model.lighting.set ? &model.lighting : nullptr;
    render::GpuQuerySet* const queries = placement.queries;
    part.hasQuerySet = queries != nullptr;
    // Lives outside the loop because part.queries points into it, and part is still passed to the
    // mesh groups after the loop.
    std::vector<render::GpuQuery*> queryList;

    const std::size_t before = CountViewEntries(tables, passes);
    const auto levelCount = static_cast<std::uint32_t>(model.lodMeshes.size());
    for (const PartSubmitTarget& target : passes) {
        // Each pass asks for its own level, so two passes of the same view can draw different
        // meshes.
        const std::uint32_t level = record.levels.ForPass(target.passType, part.hasQuerySet, levelCount);
        const LodMesh* mesh = model.lodMeshes[level].get();
        if (mesh == nullptr)
            continue;
        if (queries != nullptr && target.passType == PassType_Query && target.takesQueries) {
            // One query per primitive is needed, so the set is refilled when the chosen mesh has
            // more primitives than it has queries. The pointers are gathered after that, since
            // they must come from the refilled set.
            if (queries->GetCount() < mesh->primitives.size())
                queries->Refill(static_cast<std::uint32_t>(mesh->primitives.size()));
            queryList.clear();
            for (std::uint32_t i = 0; i < queries->GetCount(); ++i)
                queryList.push_back(queries->Get(i).Get());
            part.queries = queryList.data();
            part.queryCount = static_cast<std::uint32_t>(queryList.size());
        }
        // Counts empty handles as well, so a primitive's position matches its index in the mesh.
        // It stops at 255 instead of wrapping to 0: the primitive at index 300 is submitted with
        // position 255.
        std::uint8_t position = 0;
        for (const LodPrimitiveHandle& primitive : mesh->primitives) {
            if (primitive) {
                primitive->Submit(view, target, part, position);
                ++counts.primitives;
            }
            if (position < 255)
                ++position;
        }
    }
    // Groups go to the passes that take them in one call.
    for (const MeshGroupHandle& group : model.meshGroups)
        if (group) {
            group->Submit(view, part);
            ++counts.groups;
        }
    // Only what this call added: 40 entries before and 46 after give 6. A submit call that adds
    // nothing still raises counts.primitives or counts.groups, but not this number.
    counts.entries = static_cast<std::uint32_t>(CountViewEntries(tables, passes) - before);
    if (counts.entries != 0)
        CountModelViewSubmission();
    return counts;
}

}  // namespace kor::graphics
