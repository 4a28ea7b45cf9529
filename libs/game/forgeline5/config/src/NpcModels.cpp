/*
 * Builds the body and head models of NPCs from their definition, the overrides of the current
 * state and an optional CustomModel. The public functions follow the NPC's transforms to the one
 * shown, then share one routine: look in the owner's model cache, look at the caller's slot,
 * gather the records, fill a task's request and submit it. A caller that gets Pending calls again.
 * CustomModel carries a serial that is part of the cache key and is renewed by its setters, so an
 * edited record does not find models built before the edit.
 */
#include "game/forgeline5/config/NpcModels.h"

#include "game/forgeline5/config/DefinitionSource.h"
#include "game/forgeline5/config/ModelCache.h"
#include "game/forgeline5/config/NpcType.h"

#include <algorithm>
#include <atomic>

namespace kor::config {
namespace {

constexpr std::uint8_t kNpcModelLevel = 4;

// Handed out, then incremented; one counter for body records and one for head records. They start
// at 1: a serial of 0 would give a customised model the key of the NPC's own. Records are made on
// any thread (model builds run as asset tasks), so the counters are atomic.
std::atomic<std::int32_t> s_nextBodySerial{1};
std::atomic<std::int32_t> s_nextHeadSerial{1};

// Both ends count: a range of 2 to 4 applies to 2, 3 and 4.
template <class Override>
bool NpcOverrideApplies(const Override& entry, std::int32_t value)
{
    return entry.low <= value && value <= entry.high;
}

// The flat list alternates from and to. A last value without a partner is dropped: {1, 2, 3} gives
// the single pair (1, 2).
std::vector<graphics::IdPair> NpcPairsOf(const std::vector<std::int32_t>& flat)
{
    std::vector<graphics::IdPair> pairs;
    for (std::size_t i = 0; i + 1 < flat.size(); i += 2)
        pairs.emplace_back(flat[i], flat[i + 1]);
    return pairs;
}

std::vector<std::vector<graphics::IdPair>> NpcPartPairsOf(const std::vector<std::vector<std::int32_t>>& parts)
{
    std::vector<std::vector<graphics::IdPair>> out;
    out.reserve(parts.size());
    for (const auto& part : parts)
        out.push_back(NpcPairsOf(part));
    return out;
}

std::vector<math::Vector3> NpcVectorsOf(const std::vector<std::array<float, 3>>& values)
{
    std::vector<math::Vector3> out;
    out.reserve(values.size());
    for (const auto& v : values)
        out.push_back(math::Vector3{v[0], v[1], v[2]});
    return out;
}

// Works on the NPC as given, so callers must have followed its transforms. Progress between calls
// is kept in the cache and the slot; the rest is worked out anew each time.
const LoadResult& BuildNpcModelImpl(const NpcType& npc, bool head, const ModelBuildContext& context, util::AsyncModel& slot,
                            const NpcModelInputs& inputs)
{
    const StateOverrides& state = npc.state;
    // Without a source the NPC counts as being in its default state, and no state overrides apply.
    const std::int32_t value =
        inputs.source ? state.CurrentValue(inputs.provider, *inputs.source) : state.defaultValue;
    const bool changed = value != state.defaultValue;
    const std::uint64_t key = NpcModelKey(npc.GetId(), value, inputs.custom);
    const std::uint64_t tag = NpcModelTag(npc.GetId(), value);
    // An NPC whose owner is not an NpcTypeList has no cache and relies on the caller's slot alone.
    auto* list = dynamic_cast<NpcTypeList*>(npc.GetOwner());
    ModelCache* cache = list ? (head ? &list->GetHeadModels() : &list->GetBodyModels()) : nullptr;
    // A hit needs no return here, as Find has put the model in the slot and the next check reports
    // it. After a miss, a build that the slot already holds is still followed.
    if (cache && cache->Find(key, slot, tag) == ModelCache::Lookup::Pending)
        return LoadResult::Pending();
    if (const LoadResult* held = CheckModelSlot(slot))
        return *held;
    if (!IsReadyToBuild(context))
        return LoadResult::Pending();

    const CustomModel* custom = inputs.custom;
    // A CustomModel without models of its own keeps the definition's ids and can still change
    // colours, textures or part placement.
    std::vector<std::int32_t> ids = custom && !custom->models.empty() ? custom->models
                                    : head                           ? npc.headModels
                                                                     : npc.models;
    std::vector<math::Vector3> translations;
    if (!head)
        translations = NpcVectorsOf(npc.modelOffsets);
    if (changed) {
        // Fills the places between with -1: placing 300 at index 2 of {100} gives {100, -1, 300}.
        auto place = [&ids](std::int32_t at, std::int32_t model) {
            if (ids.size() <= static_cast<std::size_t>(at))
                ids.resize(static_cast<std::size_t>(at) + 1, -1);
            ids[at] = model;
        };
        if (!head) {
            for (const StateOverrides::BodyModel& entry : state.bodyModelOverrides) {
                if (!NpcOverrideApplies(entry, value) || entry.slot < 0)
                    continue;
                place(entry.slot, entry.model);
                if (translations.size() <= static_cast<std::size_t>(entry.slot))
                    translations.resize(static_cast<std::size_t>(entry.slot) + 1, math::Vector3{0.0f, 0.0f, 0.0f});
                translations[entry.slot] = math::Vector3{entry.offsetX, entry.offsetY, entry.offsetZ};
            }
        } else {
            for (const StateOverrides::HeadModel& entry : state.headModelOverrides) {
                if (NpcOverrideApplies(entry, value) && entry.slot >= 0)
                    place(entry.slot, entry.model);
            }
        }
    }

    std::vector<graphics::ModelRecord> records;
    bool nothing = false;
    // With Waits, a record that failed to load makes the answer Pending, not Failed.
    const LoadResult& files = GatherModelRecords(*context.content, ids, MissingRecord::Waits, records, nothing);
    if (!files.IsReady())
        return files;
    // Having no ids is a finished answer: Ready with the slot left empty, so callers must allow
    // for a missing model.
    if (nothing)
        return LoadResult::Ready();

    shared_ptr<graphics::ModelBuildTask> task =
        MakeModelBuildTask(context, ids, kDefinitionModelPriority, kNpcModelLevel, 1, std::move(records));
    // The request has to be complete before SubmitModelBuild, since a pool thread may start on the
    // task from then on.
    graphics::ModelBuildRequest& request = *task->GetRequestObject();
    if (custom) {
        if (!head) {
            request.scales = custom->partScales;
            request.rotations = NpcVectorsOf(custom->partRotations);
            request.offsets = NpcVectorsOf(custom->partOffsets);
        }
        request.recolourPairs = NpcPartPairsOf(custom->partRecolourPairs);
        request.retexturePairs = NpcPartPairsOf(custom->partRetexturePairs);
    }
    if (!head) {
        request.lateOffsets = std::move(translations);
        request.scale = math::Vector3{npc.scale[0], npc.scale[1], npc.scale[2]};
    }
    // The from values come from the definition in either case, so a CustomModel's recolourTo must
    // follow the order of the definition's recolourFrom. The same goes for textures.
    request.recolourFrom = CopyValues<std::uint16_t>(npc.recolourFrom);
    request.recolourTo = CopyValues<std::uint16_t>(custom && !custom->recolourTo.empty() ? custom->recolourTo
                                                                                          : npc.recolourTo);
    request.retextureFrom = CopyValues<std::uint16_t>(npc.retextureFrom);
    request.retextureTo = CopyValues<std::uint16_t>(custom && !custom->retextureTo.empty() ? custom->retextureTo
                                                                                            : npc.retextureTo);
    if (changed) {
        // Runs after the CustomModel's values are in, so for the same slot the state override
        // wins.
        ApplyReplacementOverrides(state.recolourOverrides, value, request.recolourFrom, request.recolourTo);
        ApplyReplacementOverrides(state.retextureOverrides, value, request.retextureFrom, request.retextureTo);
    }
    if (custom && custom->usePalettes && inputs.palettes)
        CopyPalettes(*inputs.palettes, custom->paletteChoices, {}, request);
    request.lightness = npc.ambient;
    std::array<std::uint8_t, 4> tint = npc.tint;
    if (changed) {
        // Each match replaces the whole tint, so the last matching entry decides.
        for (const StateOverrides::Tint& entry : state.tintOverrides) {
            if (NpcOverrideApplies(entry, value))
                tint = {entry.hue, entry.saturation, entry.lightness, entry.weight};
        }
    }
    SetRequestTint(request, tint[0], tint[1], tint[2], tint[3]);
    request.renderKey = npc.GetId();
    request.keepFlag = 0;
    // Lets later calls with the same key and tag find this build pending rather than start their
    // own, even from another slot.
    if (cache)
        cache->AddPending(key, task, tag);
    return SubmitModelBuild(context, task, slot);
}

// Follows the NPC's transforms to the NPC shown now. A chain that comes back to an NPC already on
// it stops there: that NPC stands for itself. Null when the shown NPC is hidden (hidden set) or not
// loaded yet.
const NpcType* ResolveShownNpc(const NpcType& npc, const NpcModelInputs& inputs, shared_ptr<NpcType>& hold,
                               bool& hidden)
{
    const NpcType* current = &npc;
    std::vector<std::int32_t> visited{npc.GetId()};
    hidden = false;
    while (!current->transforms.empty() && inputs.provider && inputs.source) {
        shared_ptr<NpcType> next = current->ResolveTransform(hidden, inputs.provider, *inputs.source);
        if (!next)
            return nullptr;
        // current stays on the last NPC reached: for transforms leading from 10 to 11 and back to
        // 10, the result is 11.
        if (next.Get() == current || std::find(visited.begin(), visited.end(), next->GetId()) != visited.end())
            break;
        visited.push_back(next->GetId());
        // hold owns the NPC that current points to, so the caller has to keep it as long as it
        // uses the result. Taking over the next NPC may free the previous one, so current must be
        // set again right after.
        hold = std::move(next);
        current = hold.Get();
    }
    return current;
}

const LoadResult& BuildNpcShown(const NpcType& npc, bool head, const ModelBuildContext& context, util::AsyncModel& slot,
                        const NpcModelInputs& inputs)
{
    shared_ptr<NpcType> hold;
    bool hidden = false;
    const NpcType* shown = ResolveShownNpc(npc, inputs, hold, hidden);
    // Hidden and not yet loaded are not told apart here; both answer Pending.
    if (!shown)
        return LoadResult::Pending();
    return BuildNpcModelImpl(*shown, head, context, slot, inputs);
}

}  // namespace

// Rotations come before offsets here, the other way round from SetModel. Both have the same type,
// so swapped arguments would still compile.
CustomModel::CustomModel(std::vector<std::int32_t> models_, std::vector<float> partScales_,
                         std::vector<Vector3> partRotations_, std::vector<Vector3> partOffsets_,
                         std::vector<std::vector<std::int32_t>> partRecolourPairs_,
                         std::vector<std::vector<std::int32_t>> partRetexturePairs_,
                         std::vector<std::int16_t> recolourTo_, std::vector<std::int16_t> retextureTo_,
                         bool usePalettes_, std::vector<std::uint8_t> paletteChoices_)
    : usePalettes(usePalettes_), models(std::move(models_)), partScales(std::move(partScales_)),
      partRotations(std::move(partRotations_)), partOffsets(std::move(partOffsets_)),
      partRecolourPairs(std::move(partRecolourPairs_)), partRetexturePairs(std::move(partRetexturePairs_)),
      recolourTo(std::move(recolourTo_)), retextureTo(std::move(retextureTo_)),
      paletteChoices(std::move(paletteChoices_))
{
    TakeSerial();
}

CustomModel CustomModel::FromDefinition(const NpcType& npc, bool body)
{
    CustomModel record;
    // Must be set before TakeSerial and SetModel, which both go by it: it picks the counter and
    // decides whether part placement is stored.
    record.m_isBody = body;
    record.TakeSerial();
    const std::vector<std::int32_t>& ids = body ? npc.models : npc.headModels;
    // Going from the last index down, the first SetModel call gives the lists their full length.
    // Each call takes a serial, so three models use up three more and the last one stays.
    for (std::size_t i = ids.size(); i-- > 0;)
        record.SetModel(static_cast<std::int32_t>(i), ids[i], 1.0f, Vector3{}, Vector3{});
    record.recolourTo = npc.recolourTo;
    record.retextureTo = npc.retextureTo;
    return record;
}

// Each change to a record that may already have been built needs a new serial, or its key would
// still find the old model. Relaxed order is enough, since the counter only has to hand out
// distinct numbers and guards no other data.
void CustomModel::TakeSerial()
{
    std::atomic<std::int32_t>& counter = m_isBody ? s_nextBodySerial : s_nextHeadSerial;
    m_serial = counter.fetch_add(1, std::memory_order_relaxed);
}

// Skipped places get model -1 and, for a body, scale 1 with zero offset and rotation. A head
// record stores the id alone and ignores the other arguments. A negative index changes nothing and
// keeps the serial.
void CustomModel::SetModel(std::int32_t index, std::int32_t modelId, float scale, const Vector3& offset,
                           const Vector3& rotation)
{
    if (index < 0)
        return;
    const auto size = static_cast<std::size_t>(index) + 1;
    if (models.size() < size)
        models.resize(size, -1);
    models[index] = modelId;
    if (m_isBody) {
        if (partScales.size() < size)
            partScales.resize(size, 1.0f);
        if (partOffsets.size() < size)
            partOffsets.resize(size, Vector3{});
        if (partRotations.size() < size)
            partRotations.resize(size, Vector3{});
        partScales[index] = scale;
        partOffsets[index] = offset;
        partRotations[index] = rotation;
    }
    TakeSerial();
}

namespace {

// part and pairIndex must not be negative; the setters test that. Storing pair 1 in an empty part
// makes four values: -1 and -1 for pair 0, then from and to at indexes 2 and 3.
void StoreCustomPair(std::vector<std::vector<std::int32_t>>& parts, std::int32_t part, std::int32_t pairIndex,
               std::int32_t from, std::int32_t to)
{
    const auto partCount = static_cast<std::size_t>(part) + 1;
    if (parts.size() < partCount)
        parts.resize(partCount);
    std::vector<std::int32_t>& pairs = parts[part];
    const auto length = 2 * static_cast<std::size_t>(pairIndex) + 2;
    if (pairs.size() < length)
        pairs.resize(length, -1);
    pairs[2 * static_cast<std::size_t>(pairIndex)] = from;
    pairs[2 * static_cast<std::size_t>(pairIndex) + 1] = to;
}

}  // namespace

void CustomModel::SetRecolourPair(std::int32_t part, std::int32_t pairIndex, std::int32_t from, std::int32_t to)
{
    if (part < 0 || pairIndex < 0)
        return;
    StoreCustomPair(partRecolourPairs, part, pairIndex, from, to);
    TakeSerial();
}

void CustomModel::SetRetexturePair(std::int32_t part, std::int32_t pairIndex, std::int32_t from, std::int32_t to)
{
    if (part < 0 || pairIndex < 0)
        return;
    StoreCustomPair(partRetexturePairs, part, pairIndex, from, to);
    TakeSerial();
}

// The serial fills the high half, which is 0 without a CustomModel: NPC 5 in state 2 with serial 1
// gives 0x100020005. The low half is ambiguous for ids above 65535. NPC 70000 in state 0 and NPC
// 4464 in state 1 both give 0x11170, so the cache also has to compare NpcModelTag.
std::uint64_t NpcModelKey(std::int32_t npcId, std::int32_t state, const CustomModel* custom)
{
    const std::uint32_t low = (static_cast<std::uint32_t>(state) << 16) | static_cast<std::uint32_t>(npcId);
    const std::uint32_t high = custom ? static_cast<std::uint32_t>(custom->GetSerial()) : 0u;
    return (static_cast<std::uint64_t>(high) << 32) | low;
}

// State and id get 32 bits each, so no two pairs share a tag. NPC 0 in state 0 gives tag 0, which
// the cache treats like a key without a tag.
std::uint64_t NpcModelTag(std::int32_t npcId, std::int32_t state)
{
    return (static_cast<std::uint64_t>(static_cast<std::uint32_t>(state)) << 32) | static_cast<std::uint32_t>(npcId);
}

const LoadResult& BuildNpcModel(const NpcType& npc, const ModelBuildContext& context, util::AsyncModel& slot,
                                const NpcModelInputs& inputs)
{
    return BuildNpcShown(npc, false, context, slot, inputs);
}

const LoadResult& BuildNpcHeadModel(const NpcType& npc, const ModelBuildContext& context, util::AsyncModel& slot,
                                    const NpcModelInputs& inputs)
{
    return BuildNpcShown(npc, true, context, slot, inputs);
}

const LoadResult& BuildShownNpcBodyModel(const NpcType& npc, const ModelBuildContext& context, util::AsyncModel& slot,
                                         const NpcModelInputs& inputs)
{
    shared_ptr<NpcType> hold;
    bool hidden = false;
    const NpcType* shown = ResolveShownNpc(npc, inputs, hold, hidden);
    // Unlike BuildNpcModel, this answers Failed for a hidden NPC, so the caller can tell it from
    // one that is still loading.
    if (!shown)
        return hidden ? LoadResult::Failed() : LoadResult::Pending();
    return BuildNpcModelImpl(*shown, false, context, slot, inputs);
}

}  // namespace kor::config
