#pragma once

#include "core/math/Matrix.h"
#include "graphics/models/ModelGeometryTypes.h"

#include <cstdint>
#include <span>

namespace kor::render {
class GpuQuerySet;
}

namespace kor::graphics {

class BucketTable;
class EffectRegistry;
class Model;
class PassProgramSource;
class RenderList;
struct Renderer;

// Where a model stands in a view and how it shows.
struct ModelViewPlacement {
    math::Matrix4 world;
    // Below 0 while fading in (with TRANSITIONS), 0 once shown.
    float fade = 0.0f;
    std::span<const std::int32_t> hiddenMaterials;
    // The model's highlight: colour with alpha (nothing shows at alpha 0), outline width (0: none),
    // silhouette switch (above 0: a silhouette) and the mode byte (1: the extra silhouette layer).
    float highlightColour[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    float highlightWidth = 0.0f;
    float highlightSilhouette = 0.0f;
    std::uint8_t highlightMode = 0;
    // The occlusion queries the model's draws in the QUERY pass measure with, one per primitive
    // of the level drawn there (null: none; the set grows to that count when it holds fewer).
    render::GpuQuerySet* queries = nullptr;
    // A model whose parts highlight on their own (a merged batch): the hidden-material list with
    // layer bytes, sorted by key (layer bit 1 draws in the highlight above, bit 2 in the second),
    // and the second highlight's colour (nothing at alpha 0) and width. Empty: the hidden keys, and
    // the whole model takes the highlight.
    std::span<const HiddenMaterial> materialLayers;
    float secondHighlightColour[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    float secondHighlightWidth = 0.0f;
};

// What one submission of a model into a view added.
struct ModelViewSubmitCounts {
    std::uint32_t primitives = 0;
    std::uint32_t groups = 0;
    std::uint32_t entries = 0;
};

// Submits a ready model into the bucket tables of a render list: its levels of detail are chosen
// for the view (once per list with a GEOMETRY or FORWARD_LIGHTING pass), then for every pass of the
// list the primitives of the level that pass draws, and the mesh groups, add their draw entries.
// The model's draw block is refreshed by the drawn items from the placement's matrix. The QUERY
// pass takes parts while the renderer's query mode is not 0: a model with queries goes whole into
// the query bucket with its main level, each primitive measured by the query of its position. Nothing
// while the model is not uploaded, has no levels or waits for textures. programs: where the parts'
// pass programs come from (the renderer's shader manager when null; nothing without one).
// Main thread.
ModelViewSubmitCounts SubmitModelToView(Model& model, const ModelViewPlacement& placement, BucketTable* tables,
                                        Renderer& renderer, const RenderList& list, EffectRegistry& registry,
                                        PassProgramSource* programs = nullptr);

}  // namespace kor::graphics
