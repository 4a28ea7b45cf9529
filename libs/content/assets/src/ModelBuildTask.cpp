/*
 * Builds one model out of a list of encoded records and brings it to a wanted level of readiness.
 * Prepare waits for the GPU context and the materials, then the work item decodes and shapes each
 * record on its own model and merges it into the target. Material steps follow according to the
 * level, and Finish does the GPU steps that the work item left out. Request, result and task all
 * point at the same target model, not at copies. AsyncResource::Poll later hands that model to its
 * user and drops the task.
 */
#include "content/assets/ModelBuildTask.h"

#include "content/assets/AssetGpu.h"
#include "core/ObjectPool.h"

KOR_OBJECT_POOL_TRAITS(kor::graphics::ModelBuildResult, 512, true);

namespace kor::graphics {
namespace {

constexpr std::int32_t kNoMaterial = 0xFFFF;

bool IsZero(const math::Vector3& v) { return v.x == 0.0f && v.y == 0.0f && v.z == 0.0f; }

template <class T>
const T* EntryFor(const std::vector<T>& list, std::size_t index)
{
    // The per-record lists may be shorter than the record list. A missing entry gives null, which
    // callers treat as no change for that record.
    return index < list.size() ? &list[index] : nullptr;
}

// Ids arrive with 0xFFFF for no material, while the model calls take -1 for it.
std::int32_t MaterialOrNone(std::int32_t id) { return id == kNoMaterial ? -1 : id; }

// Each source of each slot whose selected index names one of its replacements.
template <class Replace>
void ApplySlots(const ReplacementSlots& slots, Replace replace)
{
    if (slots.selected.empty())
        return;
    // Stops at the shorter of the fixed slot count and the selection list. With selected[0] = 1, a
    // source 10 in slot 0 with replacements {20, 30} gives replace(10, 30), while a source with
    // only one replacement is skipped.
    for (std::size_t j = 0; j < ReplacementSlots::kSlots && j < slots.selected.size(); ++j) {
        const std::size_t selected = slots.selected[j];
        for (const ReplacementSource& source : slots.slots[j]) {
            if (selected < source.replacements.size())
                replace(source.source, source.replacements[selected]);
        }
    }
}

// Steps 2.2 to 2.13 of one record, in this order.
void ShapeRecord(AssetModel& model, const ModelBuildRequest& request, std::size_t i)
{
    // Each step is skipped when its value would change nothing, such as a scale of 1 or a zero
    // vector.
    if (const float* s = EntryFor(request.scales, i); s && !(*s == 1.0f))
        model.Scale(*s, *s, *s);
    if (const math::Vector3* r = EntryFor(request.rotations, i); r && !IsZero(*r)) {
        math::Quaternion rotation;
        math::EulerToQuaternion(rotation, r->x, r->y, r->z);
        model.Rotate(rotation);
    }
    if (const math::Vector3* offset = EntryFor(request.offsets, i); offset && !IsZero(*offset))
        model.Translate(*offset);
    if (const auto* pairs = EntryFor(request.recolourPairs, i)) {
        for (const IdPair& pair : *pairs) {
            // A colour pair with -1 on either side is skipped. The texture pairs below have no
            // such test: 0xFFFF is turned into -1 and passed on.
            if (pair.first != -1 && pair.second != -1)
                model.RecolourPair(pair.first, pair.second);
        }
    }
    if (const auto* pairs = EntryFor(request.retexturePairs, i)) {
        for (const IdPair& pair : *pairs)
            model.RetexturePair(MaterialOrNone(pair.first), MaterialOrNone(pair.second));
    }
    if (request.mirror != 0)
        model.Mirror();
    // Comes after Mirror, so this offset is not mirrored as the earlier one is. The request-wide
    // scale that follows still applies to it.
    if (const math::Vector3* late = EntryFor(request.lateOffsets, i); late && !IsZero(*late))
        model.Translate(*late);
    if (!(request.scale.x == 1.0f && request.scale.y == 1.0f && request.scale.z == 1.0f))
        model.Scale(request.scale.x, request.scale.y, request.scale.z);
    if (!request.recolourFrom.empty())
        model.Recolour(request.recolourFrom, request.recolourTo);
    if (!request.retextureFrom.empty())
        model.Retexture(request.retextureFrom, request.retextureTo);
    // Slots run after the pairs and the request-wide lists. Moving them could change the outcome
    // wherever one step's target colour is another step's source.
    ApplySlots(request.colourSlots, [&](std::uint16_t from, std::uint16_t to) { model.RecolourPair(from, to); });
    ApplySlots(request.textureSlots, [&](std::uint16_t from, std::uint16_t to) {
        model.RetexturePair(MaterialOrNone(from), MaterialOrNone(to));
    });
    if (request.blendWeight != 0)
        model.BlendColours(request.blendHue, request.blendSaturation, request.blendLightness, request.blendWeight);
    if (request.lightness != 0)
        model.ScaleLightness(request.lightness);
}

class ModelBuildWork final : public AssetWorkItem {
public:
    ModelBuildWork(AssetGpu& gpu, ModelBuildRenderer* renderer) : m_gpu(gpu), m_renderer(renderer) {}
    void GetKind(std::uint8_t& kind) const override { kind = kAssetKindModelBuild; }

