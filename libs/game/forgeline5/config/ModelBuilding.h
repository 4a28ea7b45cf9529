#pragma once

#include "content/assets/AssetWorkerPool.h"
#include "content/assets/ModelBuildTask.h"
#include "content/kx5/ArchiveDescriptor.h"
#include "content/kx5/Kx5Buffer.h"
#include "content/kx5/LoadResult.h"
#include "core/SharedPtr.h"
#include "game/forgeline5/config/StateOverrides.h"

#include <cstdint>
#include <span>
#include <vector>

namespace kor {
class Kx5Client;
}

// What every definition model builder shares: the model records of the content store, the
// readiness gate, and the making and submitting of the model build task that fills the caller's
// model slot. Main thread only.
namespace kor::config {

struct GameplayDefaults;

// The model records (archive 47, group = model id, file 0).
class ModelContentSource {
public:
    static constexpr std::uint32_t kModelArchive = 47;

    virtual ~ModelContentSource() = default;
    // Ready when the record is held, Pending after asking for it, Failed when it does not exist.
    virtual const LoadResult& Ensure(std::int32_t modelId) = 0;
    // The held record's bytes; false when it is not held.
    virtual bool Fetch(std::int32_t modelId, graphics::ModelRecord& out) = 0;
};

// The model records of a content client's model archive (priority 1, delivered).
class Kx5ModelContent final : public ModelContentSource {
public:
    Kx5ModelContent(Kx5Client& client, const ArchiveDescriptor& archive) : m_client(client), m_archive(archive) {}
    const LoadResult& Ensure(std::int32_t modelId) override;
    bool Fetch(std::int32_t modelId, graphics::ModelRecord& out) override;

private:
    Kx5Client& m_client;
    const ArchiveDescriptor& m_archive;
};

// A model record reading the buffer's bytes from the start; the record keeps the buffer alive.
graphics::ModelRecord ModelRecordOf(const Kx5BufferRef& buffer);

// What a builder builds with; every pointer must be set.
struct ModelBuildContext {
    graphics::ModelBuildRenderer* renderer = nullptr;
    AssetWorkerPool* pool = nullptr;
    ModelContentSource* content = nullptr;
};

// Priorities and build levels of the builders.
inline constexpr std::int32_t kDefinitionModelPriority = 4096;
inline constexpr std::int32_t kSkyBoxModelPriority = 16384;

// Builder step 1. Polls the slot: Ready when it holds a finished model, Pending while it holds a
// model or a task otherwise, null when it is empty (only then does a builder go on).
const LoadResult* CheckModelSlot(util::AsyncModel& slot);

// Builder step 2: the context is complete, the render device has a usable context and the
// materials are ready.
bool IsReadyToBuild(const ModelBuildContext& context);

// How a builder treats a model record the content store does not have.
enum class MissingRecord : std::uint8_t {
    Fails,  // answer Failed at once
    Waits,  // answer Pending, as for a record on its way
};

// Builder step 3. Asks for every id other than -1; any Pending (or Failed, when missing records
// wait) answers Pending, a Failed one Failed at once when missing records fail. When all are held,
// records gets them in list order and the answer is Ready; nothing is set when no id is other
// than -1 (records stays empty).
const LoadResult& GatherModelRecords(ModelContentSource& content, std::span<const std::int32_t> ids,
                                     MissingRecord missing, std::vector<graphics::ModelRecord>& records,
                                     bool& nothingToBuild);

// Builder steps 4 and 5: a new empty model that keeps ids, and the task that builds it.
shared_ptr<graphics::ModelBuildTask> MakeModelBuildTask(const ModelBuildContext& context,
                                                        std::span<const std::int32_t> ids, std::int32_t priority,
                                                        std::uint8_t level, std::uint8_t prepareTextures,
                                                        std::vector<graphics::ModelRecord> records);

// Builder steps 7 and 8: submits the task (state 1, next submission number), gives the slot the
// task's model and the task, and answers Ready when the slot's poll already finds it finished,
// else Pending.
const LoadResult& SubmitModelBuild(const ModelBuildContext& context, const shared_ptr<graphics::ModelBuildTask>& task,
                                   util::AsyncModel& slot);

// A model record of the content store decoded at once on the main thread into a new model of the
// renderer that keeps the id: status Pending while the renderer cannot build, the record is not
// held or no model can be made, the store's answer when it has no record; then Ready.
shared_ptr<graphics::AssetModel> DecodeModelNow(const ModelBuildContext& context, std::int32_t modelId,
                                                const LoadResult*& status);
// The same model decoded and finished for drawing in one step (Model::DecodeShared with the
// context's renderer): bounds, materials, the upload queued.
shared_ptr<graphics::AssetModel> DecodeSharedNow(const ModelBuildContext& context, std::int32_t modelId,
                                                 const LoadResult*& status);
// The last steps of a model decoded at once: lightness, materials, bounds, bone count, the upload.
void FinishModelNow(graphics::AssetModel& model, const ModelBuildContext& context, std::int32_t lightness);

// The player's palette choices and the palettes of defaults file 3 into the request: each slot j
// below 10 gets the targets of its palettes with their colours. Empty choices leave the request's
// slots off.
void CopyPalettes(const GameplayDefaults& defaults, std::span<const std::uint8_t> colourChoices,
                  std::span<const std::uint8_t> materialChoices, graphics::ModelBuildRequest& request);

// Tint of a definition (hue, saturation, lightness, weight) into the request.
void SetRequestTint(graphics::ModelBuildRequest& request, std::uint8_t hue, std::uint8_t saturation,
                    std::uint8_t lightness, std::uint8_t weight);

// The state's replacement overrides that hold value, in order: from and to grow (with 65535) to
// each entry's slot, which then takes the entry's pair. Negative slots are ignored.
void ApplyReplacementOverrides(const std::vector<StateOverrides::Replacement>& overrides, std::int32_t value,
                               std::vector<std::uint16_t>& from, std::vector<std::uint16_t>& to);

// Copies of 16-bit arrays into the request's element type.
template <class To, class From>
std::vector<To> CopyValues(const std::vector<From>& from)
{
    std::vector<To> out;
    out.reserve(from.size());
    for (const From value : from)
        out.push_back(static_cast<To>(value));
    return out;
}

}  // namespace kor::config
