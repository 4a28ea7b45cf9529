/*
 * Turns lists of model ids into renderer models, either through a pooled build task or directly
 * inside the call. Records come from the content source, asked for with Ensure and then read with
 * Fetch; GatherModelRecords does this for a whole list. The task path goes on through
 * MakeModelBuildTask, the filling of the task's request and SubmitModelBuild, which leaves model
 * and task in the caller's slot for CheckModelSlot to poll later. The direct path takes a single
 * id and tells through a status why no model came back.
 */
#include "game/forgeline5/config/ModelBuilding.h"

#include "content/assets/AssetGpu.h"
#include "content/kx5/Kx5Client.h"
#include "game/forgeline5/config/DefaultsFiles.h"

namespace kor::config {
namespace {

constexpr std::uint8_t kModelRecordPriority = 1;

// Keeps a fetched record's bytes alive for the task that decodes them.
struct ModelRecordBytes final : AssetObject {
    Kx5BufferRef buffer;
};

// Each slot is cleared before its targets are copied in, so a reused request keeps no old sources.
// The loop indexes both arrays by j, so kSlots must not exceed the ten palettes.
void CopyPaletteSlots(const std::array<GameplayDefaults::PaletteSlot, 10>& palettes,
                      std::span<const std::uint8_t> choices, graphics::ReplacementSlots& slots)
{
    slots.selected.assign(choices.begin(), choices.end());
    for (std::size_t j = 0; j < graphics::ReplacementSlots::kSlots; ++j) {
        slots.slots[j].clear();
        for (const GameplayDefaults::PaletteTarget& target : palettes[j]) {
            graphics::ReplacementSource source;
            source.source = static_cast<std::uint16_t>(target.target);
            source.replacements = CopyValues<std::uint16_t>(target.palette);
            slots.slots[j].push_back(std::move(source));
        }
    }
}

}  // namespace

const LoadResult& Kx5ModelContent::Ensure(std::int32_t modelId)
{
    return m_client.EnsureGroup(m_archive, static_cast<std::uint32_t>(modelId), kModelRecordPriority);
}

// The record points straight into the buffer's memory, so owner has to travel with data. The
// buffer must not be null; Fetch tests that first.
graphics::ModelRecord ModelRecordOf(const Kx5BufferRef& buffer)
{
    auto bytes = MakeShared<ModelRecordBytes>();
    bytes->buffer = buffer;
    graphics::ModelRecord record;
    record.data = buffer->Data();
    record.length = buffer->Size();
    record.position = 0;
    record.owner = std::move(bytes);
    return record;
}

bool Kx5ModelContent::Fetch(std::int32_t modelId, graphics::ModelRecord& out)
{
    Kx5BufferRef buffer;
    const LoadResult& result = m_client.GetGroup(buffer, m_archive, static_cast<std::uint32_t>(modelId), 0,
                                                 kModelRecordPriority, 1, false, false);
    // out is written only after both tests pass, so a false return leaves the caller's record as
    // it was.
    if (!result.IsReady() || !buffer)
        return false;
    out = ModelRecordOf(buffer);
    return true;
}

// Null means that the slot holds neither a model nor a task, which is the caller's signal to start
// a build. An unfinished slot answers Pending, which keeps a second build from being started.
const LoadResult* CheckModelSlot(util::AsyncModel& slot)
{
    if (util::AsyncResource::Poll(slot))
        return &LoadResult::Ready();
    if (slot.resource || slot.task)
        return &LoadResult::Pending();
    return nullptr;
}

// The pointers are tested before the calls through them. Callers rely on a true result to use
// pool, renderer and content without tests of their own.
bool IsReadyToBuild(const ModelBuildContext& context)
{
    // A context without its pool or renderer (a client that draws no models yet) never builds.
    return context.pool && context.renderer && context.content && context.pool->GetGpu().HasLiveContext() &&
           context.renderer->AreMaterialsReady();
}

// Ids of -1 are empty places and give no record: {5, -1, 7} yields two records, so a record's
// index need not match its id's index. An empty list, or one with nothing but -1, gives Ready with
// nothingToBuild set, which tells the caller that there are no records to build from.
const LoadResult& GatherModelRecords(ModelContentSource& content, std::span<const std::int32_t> ids,
                                     MissingRecord missing, std::vector<graphics::ModelRecord>& records,
                                     bool& nothingToBuild)
{
    records.clear();
    nothingToBuild = true;
    bool waiting = false;
    for (const std::int32_t id : ids) {
        if (id == -1)
            continue;
        nothingToBuild = false;
        // A waiting id does not end the loop, so the ids after it are asked for in the same call.
        // A failed one ends it only under MissingRecord::Fails; otherwise it counts as waiting.
        const LoadResult& answer = content.Ensure(id);
        if (answer.IsFailed() && missing == MissingRecord::Fails)
            return LoadResult::Failed();
        if (!answer.IsReady())
            waiting = true;
    }
    if (nothingToBuild)
        return LoadResult::Ready();
    if (waiting)
        return LoadResult::Pending();
    for (const std::int32_t id : ids) {
        if (id == -1)
            continue;
        graphics::ModelRecord record;
        if (!content.Fetch(id, record)) {
            // Drops the records already fetched, so the caller gets all of them or none and can
            // simply call again.
            records.clear();
            return LoadResult::Pending();
        }
        records.push_back(std::move(record));
    }
    return LoadResult::Ready();
}

// ids goes to the model as given, while the records move into the task. If the renderer gives no
// model, the task is still made and carries a null one.
shared_ptr<graphics::ModelBuildTask> MakeModelBuildTask(const ModelBuildContext& context,
                                                        std::span<const std::int32_t> ids, std::int32_t priority,
                                                        std::uint8_t level, std::uint8_t prepareTextures,
                                                        std::vector<graphics::ModelRecord> records)
{
    shared_ptr<graphics::AssetModel> model = context.renderer->CreateModel();
    if (model)
        model->SetModelIds(ids);
    return MakeSharedPooled<graphics::ModelBuildTask>(priority, level, prepareTextures, context.renderer,
                                                      std::move(records), std::move(model));
}

const LoadResult& SubmitModelBuild(const ModelBuildContext& context, const shared_ptr<graphics::ModelBuildTask>& task,
                                   util::AsyncModel& slot)
{
    context.pool->Submit(task);
    slot.resource = task->m_model;
    slot.task = task;
    // Polls at once, so that a build already finished is reported in this call.
    return util::AsyncResource::Poll(slot) ? LoadResult::Ready() : LoadResult::Pending();
}

// An empty choice list leaves its slots in the request untouched, so a caller can fill just one
// kind.
void CopyPalettes(const GameplayDefaults& defaults, std::span<const std::uint8_t> colourChoices,
                  std::span<const std::uint8_t> materialChoices, graphics::ModelBuildRequest& request)
{
    if (!colourChoices.empty())
        CopyPaletteSlots(defaults.colourPalettes, colourChoices, request.colourSlots);
    if (!materialChoices.empty())
        CopyPaletteSlots(defaults.materialPalettes, materialChoices, request.textureSlots);
}

// Both ends of an entry's range count, and a later matching entry overwrites an earlier one for
// the same slot. With from = {10}, an entry for slot 2 that replaces 30 makes it {10, 0xFFFF, 30}.
// The to list is grown separately, as it may have a different length.
void ApplyReplacementOverrides(const std::vector<StateOverrides::Replacement>& overrides, std::int32_t value,
                               std::vector<std::uint16_t>& from, std::vector<std::uint16_t>& to)
{
    constexpr std::uint16_t kNoReplacement = 0xFFFF;
    for (const StateOverrides::Replacement& entry : overrides) {
        if (entry.low > value || value > entry.high || entry.slot < 0)
            continue;
        const auto size = static_cast<std::size_t>(entry.slot) + 1;
        if (from.size() < size)
            from.resize(size, kNoReplacement);
        if (to.size() < size)
            to.resize(size, kNoReplacement);
        from[entry.slot] = static_cast<std::uint16_t>(entry.from);
        to[entry.slot] = static_cast<std::uint16_t>(entry.to);
    }
}

// Hue, saturation and lightness keep their bits but are read as signed, so 200 becomes -56; weight
// stays unsigned.
void SetRequestTint(graphics::ModelBuildRequest& request, std::uint8_t hue, std::uint8_t saturation,
                    std::uint8_t lightness, std::uint8_t weight)
{
    request.blendHue = static_cast<std::int8_t>(hue);
    request.blendSaturation = static_cast<std::int8_t>(saturation);
    request.blendLightness = static_cast<std::int8_t>(lightness);
    request.blendWeight = weight;
}

namespace {

// A new model of the renderer keeping the id, with the id's record; null (status as
// DecodeModelNow says) when either is not there.
shared_ptr<graphics::AssetModel> ModelWithRecord(const ModelBuildContext& context, std::int32_t modelId,
                                                 graphics::ModelRecord& record, const LoadResult*& status)
{
    // Pending covers the two exits that leave status alone: the context is not ready, or the
    // renderer gives no model.
    status = &LoadResult::Pending();
    if (!IsReadyToBuild(context))
        return {};
    const LoadResult& answer = context.content->Ensure(modelId);
    if (!answer.IsReady() || !context.content->Fetch(modelId, record)) {
        // A ready answer whose record could not be fetched is reported as Pending, because Ready
        // with a null model would look like success.
        status = answer.IsReady() ? &LoadResult::Pending() : &answer;
        return {};
    }
    shared_ptr<graphics::AssetModel> model = context.renderer->CreateModel();
    if (!model)
        return {};
    const std::int32_t ids[1] = {modelId};
    model->SetModelIds(ids);
    status = &LoadResult::Ready();
    return model;
}

}  // namespace

// Decodes within the call instead of through the pool. A null return goes with a status other than
// Ready, so testing either one is enough.
shared_ptr<graphics::AssetModel> DecodeModelNow(const ModelBuildContext& context, std::int32_t modelId,
                                                const LoadResult*& status)
{
    graphics::ModelRecord record;
    shared_ptr<graphics::AssetModel> model = ModelWithRecord(context, modelId, record, status);
    if (model)
        model->Decode(record);
    return model;
}

shared_ptr<graphics::AssetModel> DecodeSharedNow(const ModelBuildContext& context, std::int32_t modelId,
                                                 const LoadResult*& status)
{
    graphics::ModelRecord record;
    shared_ptr<graphics::AssetModel> model = ModelWithRecord(context, modelId, record, status);
    if (model)
        model->DecodeShared(std::move(record), *context.renderer);
    return model;
}

// Needs a context that IsReadyToBuild accepts, since the renderer is used untested. QueueUpload
// stays last, so that lightness, materials, bounds and bone index are settled before the model is
// queued.
void FinishModelNow(graphics::AssetModel& model, const ModelBuildContext& context, std::int32_t lightness)
{
    model.ScaleLightness(lightness);
    model.ApplyMaterials(context.renderer->GetMaterialTable(), context.renderer->GetTextureManager());
    model.SetGroupParameter(0);
    model.ComputeBounds();
    model.ComputeMaxBoneIndex();
    model.QueueUpload();
}

}  // namespace kor::config
