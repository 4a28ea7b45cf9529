/*
 * Builds a model from a binary record and carries it through material setup, merging, copying and
 * GPU upload. Decode fills levels of primitives, mesh groups, attachments and anchors;
 * ApplyMaterialSettings then moves loadState on from Decoded, and QueueUpload starts a resource
 * task that ends with kReady. That task walks the model's own lists through a raw pointer, so
 * copying from a model, merging it into another and destroying it first wait on m_upload. Draw
 * ranges carry the model's ownerKey, which is how SetKey later finds the ranges that belong to it.
 * Process-wide atomic counters record the activity and hand out step and change numbers.
 */
#include "graphics/models/Model.h"

#include "core/GraphicsReloadHooks.h"
#include "core/log/Logger.h"
#include "graphics/models/ModelActivity.h"
#include "graphics/models/ModelMaterials.h"
#include "graphics/models/ModelRecordDecoder.h"
#include "graphics/view/MaterialList.h"
#include "hal/render/queries/GpuQuery.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <mutex>
#include <optional>
#include <set>
#include <string>

namespace kor::graphics {
namespace {

// The pool of one entry kind, made once with its reset hooks; never destroyed, so that drains
// still queued at exit find it.
template <class Entry>
std::atomic<DeferredReleasePool<Entry>*>& MadeReleasePool()
{
    // Stays null until ReleasePoolOf first runs for this entry kind, so shutdown can tell whether
    // a pool exists without creating one.
    static std::atomic<DeferredReleasePool<Entry>*> made{nullptr};
    return made;
}

template <class Entry>
DeferredReleasePool<Entry>& ReleasePoolOf()
{
    // The initialiser of a function-local static runs once even when several threads arrive
    // together, so the hooks are registered a single time. They capture the raw pointer, which
    // stays valid because the pool is never deleted. The pointer is published last, after both
    // hooks are in place.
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
    // Going through ReleasePoolOf here would create a pool, and register its hooks, just to shut
    // it down.
    if (DeferredReleasePool<Entry>* pool = MadeReleasePool<Entry>().load())
        pool->Shutdown();
}

// Source of the numbers from NextUploadStep, which order packing and material assignment in time.
std::atomic<std::uint64_t> g_uploadStep{0};
std::atomic<std::int32_t> g_modelChangeCounter{0};
std::atomic<std::uint64_t> g_modelsDecoded{0};
std::atomic<std::uint64_t> g_modelsRejected{0};
std::atomic<std::uint64_t> g_uploadsQueued{0};
std::atomic<std::uint64_t> g_uploadsFinished{0};
std::atomic<std::uint64_t> g_modelsDrawn{0};
std::atomic<std::uint64_t> g_drawBlockUploads{0};
// Signed, unlike its neighbours, because CountDrawBlocksKept also takes negative deltas when
// blocks are given up.
std::atomic<std::int64_t> g_drawBlocksKept{0};
std::atomic<std::uint64_t> g_viewSubmissions{0};
// Indexed by pass type; CountModelViewDraw checks the range before it writes here.
std::array<std::atomic<std::uint64_t>, ModelActivity::kPassTypes> g_viewDrawsPerPass{};
std::atomic<std::uint64_t> g_viewDrawsWaiting{0};
std::atomic<std::uint64_t> g_viewAtlasDraws{0};
std::atomic<std::uint64_t> g_posedDraws{0};
std::atomic<std::uint64_t> g_turnedDraws{0};

// A rejected record is logged once per model id.
void NoteRejectedModelRecord(std::int32_t modelId, ModelRecordError error)
{
    // Counted before the duplicate check, so repeated rejections of one model raise the counter
    // although they add no log line.
    g_modelsRejected.fetch_add(1);
    static std::mutex mutex;
    static std::set<std::int32_t> logged;
    {
        // The lock covers the set alone and is dropped before the message is built and written, so
        // slow logging doesn't hold up other decoding threads.
        std::lock_guard<std::mutex> lock(mutex);
        if (!logged.insert(modelId).second)
            return;
    }
    core::Logger::Get().Write("model " + std::to_string(modelId) + ": record rejected (" +
                                  ModelRecordErrorText(error) + "), the model stays empty",
                              kLogWarning);
}

// Packs three points into rows of five integers: three coordinates kept as raw float bits, then
// two pose numbers. A coordinate of 1.0f is stored as 0x3F800000, not as 1, so readers must cast
// the bits back as GrowByAttachmentBlocks does. Single-point attachments pass through here too and
// have the same three rows filled.
void FillAttachmentBlocks(std::int32_t (&blocks)[3][5], const RecordAttachment& record)
{
    for (int i = 0; i < 3; ++i) {
        const RecordAttachmentPoint& point = record.points[i];
        for (int axis = 0; axis < 3; ++axis)
            blocks[i][axis] = std::bit_cast<std::int32_t>(point.position[axis]);
        blocks[i][3] = point.poses[0];
        blocks[i][4] = point.poses[1];
    }
}

// Widens the box just enough to hold the point: on an axis spanning 0 to 2, a point at 5 gives 0
// to 5. Both ends are tested because the first point put into an inverted, empty box has to set
// low and high together.
void GrowModelBounds(float (&low)[3], float (&high)[3], const float (&point)[3])
{
    for (int axis = 0; axis < 3; ++axis) {
        low[axis] = std::min(low[axis], point[axis]);
        high[axis] = std::max(high[axis], point[axis]);
    }
}

// Reads back the first three integers of each row as floats; the two pose numbers behind them take
// no part in the bounds.
void GrowByAttachmentBlocks(float (&low)[3], float (&high)[3], const std::int32_t (&blocks)[3][5])
{
    for (const auto& block : blocks) {
        const float point[3] = {std::bit_cast<float>(block[0]), std::bit_cast<float>(block[1]),
                                std::bit_cast<float>(block[2])};
        GrowModelBounds(low, high, point);
    }
}

}  // namespace

DeferredReleasePool<kor::shared_ptr<ModelMaterialSet>>& MaterialSetReleasePool()
{
    return ReleasePoolOf<kor::shared_ptr<ModelMaterialSet>>();
}

DeferredReleasePool<LodMeshHandle>& LodMeshReleasePool() { return ReleasePoolOf<LodMeshHandle>(); }

DeferredReleasePool<MeshGroupHandle>& MeshGroupReleasePool() { return ReleasePoolOf<MeshGroupHandle>(); }

void ShutdownModelReleasePools()
{
    ShutdownReleasePool<kor::shared_ptr<ModelMaterialSet>>();
    ShutdownReleasePool<LodMeshHandle>();
    ShutdownReleasePool<MeshGroupHandle>();
}

// fetch_add returns the old value, so the first step handed out is 1. That keeps 0 free for
// geometry that was never packed, which is what UploadTask tests for.
std::uint64_t Model::NextUploadStep() { return g_uploadStep.fetch_add(1) + 1; }

// Copies the parts and lists alone; bounds, ids, keys and load state are filled in by the
// constructor that delegates here. New levels and groups are made with this model as their owner,
// even when the geometry below them is shared.
Model::Model(const Model& other, bool share)
{
    for (const LodMeshHandle& mesh : other.lodMeshes) {
        // The reference points at the mesh object and not at the vector slot, so it outlives later
        // growth of lodMeshes.
        LodMesh& copy = AddLodMesh();
        for (const LodPrimitiveHandle& primitive : mesh->primitives)
            copy.primitives.push_back(LodPrimitive::MakeCopy(&copy, *primitive, share));
    }
    for (const MeshGroupHandle& group : other.meshGroups)
        meshGroups.push_back(MeshGroup::MakeCopy(this, *group, share));
    // With share set, both models hold the same attachment objects. Null entries are carried over
    // as null, which keeps positions in the list equal to the source's.
    auto copyAll = [share](const auto& from, auto& to) {
        for (const auto& attachment : from)
            to.push_back(share || !attachment ? attachment : attachment->MakeCopy(*attachment));
    };
    copyAll(other.emitters, emitters);
    copyAll(other.shortEmitters, shortEmitters);
    copyAll(other.effects, effects);
    materialSets = other.materialSets;
    anchors = other.anchors;
    // The no-fill flag leaves the new elements unset, so the loop below has to write the whole
    // array.
    boneCentres.SetSize(other.boneCentres.Size(), kSetSizeReallocate | kSetSizeNoFill);
    for (std::size_t i = 0; i < boneCentres.Size(); ++i)
        boneCentres[i] = other.boneCentres[i];
    // Work lists are scratch space: the copy reserves its own and takes nothing from the source's.
    for (TransformWorkList& list : transformWork)
        ReserveTransformWorkList(list);
}

// Decides whether geometry is shared before anything is copied. A source whose loadState is above
// 3 shares its geometry even in the deep modes, so a DeepCopy of an uploaded model gets its own
// primitives over common vertex data.
Model::Model(const Model& other, ModelCopyMode mode)
    : Model(other, mode == ModelCopyMode::ShareGeometry || other.loadState.load() > 3, mode)
{
}

// The comma expression makes the wait finish before the delegated constructor reads the first
// list. Waiting in the body would be too late, since the parts are copied by then while an upload
// task could still be changing them.
Model::Model(const Model& other, bool shareGeometry, ModelCopyMode mode)
    : Model((other.WaitForUpload(), other), shareGeometry)
{
    // Needed when a deep copy shares geometry: the delegated constructor then passed on the
    // source's attachment pointers, and a later SetKey on the copy would rekey the source's
    // attachments as well.
    if (mode != ModelCopyMode::ShareGeometry) {
        // Attachments are the copy's own; geometry already uploaded stays shared.
        auto cloneAll = [](auto& list) {
            for (auto& attachment : list) {
                if (attachment)
                    attachment = attachment->MakeCopy(*attachment);
            }
        };
        cloneAll(emitters);
        cloneAll(shortEmitters);
        cloneAll(effects);
    }
    // Has to come before QueueUpload, whose task hands out whatever sets are in the list.
    if (mode == ModelCopyMode::DeepCopyWithoutTextures)
        materialSets.clear();
    for (int axis = 0; axis < 3; ++axis) {
        boundsMin[axis] = other.boundsMin[axis];
        boundsMax[axis] = other.boundsMax[axis];
    }
    radius = other.radius;
    changeCounter = other.changeCounter;
    ownerKey = other.ownerKey;
    modelId = other.modelId;
    mergedModelIds = other.mergedModelIds;
    tilePositions = other.tilePositions;
    const std::uint8_t state = other.loadState.load();
    // A sharing copy takes the source's state as it is and starts no upload. Its primitives are
    // new objects, though, so they still need their material sets and pass features.
    if (mode == ModelCopyMode::ShareGeometry) {
        loadState = state;
        if (state > 3)
            AssignMaterialSets();
        return;
    }
    // A source that is already kReady brings the copy no further than kUploadQueued, because the
    // copy becomes ready only when its own task has run. That task skips primitive geometry that
    // is already uploaded.
    loadState = std::min<std::uint8_t>(state, kUploadQueued);
    if (loadState.load() > 3)
        QueueUpload();
}

Model::~Model()
{
    // A listener registered with an earlier device generation is not removed from the present
    // device, which it was never added to.
    if (m_frameListener.registered && m_frameListener.generation == ModelDevice::Generation())
        ModelDevice::Get().RemoveListener(&m_frameListener);
    m_frameListener.registered = false;
    // The upload task uses this model through a raw pointer, so nothing may be released while it
    // runs.
    WaitForUpload();
    // On the main thread the handles go through the release pools; on another thread they are
    // dropped with the members.
    if (ModelDevice::Get().IsMainThread()) {
        MaterialSetReleasePool().DeferRelease(materialSets);
        LodMeshReleasePool().DeferRelease(lodMeshes);
        MeshGroupReleasePool().DeferRelease(meshGroups);
    }
}

// The size before the push becomes the new level's number, so a level's number equals its position
// in lodMeshes.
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
    // One upload at a time: a new one waits for the last.
    WaitForUpload();
    // Set before the task starts. Written afterwards, it could overwrite the kReady of a task that
    // had already finished, and the model would look queued for good.
    loadState = kUploadQueued;
    g_uploadsQueued.fetch_add(1);
    // Captures the raw pointer and keeps no owner alive; the wait in the destructor is what makes
    // that hold.
    m_upload = ModelDevice::Get().RunResourceTask([this] {
        UploadTask();
        g_uploadsFinished.fetch_add(1);
    });
}

