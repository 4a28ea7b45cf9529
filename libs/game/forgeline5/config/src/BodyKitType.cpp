/*
 * Decodes body kit definitions and builds their models, and also builds the models of effects. Kit
 * models go through one shared routine that gathers the model records, fills in a build request
 * and submits it as a task for the caller's slot. Effect models are instead decoded, scaled and
 * recoloured within the call, then kept in the side cache of the list that owns the effect, so a
 * later request for the same id can skip that work.
 */
#include "game/forgeline5/config/BodyKitType.h"

#include "game/forgeline5/config/DefaultsFiles.h"
#include "game/forgeline5/config/DefinitionLists.h"
#include "game/forgeline5/config/NpcType.h"
#include "game/forgeline5/config/SmallDefinitionTypes.h"

namespace kor::config {
namespace {

void ReadKitReplacements(io::ByteReader& reader, std::vector<std::uint16_t>& from, std::vector<std::uint16_t>& to)
{
    // ReadRecolourPairs insists on a third output. Kits drop it, since their slot maps come from
    // opcodes 44 and 45.
    std::vector<std::uint8_t> unusedSlots;
    ReadRecolourPairs(reader, from, to, unusedSlots);
}

// An effect's model held by the effect list's side cache.
struct CachedEffectModel final : CachedObject {
    shared_ptr<graphics::AssetModel> model;
};

}  // namespace

// Numbers the set bits from zero upwards and gives clear bits -1. Mask 0b1011 yields {0, 1, -1,
// 2}: bit 3 is the third set bit, so it maps to 2. The map ends at the highest set bit, and mask 0
// gives an empty map.
std::vector<std::int32_t> SlotMapOfMask(std::uint16_t mask)
{
    std::vector<std::int32_t> map;
    std::int32_t below = 0;
    for (std::uint32_t bit = 0; bit < 16 && (mask >> bit) != 0; ++bit) {
        if (mask & (1u << bit))
            map.push_back(below++);
        else
            map.push_back(-1);
    }
    return map;
}

const LoadResult& BodyKitType::Decode(io::ByteReader& reader, std::uint8_t opcode)
{
    switch (opcode) {
    case 1:
        bodyPart = reader.ReadUInt8();
        break;
    case 2: {
        const std::uint8_t count = reader.ReadUInt8();
        // A repeated opcode replaces the earlier list instead of adding to it.
        models.clear();
        for (std::size_t i = 0; i < count && !reader.HasFailed(); ++i)
            models.push_back(ReadSmartId(reader));
        break;
    }
    case 3:
        hidden = true;
        break;
    case 40:
        ReadKitReplacements(reader, recolourFrom, recolourTo);
        break;
    case 41:
        ReadKitReplacements(reader, retextureFrom, retextureTo);
        break;
    case 44:
        recolourSlots = SlotMapOfMask(reader.ReadUInt16());
        break;
    case 45:
        retextureSlots = SlotMapOfMask(reader.ReadUInt16());
        break;
    default:
        // Five opcodes fill five fixed head slots, so 62 sets index 2.
        if (opcode >= 60 && opcode <= 64)
            headModels[opcode - 60] = ReadSmartId(reader);
        break;
    }
    return LoadResult::Ready();
}

const LoadResult& BodyKitType::BuildModel(const ModelBuildContext& context, util::AsyncModel& slot,
                                          std::int32_t parameter, const AppearanceColours* colours) const
{
    return BuildKitModel(context, slot, models, false, parameter, colours);
}

const LoadResult& BodyKitType::BuildHeadModel(const ModelBuildContext& context, util::AsyncModel& slot,
                                              std::int32_t parameter, const AppearanceColours* colours) const
{
    return BuildKitModel(context, slot, headModels, true, parameter, colours);
}

const LoadResult& BodyKitType::BuildKitModel(const ModelBuildContext& context, util::AsyncModel& slot,
                                     std::span<const std::int32_t> ids, bool head, std::int32_t parameter,
                                     const AppearanceColours* colours) const
{
    // A result here means the slot already settles the answer, and no second build is started.
    if (const LoadResult* held = CheckModelSlot(slot))
        return *held;
    if (!IsReadyToBuild(context))
        return LoadResult::Pending();
    std::vector<graphics::ModelRecord> records;
    bool nothing = false;
    // Anything short of ready, whether still loading or failed, goes back to the caller before a
    // task exists.
    const LoadResult& files = GatherModelRecords(*context.content, ids, MissingRecord::Fails, records, nothing);
    if (!files.IsReady())
        return files;
    // A head with nothing to show counts as done, and the slot gets no build. A body in the same
    // state still goes on to submit its task.
    if (nothing && head)
        return LoadResult::Ready();

    shared_ptr<graphics::ModelBuildTask> task =
        MakeModelBuildTask(context, ids, kDefinitionModelPriority, kModelLevel, 1, std::move(records));
    // The request has to be complete before SubmitModelBuild takes the task at the end.
    graphics::ModelBuildRequest& request = *task->GetRequestObject();
    request.recolourFrom = recolourFrom;
    request.recolourTo = recolourTo;
    request.retextureFrom = retextureFrom;
    request.retextureTo = retextureTo;
    if (colours && colours->defaults)
        CopyPalettes(*colours->defaults, colours->colourChoices, colours->materialChoices, request);
    request.lightness = static_cast<std::int16_t>(parameter);
    return SubmitModelBuild(context, task, slot);
}

shared_ptr<graphics::AssetModel> BuildEffectModel(const EffectAnimType& effect, const ModelBuildContext& context,
                                                  const LoadResult*& status)
{
    // Null when the effect has no owner or its list is of another kind. The model is then built
    // afresh on each call and not cached.
    auto* list = dynamic_cast<SideCacheList<ModelSideCache>*>(effect.GetOwner());
    // Going through 32 unsigned bits keeps a negative id from being sign-extended: -1 becomes
    // 4294967295.
    const auto key = static_cast<std::uint64_t>(static_cast<std::uint32_t>(effect.GetId()));
    if (list) {
        if (auto* entry = list->GetSideCache().FindWithTouch(key)) {
            status = &LoadResult::Ready();
            // The unchecked cast relies on this cache holding CachedEffectModel entries alone, as
            // inserted below.
            return static_cast<CachedEffectModel&>(*entry->handle).model;
        }
    }
    // On failure the status set by DecodeModelNow is left as it is for the caller, and nothing is
    // cached.
    shared_ptr<graphics::AssetModel> model = DecodeModelNow(context, effect.modelId, status);
    if (!model)
        return {};
    if (effect.horizontalScale != 1.0f || effect.verticalScale != 1.0f)
        model->Scale(effect.horizontalScale, effect.verticalScale, effect.horizontalScale);
    if (!effect.recolours.from.empty())
        model->Recolour(effect.recolours.from, effect.recolours.to);
    if (!effect.retextures.from.empty())
        model->Retexture(effect.retextures.from, effect.retextures.to);
    FinishModelNow(*model, context, effect.lightness);
    // Stored after the last change, so a cache hit returns a finished model. The caller and the
    // cache share one object, so altering the returned model would alter it for later callers too.
    if (list) {
        auto cached = MakeShared<CachedEffectModel>();
        cached->model = model;
        list->GetSideCache().Insert(shared_ptr<CachedObject>(cached), key);
    }
    status = &LoadResult::Ready();
    return model;
}

}  // namespace kor::config
