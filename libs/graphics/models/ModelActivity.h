#pragma once

#include "content/assets/AssetModel.h"

#include <array>
#include <cstdint>

// What the program needs of the runtime models without their parts' headers.
namespace kor::graphics {

// Process-wide counts since start, for the program's activity log.
struct ModelActivity {
    std::uint64_t decoded = 0;          // records decoded into a model
    std::uint64_t rejected = 0;         // records refused (short or corrupt)
    std::uint64_t uploadsQueued = 0;
    std::uint64_t uploadsFinished = 0;  // uploads that ended with the model Ready
    std::uint64_t modelsDrawn = 0;      // models the painters drew (once per model and pass)
    std::uint64_t drawBlockUploads = 0; // draw blocks uploaded because they changed
    std::int64_t drawBlocksKept = 0;    // draw-block buffers models hold now (frames may bind them)
    // Scene views: models submitted into their buckets, the primitive draws per pass type and the
    // draws skipped while their program was missing or still building.
    static constexpr std::size_t kPassTypes = 11;
    std::uint64_t viewSubmissions = 0;
    std::array<std::uint64_t, kPassTypes> viewDrawsPerPass{};
    std::uint64_t viewDrawsWaiting = 0;
    // Primitive draws of scene views that sampled their material atlas.
    std::uint64_t viewAtlasDraws = 0;
    // Primitive draws that bound their own posed bones.
    std::uint64_t posedDraws = 0;
    // Of the posed draws, those whose bones stood away from the rest pose.
    std::uint64_t turnedDraws = 0;
};
// Any thread.
ModelActivity GetModelActivity();
// Adds to the draw counts. Any thread.
void CountModelDraws(std::uint64_t modelsDrawn, std::uint64_t drawBlockUploads);
// Adds one model submitted into a scene view; one primitive drawn (or waiting for its program) in
// a pass. Any thread.
void CountModelViewSubmission();
void CountModelViewDraw(std::uint32_t passType, bool drawn);
void CountModelViewAtlasDraw();
// One draw that bound an animated part's bones; turned when a bone stood away from the rest pose.
void CountPosedModelDraw(bool turned);

// A new empty runtime model (graphics::Model) behind the asset tasks' model seam. Any thread.
shared_ptr<AssetModel> MakeRuntimeModel();

}  // namespace kor::graphics