// Makes room for one query per primitive of the last level and never shrinks the set. With 12
// primitives a set of 8 is refilled to 12, while a set of 20 stays as it is.
void Model::PrepareQueries(render::GpuQuerySet& queries) const
{
    if (lodMeshes.empty() || !lodMeshes.back())
        return;
    const std::size_t needed = lodMeshes.back()->primitives.size();
    if (queries.GetCount() < needed)
        queries.Refill(static_cast<std::uint32_t>(needed));
}

void Model::WaitForUpload() const
{
    // A model that was never queued has no valid task to wait on and returns at once. UploadTask
    // must not call this, as it would be waiting for itself.
    if (m_upload.valid())
        m_upload.wait();
}

// Runs on the resource task. For each primitive the order matters: positions are packed, bounds
// exist before quantising because they set the scale, and the upload sends the quantised result.
// Primitives without data or geometry are passed over.
void Model::UploadTask()
{
    for (const LodMeshHandle& mesh : lodMeshes) {
        for (const LodPrimitiveHandle& primitive : mesh->primitives) {
            // Geometry shared with a copy that was uploaded already stays as it is.
            if (primitive->data && primitive->data->packedAtStep == 0)
                primitive->data->PackPositions();
            PrimitiveGeometry* geometry = primitive->data ? primitive->data->geometry.Get() : nullptr;
            if (geometry && !geometry->IsUploaded()) {
                // The scale of the 16-bit positions follows the bounds.
                if (!geometry->bounds.IsValid())
                    geometry->ComputeBounds();
                geometry->QuantisePositions();
                geometry->Upload();
            }
        }
    }
    for (const MeshGroupHandle& group : meshGroups) {
        if (!group->geometry)
            continue;
        if (!group->geometry->bounds.IsValid())
            group->geometry->ComputeBounds();
        group->geometry->Upload();
    }
    AssignMaterialSets();
    FinishGpuData();
    // Stored last, so whoever reads kReady finds geometry, material sets and skinning histories in
    // place.
    loadState = kReady;
}

