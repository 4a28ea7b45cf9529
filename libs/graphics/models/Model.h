#pragma once

#include "graphics/models/DeferredReleasePool.h"
#include "graphics/models/ModelAnchors.h"
#include "graphics/models/ModelParts.h"

#include <atomic>
#include <cstdint>
#include <future>
#include <memory>
#include <vector>

namespace kor::render {
class GpuQuerySet;
}

namespace kor::graphics {

// The deferred-release pools of the parts a model gives up on the main thread, made on first use
// (main thread, while the render device exists); each stops deferring for a graphics reset.
DeferredReleasePool<kor::shared_ptr<MaterialSet>>& MaterialSetReleasePool();
DeferredReleasePool<LodMeshHandle>& LodMeshReleasePool();
DeferredReleasePool<MeshGroupHandle>& MeshGroupReleasePool();
// Device shutdown: every pool made so far releases what waits and waits for its submitted drains;
// from then on every part is released at once by the thread that gives it up.
void ShutdownModelReleasePools();

// The runtime model as far as its parts go: the lists that own its level-of-detail meshes, mesh
// groups and attachments, its material sets, and the upload that makes it drawable.
class Model {
public:
    static constexpr std::uint8_t kUploadQueued = 4;
    static constexpr std::uint8_t kReady = 5;

    Model() = default;
    // A copy: with share the same primitive data and mesh-group geometry and the same
    // attachments; without it new pooled copies of them.
    Model(const Model& other, bool share);
    Model& operator=(const Model&) = delete;
    // On the main thread the material sets, meshes and groups go to the deferred-release pools
    // when those take them; whatever is left is released at once.
    ~Model();

    LodMesh& AddLodMesh();
    MeshGroup& AddMeshGroup();

    // Load state 4, then the upload task as a resource task.
    void QueueUpload();
    // Packs every primitive's positions (meshes in order), hands out the material sets, finishes
    // the GPU data, then load state 5.
    void UploadTask();
    // The j-th set to the j-th group, the following ones to the primitives in mesh order; a single
    // set goes to every part.
    void AssignMaterialSets();
    // Every primitive gets a private skinning history when the device has uniform buffers.
    void FinishGpuData();
    // Before the coarsest level is drawn for the visibility queries: a set with fewer queries
    // than that level has primitives is refilled with exactly that many.
    void PrepareQueries(render::GpuQuerySet& queries) const;
    // Waits for a queued upload to finish.
    void WaitForUpload();

    std::vector<LodMeshHandle> lodMeshes;
    std::vector<MeshGroupHandle> meshGroups;
    std::vector<kor::shared_ptr<EmitterAttachment>> emitters;
    std::vector<kor::shared_ptr<EmitterAttachment>> shortEmitters;
    std::vector<kor::shared_ptr<EffectAttachment>> effects;
    std::vector<kor::shared_ptr<MaterialSet>> materialSets;
    ModelAnchorList anchors;
    BoneCentreArray boneCentres;
    TransformWorkList transformWork[2];
    std::atomic<std::uint8_t> loadState{0};

    // Each step of an upload takes the next number, so tests can tell the order of the steps.
    static std::uint64_t NextUploadStep();

private:
    std::future<void> m_upload;
};

}  // namespace kor::graphics