    const LoadResult& Run(std::uint32_t) override
    {
        auto* request = static_cast<ModelBuildRequest*>(m_input.Get());
        if (!request || !request->model) {
            m_workResult.Reset();
            return LoadResult::Ready();
        }
        // Held until Run returns, since the loop and the steps after it change the target model
        // that the request shares.
        std::lock_guard<std::mutex> lock(request->mutex);
        AssetModel& target = *request->model;
        // The index also selects the per-record entries in ShapeRecord, so a record whose model
        // could not be made is skipped without shifting the others.
        for (std::size_t i = 0; i < request->records.size(); ++i) {
            shared_ptr<AssetModel> record = m_renderer->CreateModel();
            if (!record)
                continue;
            record->Decode(request->records[i]);
            ShapeRecord(*record, *request, i);
            record->ClearChangeMarkers();
            record->NewChangeNumber();
            record->ComputeBounds();
            // Shaping, change markers and bounds are finished on the separate record model first,
            // so per-record changes do not touch what the target already holds.
            target.Merge(*record);
        }
        if (request->records.size() > 1)
            target.FinishMerge();

        // The level sets how far the build goes: 2 adds the material settings, 3 also applies
        // materials, and 4 also queues the upload. At 1 only the merge and the common steps below
        // are done.
        if (request->level > 1) {
            target.SetMeshByte(request->meshByte);
            target.SetModelParameter(request->modelParameter);
            target.ApplyMaterialSettings(request->materialTable);
            if (request->mergeGroups != 0)
                target.MergeRenderGroups(request->textureManager);
            target.UpdateGroups();
            target.ResolveMaterials(request->materialTable);
            if (request->keepFlag == 0)
                target.ClearMeshFlags(ModelBuildTask::kKeepMeshFlag);
        }
        // Applied once to the merged model at every level, unlike the offsets in ShapeRecord,
        // which move single records.
        target.Translate(request->finalOffset);
        target.SetGroupParameter(0);
        target.ComputeMaxBoneIndex();
        target.SetRenderKey(request->renderKey, false);

        // Without async loading the model stays below a wanted level of 3 or 4, and Finish notices
        // that by comparing levels.
        if (request->level > 2 && m_gpu.IsAsyncLoading()) {
            AssetUploadScope upload(m_gpu);
            target.ApplyMaterials(request->materialTable, request->textureManager);
            if (request->level > 3)
                target.QueueUpload();
        }

        shared_ptr<ModelBuildResult> result = ObjectPool<ModelBuildResult>::MakeShared();
        result->model = request->model;
        m_workResult = std::move(result);
        return LoadResult::Ready();
    }

private:
    AssetGpu& m_gpu;
    ModelBuildRenderer* m_renderer;
};

}  // namespace

ModelBuildTask::ModelBuildTask(std::int32_t priority, std::uint8_t wantedLevel, std::uint8_t mergeGroups,
                               ModelBuildRenderer* renderer, std::vector<ModelRecord> records,
                               shared_ptr<AssetModel> model)
    : AssetTask(kAssetKindModelBuild, priority), m_wantedLevel(wantedLevel), m_renderer(renderer),
      m_model(model), m_request(MakeShared<ModelBuildRequest>())
{
    // A null renderer is tolerated here and turned into a failure by Prepare.
    if (renderer) {
        m_request->textureManager = renderer->GetTextureManager();
        m_request->materialTable = renderer->GetMaterialTable();
    }
    m_request->records = std::move(records);
    m_request->mergeGroups = mergeGroups;
    m_request->level = wantedLevel;
    // The initialiser list has already copied this pointer into m_model, so moving it now leaves
    // task and request sharing one model.
    m_request->model = std::move(model);
}

const LoadResult& ModelBuildTask::Prepare(Kx5Client*, config::DefinitionManager*)
{
    if (!m_request || !m_renderer)
        return LoadResult::Failed();
    // Pending rather than Failed: a missing context or unready materials may still arrive. The
    // input is not set until both are there.
    if (!GetGpu().HasLiveContext() || !m_renderer->AreMaterialsReady())
        return LoadResult::Pending();
    m_input = m_request;
    return LoadResult::Ready();
}

shared_ptr<AssetWorkItem> ModelBuildTask::CreateWork() { return MakeShared<ModelBuildWork>(GetGpu(), m_renderer); }

shared_ptr<AssetObject> ModelBuildTask::Finish(const shared_ptr<AssetObject>& workResult)
{
    auto* result = static_cast<ModelBuildResult*>(workResult.Get());
    if (!result)
        return workResult;
    m_model = result->model;
    // If 4 is wanted and the work item stopped at 2, both calls below run. If the model already
    // reached 4, or only 2 was wanted, neither does.
    if (m_model && m_model->GetLevel() < m_wantedLevel && m_wantedLevel > 2) {
        m_model->ApplyMaterials(m_request->materialTable, m_request->textureManager);
        if (m_wantedLevel > 3)
            m_model->QueueUpload();
    }
    return workResult;
}

}  // namespace kor::graphics

namespace kor::util {

bool AsyncResource::Poll(AsyncModel& pair)
{
    if (!pair.task)
        return static_cast<bool>(pair.resource);
    // While the task is unfinished the answer is false, even if the pair still holds an earlier
    // resource, which is left in place.
    if (pair.task->GetState() != kAssetFinished)
        return false;
    const shared_ptr<graphics::AssetModel>& model = pair.task->m_model;
    // A model that fell short of the wanted level counts as no resource, so the pair is cleared
    // and the caller gets false.
    if (model && model->GetLevel() >= pair.task->m_wantedLevel)
        pair.resource = model;
    else
        pair.resource.Reset();
    // The model reference above points into the task, so the task may be dropped only after the
    // resource has been copied. Later polls then take the short path at the top.
    pair.task.Reset();
    return static_cast<bool>(pair.resource);
}

}  // namespace kor::util