// Hands out material sets by position: mesh groups first, then drawn primitives level by level.
// With sets A, B, C, D, two groups and the primitives drawn, not drawn, drawn, the groups get A
// and B, and the primitives C, none and D. Parts beyond the end of the list get an empty set. A
// single set goes to all parts, undrawn ones included. Sorting or merging parts changes which set
// each receives.
void Model::AssignMaterialSets()
{
    // With no sets to hand out, parts keep the ones they already have and just the pass features
    // are rebuilt.
    if (materialSets.empty()) {
        BuildPrimitivePassFeatures();
        return;
    }
    const bool single = materialSets.size() == 1;
    std::size_t next = 0;
    auto nextSet = [&]() -> kor::shared_ptr<ModelMaterialSet> {
        if (single)
            return materialSets.front();
        return next < materialSets.size() ? materialSets[next++] : kor::shared_ptr<ModelMaterialSet>();
    };
    for (const MeshGroupHandle& group : meshGroups)
        group->materialSet = nextSet();
    for (const LodMeshHandle& mesh : lodMeshes) {
        for (const LodPrimitiveHandle& primitive : mesh->primitives) {
            // An undrawn primitive must not use up a set, or the primitives after it would each
            // receive their neighbour's.
            if (primitive->flags & kRecordNotDrawn)
                primitive->materialSet = single ? materialSets.front() : kor::shared_ptr<ModelMaterialSet>();
            else
                primitive->materialSet = nextSet();
            // A fresh step is taken even when the set is empty or unchanged, so a later assignment
            // always carries a higher number than an earlier one.
            primitive->materialSetAtStep = NextUploadStep();
        }
    }
    BuildPrimitivePassFeatures();
}

