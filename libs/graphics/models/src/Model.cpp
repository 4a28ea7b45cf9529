#include "graphics/models/Model.h"

#include "core/GraphicsReloadHooks.h"
#include "hal/render/queries/GpuQuery.h"

#include <mutex>

namespace kor::graphics {
namespace {

// The pool of one entry kind, made once with its reset hooks; never destroyed, so that drains
// still queued at exit find it.
template <class Entry>
std::atomic<DeferredReleasePool<Entry>*>& MadeReleasePool()
{
    static std::atomic<DeferredReleasePool<Entry>*> made{nullptr};
    return made;
}

template <class Entry>
DeferredReleasePool<Entry>& ReleasePoolOf()
{
    static DeferredReleasePool<Entry>* const pool = [] {
        auto* made = new DeferredReleasePool<Entry>();
        GraphicsReloadHooks& hooks = GraphicsReloadHooks::Get();
        hooks.AddBefore([made] { made->BeforeReset(); });
        hooks.AddAfter([made] { made->AfterReset(); });
        MadeReleasePool<Entry>().store(made);
        return made;
    }();
    return *pool;
}

template <class Entry>
void ShutdownReleasePool()
{
    if (DeferredReleasePool<Entry>* pool = MadeReleasePool<Entry>().load())
        pool->Shutdown();
}

std::atomic<std::uint64_t> g_uploadStep{0};

}  // namespace

DeferredReleasePool<kor::shared_ptr<MaterialSet>>& MaterialSetReleasePool()
{
    return ReleasePoolOf<kor::shared_ptr<MaterialSet>>();
}

DeferredReleasePool<LodMeshHandle>& LodMeshReleasePool() { return ReleasePoolOf<LodMeshHandle>(); }

DeferredReleasePool<MeshGroupHandle>& MeshGroupReleasePool() { return ReleasePoolOf<MeshGroupHandle>(); }

void ShutdownModelReleasePools()
{
    ShutdownReleasePool<kor::shared_ptr<MaterialSet>>();
    ShutdownReleasePool<LodMeshHandle>();
    ShutdownReleasePool<MeshGroupHandle>();
}

std::uint64_t Model::NextUploadStep() { return g_uploadStep.fetch_add(1) + 1; }

Model::Model(const Model& other, bool share)
{
    for (const LodMeshHandle& mesh : other.lodMeshes) {
        LodMesh& copy = AddLodMesh();
        for (const LodPrimitiveHandle& primitive : mesh->primitives)
            copy.primitives.push_back(LodPrimitive::MakeCopy(&copy, *primitive, share));
    }
    for (const MeshGroupHandle& group : other.meshGroups)
        meshGroups.push_back(MeshGroup::MakeCopy(this, *group, share));
    auto copyAll = [share](const auto& from, auto& to) {
        for (const auto& attachment : from)
            to.push_back(share || !attachment ? attachment : attachment->MakeCopy(*attachment));
    };
    copyAll(other.emitters, emitters);
    copyAll(other.shortEmitters, shortEmitters);
    copyAll(other.effects, effects);
    materialSets = other.materialSets;
    anchors = other.anchors;
    boneCentres.SetSize(other.boneCentres.Size(), kSetSizeReallocate | kSetSizeNoFill);
    for (std::size_t i = 0; i < boneCentres.Size(); ++i)
        boneCentres[i] = other.boneCentres[i];
    for (TransformWorkList& list : transformWork)
        ReserveTransformWorkList(list);
}

Model::~Model()
{
    WaitForUpload();
    if (ModelDevice::Get().IsMainThread()) {
        MaterialSetReleasePool().DeferRelease(materialSets);
        LodMeshReleasePool().DeferRelease(lodMeshes);
        MeshGroupReleasePool().DeferRelease(meshGroups);
    }
}

LodMesh& Model::AddLodMesh()
{
    lodMeshes.push_back(LodMesh::Make(lodMeshes.size(), this));
    return *lodMeshes.back();
}

MeshGroup& Model::AddMeshGroup()
{
    meshGroups.push_back(MeshGroup::Make(this));
    return *meshGroups.back();
}

void Model::QueueUpload()
{
    loadState = kUploadQueued;
    m_upload = ModelDevice::Get().RunResourceTask([this] { UploadTask(); });
}

void Model::PrepareQueries(render::GpuQuerySet& queries) const
{
    if (lodMeshes.empty() || !lodMeshes.back())
        return;
    const std::size_t needed = lodMeshes.back()->primitives.size();
    if (queries.GetCount() < needed)
        queries.Refill(static_cast<std::uint32_t>(needed));
}

void Model::WaitForUpload()
{
    if (m_upload.valid())
        m_upload.wait();
}

void Model::UploadTask()
{
    for (const LodMeshHandle& mesh : lodMeshes) {
        for (const LodPrimitiveHandle& primitive : mesh->primitives) {
            if (primitive->data)
                primitive->data->PackPositions();
        }
    }
    AssignMaterialSets();
    FinishGpuData();
    loadState = kReady;
}

void Model::AssignMaterialSets()
{
    if (materialSets.empty())
        return;
    const bool single = materialSets.size() == 1;
    std::size_t next = 0;
    auto nextSet = [&]() -> kor::shared_ptr<MaterialSet> {
        if (single)
            return materialSets.front();
        return next < materialSets.size() ? materialSets[next++] : kor::shared_ptr<MaterialSet>();
    };
    for (const MeshGroupHandle& group : meshGroups)
        group->materialSet = nextSet();
    for (const LodMeshHandle& mesh : lodMeshes) {
        for (const LodPrimitiveHandle& primitive : mesh->primitives) {
            primitive->materialSet = nextSet();
            primitive->materialSetAtStep = NextUploadStep();
        }
    }
}

void Model::FinishGpuData()
{
    if (!ModelDevice::Get().SupportsUniformBuffers())
        return;
    for (const LodMeshHandle& mesh : lodMeshes) {
        for (const LodPrimitiveHandle& primitive : mesh->primitives) {
            primitive->skinning.ReplacePrivateHistory(
                std::make_unique<UniformBufferHistory>(UniformBufferHistory::kPartBlock));
        }
    }
}

}  // namespace kor::graphics