void Model::BuildPrimitivePassFeatures()
{
    for (const LodMeshHandle& mesh : lodMeshes) {
        for (const LodPrimitiveHandle& primitive : mesh->primitives) {
            if (primitive->flags & kRecordNotDrawn)
                continue;
            // The program set keeps its own pointer to the materials, so it is brought up to date
            // before the features are built.
            primitive->programSet.m_materialSet = primitive->materialSet;
            primitive->programSet.BuildPassFeatures();
        }
    }
}

// Gives each primitive its own new uniform buffer history, replacing the one from an earlier
// upload. Devices without uniform buffers skip this.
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

ModelActivity GetModelActivity()
{
    // Counters are read one after another, not as one snapshot. An upload queued and finished
    // between two of the reads can make the finished count exceed the queued one. The braced
    // values follow the field order of ModelActivity.
    ModelActivity activity{g_modelsDecoded.load(), g_modelsRejected.load(), g_uploadsQueued.load(),
                           g_uploadsFinished.load(), g_modelsDrawn.load(),    g_drawBlockUploads.load()};
    activity.viewSubmissions = g_viewSubmissions.load();
    for (std::size_t pass = 0; pass < ModelActivity::kPassTypes; ++pass)
        activity.viewDrawsPerPass[pass] = g_viewDrawsPerPass[pass].load();
    activity.viewDrawsWaiting = g_viewDrawsWaiting.load();
    activity.viewAtlasDraws = g_viewAtlasDraws.load();
    activity.posedDraws = g_posedDraws.load();
    activity.turnedDraws = g_turnedDraws.load();
    activity.drawBlocksKept = g_drawBlocksKept.load();
    return activity;
}

void CountDrawBlocksKept(std::int64_t delta) { g_drawBlocksKept.fetch_add(delta); }

void CountModelViewSubmission() { g_viewSubmissions.fetch_add(1); }

// A draw that did not happen counts as waiting whatever its pass. A finished draw with a pass type
// out of range is not counted, which keeps the array index in bounds.
void CountModelViewDraw(std::uint32_t passType, bool drawn)
{
    if (!drawn)
        g_viewDrawsWaiting.fetch_add(1);
    else if (passType < ModelActivity::kPassTypes)
        g_viewDrawsPerPass[passType].fetch_add(1);
}

void CountModelViewAtlasDraw() { g_viewAtlasDraws.fetch_add(1); }

// Turned draws are a subset: a turned one raises both counters.
void CountPosedModelDraw(bool turned)
{
    g_posedDraws.fetch_add(1);
    if (turned)
        g_turnedDraws.fetch_add(1);
}

void CountModelDraws(std::uint64_t modelsDrawn, std::uint64_t drawBlockUploads)
{
    g_modelsDrawn.fetch_add(modelsDrawn);
    g_drawBlockUploads.fetch_add(drawBlockUploads);
}

shared_ptr<AssetModel> MakeRuntimeModel() { return shared_ptr<AssetModel>(kor::MakeShared<Model>()); }

// Returns the value before the increment, so the first change number is 0, unlike NextUploadStep.
std::int32_t Model::NextChangeCounter() { return g_modelChangeCounter.fetch_add(1); }

// Decodes the whole record into a temporary first, so a rejected one leaves the model untouched.
// Mesh groups and attachments are then replaced, while primitives are added to the levels already
// there and anchors are stored by key.
bool Model::Decode(const std::uint8_t* data, std::size_t size)
{
    DecodedModelRecord record;
    const ModelRecordError error = DecodeModelRecord(data, size, record, RecordVertexForm::Table);
    if (error != ModelRecordError::None) {
        NoteRejectedModelRecord(modelId, error);
        return false;
    }
    while (lodMeshes.size() < record.levelCount)
        AddLodMesh();
    // Each primitive takes the vertices it uses straight from its vertex table; the tables go
    // with the record.
    for (const RecordPrimitive& primitive : record.primitives) {
        kor::shared_ptr<PrimitiveGeometry> geometry = PrimitiveGeometry::Make();
        if (geometry->DecodeFromTable(primitive.indices, primitive.flags, record.tables[primitive.block]) !=
            PrimitiveDecode::Ok)
            continue;  // the decoder let no such list through
        // Read now because the geometry pointer is moved into the holder two lines down.
        const std::size_t vertexCount = geometry->GetVertexCount();
        kor::shared_ptr<PrimitiveData> holder = PrimitiveData::Make();
        holder->geometry = std::move(geometry);
        LodPrimitive& part = lodMeshes[primitive.level]->AddPrimitive(std::move(holder));
        part.flags = primitive.flags;
        // An undrawn primitive keeps its geometry and so counts towards the bounds, but gets no
        // draw range.
        if (primitive.flags & kRecordNotDrawn)
            continue;
        // One range covers the whole primitive: 36 indices over 24 vertices give indexEnd 36 and
        // vertexEnd 24. The owner key is stored with it so that SetKey can recognise it after a
        // merge.
        DrawRange range;
        range.type = primitive.sortByte;
        range.materialId = primitive.materialId;
        range.ownerKey = ownerKey;
        range.indexEnd = static_cast<std::uint32_t>(primitive.indices.size());
        range.vertexEnd = static_cast<std::uint32_t>(vertexCount);
        part.drawRanges.push_back(range);
    }

    meshGroups.clear();
    meshGroups.reserve(record.groups.size());
    for (std::size_t g = 0; g < record.groups.size(); ++g) {
        const RecordMeshGroup& decoded = record.groups[g];
        MeshGroup& group = AddMeshGroup();
        MeshGroupGeometry& geometry = *group.geometry;
        // The offset counts from the start of data, so the caller's buffer must stay alive until
        // decoding returns.
        const auto [offset, length] = record.groupBlocks[g];
        if (!geometry.DecodeQuads(std::span<const std::uint8_t>(data + offset, length)))
            continue;  // the decoder read the same block in full
        DrawRange range;
        range.type = decoded.sortByte;
        range.materialId = decoded.materialId;
        range.secondMaterialId = decoded.secondMaterialId;
        range.ownerKey = ownerKey;
        range.indexEnd = static_cast<std::uint32_t>(geometry.indices.size());
        range.vertexEnd = static_cast<std::uint32_t>(geometry.vertices.size());
        group.drawRanges.push_back(range);
    }

    emitters.clear();
    effects.clear();
    emitters.reserve(record.threePointAttachments.size());
    for (const RecordAttachment& decoded : record.threePointAttachments) {
        // The top bit of the id selects the kind and the low 15 bits are the record id: 0x8005
        // becomes an effect with id 5, 0x0005 an emitter with id 5.
        if (decoded.id & 0x8000) {
            kor::shared_ptr<EffectAttachment> effect = EffectAttachment::Make();
            effect->recordId = static_cast<std::uint16_t>(decoded.id & 0x7FFF);
            effect->ownerKey = ownerKey;
            FillAttachmentBlocks(effect->blocks, decoded);
            effects.push_back(std::move(effect));
            continue;
        }
        kor::shared_ptr<EmitterAttachment> emitter = EmitterAttachment::Make();
        emitter->kind = 1;
        emitter->recordId = decoded.id;
        emitter->ownerKey = ownerKey;
        FillAttachmentBlocks(emitter->blocks, decoded);
        emitters.push_back(std::move(emitter));
    }
    shortEmitters.clear();
    shortEmitters.reserve(record.singlePointAttachments.size());
    // No top-bit test here: single-point entries become emitters of kind 0 and keep their id
    // whole.
    for (const RecordAttachment& decoded : record.singlePointAttachments) {
        kor::shared_ptr<EmitterAttachment> emitter = EmitterAttachment::Make();
        emitter->kind = 0;
        emitter->recordId = decoded.id;
        emitter->ownerKey = ownerKey;
        FillAttachmentBlocks(emitter->blocks, decoded);
        shortEmitters.push_back(std::move(emitter));
    }

    // Not const, because the name is moved out of the record.
    for (RecordAnchor& decoded : record.anchors) {
        ModelAnchor& anchor = StoreDecodedAnchor(anchors, decoded.key);
        anchor.name = std::move(decoded.name);
        std::copy(std::begin(decoded.position), std::end(decoded.position), anchor.position);
        std::copy(std::begin(decoded.rotation), std::end(decoded.rotation), anchor.rotation);
    }

    // The counter and state change after the contents are complete, so a rejected record alters
    // neither.
    changeCounter = NextChangeCounter();
    loadState = static_cast<std::uint8_t>(ModelLoadState::Decoded);
    g_modelsDecoded.fetch_add(1);
    return true;
}

void Model::Decode(ModelRecord& record)
{
    // Checking the position first keeps the subtraction below from wrapping. A position equal to
    // the length passes and hands the decoder an empty range.
    if (!record.data || record.position > record.length) {
        NoteRejectedModelRecord(modelId, ModelRecordError::Truncated);
        return;
    }
    // The position advances to the end on success alone; after a rejection it still marks where
    // the record began.
    if (Decode(record.data + record.position, record.length - record.position))
        record.position = record.length;
}

// An empty list clears the merged ids but leaves modelId as it was.
void Model::SetModelIds(std::span<const std::int32_t> ids)
{
    mergedModelIds.assign(ids.begin(), ids.end());
    if (!ids.empty())
        modelId = ids.front();
}

// Starts from an inverted box, low at FLT_MAX and high at -FLT_MAX, so the first point sets both
// ends. A model with nothing to measure keeps that inverted box, which MergeStateBoundsAndLevels
// recognises as empty. The radius becomes -1 because the old one belonged to the old bounds.
void Model::ComputeBounds()
{
    std::fill(std::begin(boundsMin), std::end(boundsMin), FLT_MAX);
    std::fill(std::begin(boundsMax), std::end(boundsMax), -FLT_MAX);
    radius = -1.0f;
    auto grow = [this](const ModelBounds& bounds) {
        if (!bounds.IsValid())
            return;
        const float low[3] = {bounds.minimum[0], bounds.minimum[1], bounds.minimum[2]};
        const float high[3] = {bounds.maximum[0], bounds.maximum[1], bounds.maximum[2]};
        GrowModelBounds(boundsMin, boundsMax, low);
        GrowModelBounds(boundsMin, boundsMax, high);
    };
    for (const LodMeshHandle& mesh : lodMeshes) {
        for (const LodPrimitiveHandle& primitive : mesh->primitives) {
            if (primitive->data && primitive->data->geometry) {
                primitive->data->geometry->ComputeBounds();
                grow(primitive->data->geometry->bounds);
            }
        }
    }
    for (const MeshGroupHandle& group : meshGroups) {
        if (group->geometry) {
            group->geometry->ComputeBounds();
            grow(group->geometry->bounds);
        }
    }
    for (const auto& emitter : emitters)
        GrowByAttachmentBlocks(boundsMin, boundsMax, emitter->blocks);
    for (const auto& emitter : shortEmitters)
        GrowByAttachmentBlocks(boundsMin, boundsMax, emitter->blocks);
    for (const auto& effect : effects)
        GrowByAttachmentBlocks(boundsMin, boundsMax, effect->blocks);
}

namespace {

// State 0 gives way to the other side; otherwise the less advanced state wins, since the merged
// model is only as far along as its slowest part. 0 with 3 gives 3, and 2 with 3 gives 2.
std::uint8_t MergedLoadState(std::uint8_t receiver, std::uint8_t other)
{
    if (receiver == 0)
        return other;
    if (other == 0)
        return receiver;
    return std::min(receiver, other);
}

}  // namespace

// Shared first step of both merges. It must run before the parts are added, because they index
// lodMeshes by the other model's level numbers.
void Model::MergeStateBoundsAndLevels(const Model& other)
{
    loadState = MergedLoadState(loadState.load(), other.loadState.load());
    tilePositions = tilePositions || other.tilePositions;
    // An empty, inverted box has to be left out: its FLT_MAX minimum, taken as a point, would push
    // this model's maximum to FLT_MAX.
    if (other.boundsMin[0] <= other.boundsMax[0] && other.boundsMin[1] <= other.boundsMax[1] &&
        other.boundsMin[2] <= other.boundsMax[2]) {
        GrowModelBounds(boundsMin, boundsMax, other.boundsMin);
        GrowModelBounds(boundsMin, boundsMax, other.boundsMax);
        radius = -1.0f;
    }
    while (lodMeshes.size() < other.lodMeshes.size())
        AddLodMesh();
}

// Leaves the other model as it is. Primitives and groups are copied without sharing, but
// attachments are added as the same objects, so both models refer to them afterwards. Material
// sets and model ids stay those of the receiver.
void Model::Merge(const Model& other)
{
    other.WaitForUpload();
    MergeStateBoundsAndLevels(other);
    for (std::size_t level = 0; level < other.lodMeshes.size(); ++level) {
        LodMesh& mesh = *lodMeshes[level];
        for (const LodPrimitiveHandle& primitive : other.lodMeshes[level]->primitives)
            mesh.primitives.push_back(LodPrimitive::MakeCopy(&mesh, *primitive, false));
    }
    for (const MeshGroupHandle& group : other.meshGroups)
        meshGroups.push_back(MeshGroup::MakeCopy(this, *group, false));
    emitters.insert(emitters.end(), other.emitters.begin(), other.emitters.end());
    shortEmitters.insert(shortEmitters.end(), other.shortEmitters.begin(), other.shortEmitters.end());
    effects.insert(effects.end(), other.effects.begin(), other.effects.end());
    CopyMergeAnchors(anchors, other.anchors);
}

// Cheaper counterpart of Merge that takes the parts over and leaves the other model without
// levels, groups or attachments.
void Model::MergeFrom(Model& other)
{
    other.WaitForUpload();
    MergeStateBoundsAndLevels(other);
    for (std::size_t level = 0; level < other.lodMeshes.size(); ++level) {
        LodMesh& mesh = *lodMeshes[level];
        // The new primitive takes the other's over; the emptied one goes with its level.
        for (const LodPrimitiveHandle& primitive : other.lodMeshes[level]->primitives)
            mesh.primitives.push_back(LodPrimitive::MakeMoved(&mesh, *primitive));
    }
    other.lodMeshes.clear();
    for (MeshGroupHandle& group : other.meshGroups)
        meshGroups.push_back(MeshGroup::MakeMoved(*group, this));
    other.meshGroups.clear();
    auto moveAll = [](auto& from, auto& to) {
        for (auto& attachment : from)
            to.push_back(std::move(attachment));
        // Moving leaves null pointers behind, so the source list is emptied to keep later loops
        // from meeting them.
        from.clear();
    };
    moveAll(other.emitters, emitters);
    moveAll(other.shortEmitters, shortEmitters);
    moveAll(other.effects, effects);
    MoveMergeAnchors(anchors, other.anchors);
}

// Leaves changeCounter alone, unlike SetGeometryChanged, which takes a new number even when it is
// called with false.
void Model::ClearChangeMarkers()
{
    VisitGeometry([](auto& geometry) { geometry.changed = false; });
}

void Model::SetGeometryChanged(bool changed)
{
    VisitGeometry([changed](auto& geometry) { geometry.changed = changed; });
    changeCounter = NextChangeCounter();
}

bool Model::AreTexturesReady() const
{
    // Null sets count as ready, and so does an empty list. The search stops at the first set still
    // loading, so sets behind it are not refreshed in that call.
    return std::all_of(materialSets.begin(), materialSets.end(),
                       [](const kor::shared_ptr<ModelMaterialSet>& set) { return !set || RefreshMaterialSetLoaded(*set); });
}

void Model::UnifySkinning()
{
    for (const LodMeshHandle& mesh : lodMeshes) {
        // One primitive with a boneCounter above 2 brings in its whole level: counters 1, 2 and 3
        // process all three primitives, while 1 and 2 alone skip the level.
        const bool skinned = std::any_of(mesh->primitives.begin(), mesh->primitives.end(), [](const auto& primitive) {
            return primitive->data && primitive->data->geometry && primitive->data->geometry->boneCounter > 2;
        });
        if (!skinned)
            continue;
        // One pair of maps serves all primitives of the level, so slots assigned in one are seen
        // by the next. Each level starts with empty maps.
        PositionBoneMap bones{memory::BlockPoolAllocator(&GetVertexMapPool())};
        PositionSkinMap skins{memory::BlockPoolAllocator(&GetVertexMapPool())};
        for (const LodPrimitiveHandle& primitive : mesh->primitives) {
            if (!primitive->data || !primitive->data->geometry)
                continue;
            primitive->data->geometry->AssignBoneSlots(bones);
            primitive->data->geometry->AssignSkinSlots(skins);
        }
    }
}

void Model::Merge(AssetModel& other)
{
    // Other kinds of AssetModel are ignored. Merging a model into itself is refused because
    // MergeFrom would append to the lists it is walking and then clear them.
    if (auto* model = dynamic_cast<Model*>(&other); model && model != this)
        MergeFrom(*model);
}

// Changes just the ranges that carry the current key, so ranges merged in from other models keep
// theirs. With ownerKey 7 and ranges keyed 7 and 9, SetKey(12) leaves 12 and 9. Attachments are
// rekeyed without that test.
void Model::SetKey(std::int32_t key, bool includeAttachments)
{
    auto rekey = [this, key](std::vector<DrawRange>& ranges) {
        for (DrawRange& range : ranges) {
            if (range.ownerKey == ownerKey)
                range.ownerKey = key;
        }
    };
    for (const LodMeshHandle& mesh : lodMeshes) {
        for (const LodPrimitiveHandle& primitive : mesh->primitives)
            rekey(primitive->drawRanges);
    }
    for (const MeshGroupHandle& group : meshGroups)
        rekey(group->drawRanges);
    if (includeAttachments) {
        for (const auto& emitter : emitters)
            emitter->ownerKey = key;
        for (const auto& emitter : shortEmitters)
            emitter->ownerKey = key;
        for (const auto& effect : effects)
            effect->ownerKey = key;
    }
    // Comes last because the range test above compares against the old key.
    ownerKey = key;
}

void Model::ApplyMaterialSettings(MaterialList* list)
{
    if (list) {
        // A part draws in the class of its first range's material (the default one without ranges).
        const auto classOf = [list](const std::vector<DrawRange>& ranges) {
            return MaterialEntryOf(list->Lookup(ranges.empty() ? -1 : ranges.front().materialId)).drawClass;
        };
        for (const LodMeshHandle& mesh : lodMeshes) {
            for (const LodPrimitiveHandle& primitive : mesh->primitives)
                primitive->drawClass = classOf(primitive->drawRanges);
        }
        for (const MeshGroupHandle& group : meshGroups)
            group->drawClass = classOf(group->drawRanges);
    }
    // Only a model in Decoded moves on, so a repeated call can't pull a queued or ready one back.
    // This happens without a material list too.
    if (loadState.load() == static_cast<std::uint8_t>(ModelLoadState::Decoded))
        loadState = static_cast<std::uint8_t>(ModelLoadState::MaterialsResolved);
}

void Model::MergeRenderGroups(TextureManager* textures)
{
    // Groups whose materials need two atlases stay apart (without a texture manager materials
    // never keep them apart).
    std::optional<AtlasMaterialFit> atlas;
    if (textures != nullptr)
        atlas.emplace(ModelMergeAtlas(*textures));
    for (const LodMeshHandle& mesh : lodMeshes)
        SortDrawOrder(mesh->primitives);
    SortDrawOrder(meshGroups);
    // In that order, each later group the merge test accepts joins an earlier one and leaves; a
    // blended group that refuses one on its settings takes none past it, so blended groups keep
    // their drawing order.
    for (std::size_t i = 0; i < meshGroups.size(); ++i) {
        for (std::size_t j = i + 1; j < meshGroups.size();) {
            // A null atlas argument turns the atlas test off.
            const std::int32_t refusal = meshGroups[i]->CanMerge(*meshGroups[j], true, true, atlas ? &*atlas : nullptr);
            // If blended group A refuses B, C is not tried for A either: joined to A, it would be
            // drawn ahead of B.
            if (refusal == MergeRefusal_Settings && meshGroups[i]->programSet.m_alphaMode == 2)
                break;
            if (refusal != MergeRefusal_Allowed) {
                ++j;
                continue;
            }
            meshGroups[i]->Merge(*meshGroups[j], true);
            // j is not advanced, because the next candidate now stands at that index. With A, B,
            // C, once A has taken B, index 1 holds C and is tested next.
            RemoveMeshGroup(meshGroups, j);
        }
    }
}

shared_ptr<AssetModel> Model::Copy(bool shareGeometry) const
{
    return shared_ptr<AssetModel>(
        kor::MakeShared<Model>(*this, shareGeometry ? ModelCopyMode::ShareGeometry : ModelCopyMode::DeepCopy));
}

}  // namespace kor::graphics
