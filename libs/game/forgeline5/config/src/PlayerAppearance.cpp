/*
 * Keeps a player's look and builds one merged body model and one merged head model from it. Each
 * slot shows a body kit or a worn item, tinted by the colour and texture choices. A change to the
 * look drops the part models it affects and both merged handles, and the next build makes them
 * again. Building is done by repeated calls: each returns pending until the parts have loaded and
 * the merged model is ready, and finished looks are kept in small caches for reuse. Animations can
 * swap or hide items for a while, with the originals saved for later.
 */
#include "game/forgeline5/config/PlayerAppearance.h"

#include "core/ObjectPool.h"
#include "game/forgeline5/config/BodyKitType.h"
#include "game/forgeline5/config/DefaultsFiles.h"
#include "game/forgeline5/config/NpcModels.h"
#include "game/forgeline5/config/NpcType.h"
#include "game/forgeline5/config/SeqType.h"

#include <algorithm>

namespace kor::game {

// A merged model slot's two handles, kept by a merged-model cache entry.
struct MergedModelPair final : AssetObject {
    util::AsyncModel pair;
};

}  // namespace kor::game

KOR_OBJECT_POOL_TRAITS(kor::game::MergedModelPair, 256, true);

namespace kor::game {
namespace {

// Maps a body part number to its appearance slot: part 0 is slot 8 and part 7 is slot 0.
constexpr std::array<std::int32_t, 8> kBodyPartSlots{8, 11, 4, 6, 9, 7, 10, 0};
constexpr std::uint32_t kMergedKeepFlag = 0x1000;

bool SameCustomisation(const PlayerAppearance::Customisation& a, const PlayerAppearance::Customisation& b)
{
    // Two absent customisations are equal, an absent and a present one are not. Past this test
    // both can be dereferenced.
    if (!a || !b)
        return !a && !b;
    return a.Get() == b.Get() || a->Equals(*b);
}

}  // namespace

// The slot lists all have one entry per slot kind in the layout, and one slot index is used across
// them.
PlayerAppearance::PlayerAppearance(AppearanceSources& sources) : m_sources(sources)
{
    const std::size_t count = sources.GetLayout().slotKinds.size();
    m_slots.resize(count);
    m_customisations.resize(count);
    m_colourChoices.assign(10, 0);
    m_textureChoices.assign(10, 0);
    m_bodyParts.resize(count);
    m_headParts.resize(count);
}

void PlayerAppearance::Set(std::vector<AppearanceSlot> slots, std::vector<Customisation> customisations,
                           std::vector<std::uint8_t> colourChoices, std::vector<std::uint8_t> textureChoices,
                           std::int32_t gender, std::int32_t npcForm)
{
    m_slots = std::move(slots);
    m_customisations = std::move(customisations);
    // Makes the list as long as the slots: missing entries become null and extra ones are cut, so
    // any valid slot can index it.
    m_customisations.resize(m_slots.size());
    m_colourChoices = std::move(colourChoices);
    m_textureChoices = std::move(textureChoices);
    m_gender = gender;
    m_npcForm = npcForm;
    m_bodyParts.assign(m_slots.size(), util::AsyncModel());
    m_headParts.assign(m_slots.size(), util::AsyncModel());
    // Active overrides are forgotten, not restored, because their saved items belong to the look
    // just replaced.
    m_overrideA = OverrideState();
    m_overrideB = OverrideState();
    ResetMerged();
    m_wornItems.Clear();
    m_lastChange = m_sources.NowMs();
}

void PlayerAppearance::ResetParts(std::size_t slot)
{
    m_bodyParts[slot].Reset();
    m_headParts[slot].Reset();
}

void PlayerAppearance::ResetMerged()
{
    m_mergedBody.Reset();
    m_mergedHead.Reset();
    // Goes up with each drop of the merged models, so a changed number shows that the look may
    // have changed.
    ++m_lookVersion;
}

void PlayerAppearance::SetBodyPartKit(std::int32_t bodyPart, std::int32_t kit)
{
    if (bodyPart < 0 || static_cast<std::size_t>(bodyPart) >= kBodyPartSlots.size())
        return;
    const std::int32_t index = kBodyPartSlots[bodyPart];
    if (!IsValidSlot(index))
        return;
    // The item in the slot is left alone; the kit shows anyway because Build tests the kit first.
    AppearanceSlot& slot = m_slots[index];
    if (slot.kit != -1 && slot.item == -1 && slot.kit == kit)
        return;
    slot.kit = kit;
    ResetParts(index);
    ResetMerged();
}

void PlayerAppearance::SetSlotItem(std::int32_t slot, std::int32_t item)
{
    if (!IsValidSlot(slot))
        return;
    AppearanceSlot& entry = m_slots[static_cast<std::size_t>(slot)];
    if (item == entry.item && (item == -1 || entry.kit == -1))
        return;
    entry.item = item;
    ResetParts(static_cast<std::size_t>(slot));
    ResetMerged();
}

void PlayerAppearance::ResetAllParts()
{
    m_bodyParts.assign(m_slots.size(), util::AsyncModel());
    m_headParts.assign(m_slots.size(), util::AsyncModel());
}

// Ignores an index out of range or an unchanged value. A real change drops the models of all
// slots, since each part is built with the full set of choices.
void PlayerAppearance::SetChoice(std::vector<std::uint8_t>& choices, std::int32_t index, std::uint8_t value)
{
    if (index < 0 || static_cast<std::size_t>(index) >= choices.size() || choices[static_cast<std::size_t>(index)] == value)
        return;
    choices[static_cast<std::size_t>(index)] = value;
    ResetAllParts();
    ResetMerged();
}

void PlayerAppearance::SetColourChoice(std::int32_t index, std::uint8_t value)
{
    SetChoice(m_colourChoices, index, value);
}

void PlayerAppearance::SetTextureChoice(std::int32_t index, std::uint8_t value)
{
    SetChoice(m_textureChoices, index, value);
}

void PlayerAppearance::SetGender(std::int32_t gender)
{
    m_gender = gender;
    // Worn item models are built differently by gender, so the parts can't be reused.
    ResetAllParts();
    ResetMerged();
}

// Puts an item in a slot for a while and empties the slots in the hidden list. It returns whether
// anything visible changed and resets the merged models itself, unlike Restore, which leaves that
// to its caller. The slot has to be valid already.
bool PlayerAppearance::Override(OverrideState& state, std::int32_t slot, std::int32_t item,
                                const std::vector<std::int32_t>& hidden)
{
    // The originals are saved only when the override starts. If item 100 is worn and overrides 200
    // and then 300 follow, the saved item is still 100, so Restore brings back the real one.
    if (!state.active) {
        state.active = true;
        state.savedItem = m_slots[slot].item;
        state.savedCustomisation = m_customisations[slot];
        state.hidden.clear();
        for (const std::int32_t h : hidden) {
            if (!IsValidSlot(h))
                continue;
            auto at = std::lower_bound(state.hidden.begin(), state.hidden.end(), h,
                                       [](const OverrideState::Hidden& entry, std::int32_t s) { return entry.slot < s; });
            // Keeps the saved list sorted by slot, with a slot listed twice saved once.
            if (at == state.hidden.end() || at->slot != h)
                state.hidden.insert(at, OverrideState::Hidden{h, m_slots[h].item, m_customisations[h]});
        }
    }
    bool changed = false;
    AppearanceSlot& target = m_slots[slot];
    // This value means show the slot with no item, which is stored as -1.
    if (item == kEmptyItem) {
        if (target.item != -1) {
            target.item = -1;
            ResetParts(slot);
            // The same item still needs a rebuild if the slot has a customisation, because that is
            // removed just below and the old part model was built with it.
            changed = true;
        }
    } else if (target.item == -1 || target.item != item || m_customisations[slot]) {
        target.item = item;
        ResetParts(slot);
        changed = true;
    }
    m_customisations[slot].Reset();
    for (const std::int32_t h : hidden) {
        if (!IsValidSlot(h) || m_slots[h].item == -1)
            continue;
        m_slots[h].item = -1;
        ResetParts(h);
        changed = true;
    }
    if (changed)
        ResetMerged();
    return changed;
}

// Puts back what Override saved and returns whether parts were dropped. Callers check first that
// the state is active and the slot valid; an inactive state holds nothing worth restoring.
bool PlayerAppearance::Restore(OverrideState& state, std::int32_t slot)
{
    bool changed = false;
    if (state.savedItem != m_slots[slot].item || state.savedCustomisation) {
        m_slots[slot].item = state.savedItem;
        if (state.savedCustomisation)
            m_customisations[slot] = state.savedCustomisation;
        ResetParts(slot);
        changed = true;
    }
    for (const OverrideState::Hidden& entry : state.hidden) {
        m_slots[entry.slot].item = entry.item;
        m_customisations[entry.slot] = entry.customisation;
        ResetParts(entry.slot);
        changed = true;
    }
    // Marks the override as ended, so the next Override saves the originals afresh.
    state = OverrideState();
    return changed;
}

void PlayerAppearance::ApplySequenceOverrides(const config::SeqType& sequence)
{
    ApplyOverrideValues(sequence.GetAppearanceOverride1(), sequence.GetAppearanceOverride2());
}

// Handles the two override sides one after the other, each with its own saved state, slot and list
// of slots to hide. A value of -1 ends that side's override, zero or more starts or changes it,
// and anything lower leaves it as it is.
void PlayerAppearance::ApplyOverrideValues(std::int32_t first, std::int32_t second)
{
    const config::AppearanceLayout& layout = m_sources.GetLayout();
    struct Side {
        OverrideState& state;
        std::int32_t value;
        std::int32_t slot;
        const std::vector<std::int32_t>& hidden;
    };
    const Side sides[] = {{m_overrideA, first, layout.settingY2, layout.hiddenB3},
                          {m_overrideB, second, layout.settingZ2, layout.hiddenC3}};
    for (const Side& side : sides) {
        if (!IsValidSlot(side.slot))
            continue;
        if (side.value == -1) {
            if (side.state.active && Restore(side.state, side.slot))
                ResetMerged();
        } else if (side.value >= 0) {
            Override(side.state, side.slot, side.value, side.hidden);
        }
    }
}

void PlayerAppearance::ClearSequenceOverrides()
{
    const config::AppearanceLayout& layout = m_sources.GetLayout();
    bool changed = false;
    if (m_overrideA.active && IsValidSlot(layout.settingY2))
        changed |= Restore(m_overrideA, layout.settingY2);
    if (m_overrideB.active && IsValidSlot(layout.settingZ2))
        changed |= Restore(m_overrideB, layout.settingZ2);
    // Both sides are restored before this single reset, so the look version goes up once at most.
    if (changed)
        ResetMerged();
}

PlayerAppearance::MergedKey PlayerAppearance::CurrentKey() const
{
    return MergedKey{m_gender, m_slots, m_customisations, m_colourChoices, m_textureChoices};
}

// Compares a cached key with the live fields directly, which saves copying them into a new key for
// each lookup. The size test comes before the loop so that both lists can share an index.
bool PlayerAppearance::Matches(const MergedKey& key) const
{
    if (key.slots != m_slots || key.colourChoices != m_colourChoices || key.textureChoices != m_textureChoices ||
        key.gender != m_gender || key.customisations.size() != m_customisations.size())
        return false;
    for (std::size_t i = 0; i < m_customisations.size(); ++i) {
        if (!SameCustomisation(key.customisations[i], m_customisations[i]))
            return false;
    }
    return true;
}

// Records a finished look under the current key. A look already in the cache just has its time
// renewed; otherwise the entry with the smallest lastUse is replaced. Unused entries hold -1, so
// they go first: with times 500, -1 and 300, the second is taken.
void PlayerAppearance::InsertMerged(MergedCache& cache, const util::AsyncModel& merged)
{
    const std::int64_t now = m_sources.NowMs();
    for (MergedEntry& entry : cache) {
        if (entry.lastUse != -1 && Matches(entry.key)) {
            entry.lastUse = now;
            return;
        }
    }
    MergedEntry* oldest = &cache[0];
    for (MergedEntry& entry : cache) {
        if (entry.lastUse < oldest->lastUse)
            oldest = &entry;
    }
    auto pair = ObjectPool<MergedModelPair>::MakeShared();
    pair->pair = merged;
    oldest->lastUse = now;
    oldest->key = CurrentKey();
    oldest->pair = std::move(pair);
}

const LoadResult& PlayerAppearance::BuildModel(const config::ModelBuildContext& context, util::AsyncModel& slot)
{
    return Build(false, context, slot);
}

const LoadResult& PlayerAppearance::BuildHeadModel(const config::ModelBuildContext& context, util::AsyncModel& slot)
{
    return Build(true, context, slot);
}

// Tries the cheapest source first: the NPC form, the current merged model, the cache, and only
// then a new merge of the parts. Call it again while it returns pending; the part models and
// handles are kept between calls, so work continues where it stopped.
const LoadResult& PlayerAppearance::Build(bool head, const config::ModelBuildContext& context, util::AsyncModel& slot)
{
    if (m_npcForm != -1) {
        const LoadResult* status = &LoadResult::Pending();
        shared_ptr<config::NpcType> npc = m_sources.GetNpc(m_npcForm, status);
        // A failed NPC load is reported as failed for the body only; a head build stays pending.
        if (!npc)
            return head || !status->IsFailed() ? LoadResult::Pending() : LoadResult::Failed();
        config::NpcModelInputs inputs;
        inputs.provider = m_sources.GetVariables();
        inputs.source = m_sources.GetDefinitionSource();
        inputs.palettes = m_sources.GetPalettes();
        return head ? config::BuildNpcHeadModel(*npc, context, slot, inputs)
                    : config::BuildNpcModel(*npc, context, slot, inputs);
    }

    util::AsyncModel& merged = head ? m_mergedHead : m_mergedBody;
    if (util::AsyncResource::Poll(merged)) {
        slot = merged;
        return LoadResult::Ready();
    }
    // Work on the merged model has begun but is not finished, so hand out the same handle rather
    // than start a second one.
    if (merged.resource || merged.task) {
        slot = merged;
        return LoadResult::Pending();
    }
    if (!config::IsReadyToBuild(context))
        return LoadResult::Pending();

    MergedCache& cache = head ? m_mergedHeads : m_mergedBodies;
    for (MergedEntry& entry : cache) {
        if (entry.lastUse == -1 || !Matches(entry.key))
            continue;
        entry.lastUse = m_sources.NowMs();
        // The cast relies on InsertMerged, which stores nothing but MergedModelPair objects in the
        // entries.
        merged = static_cast<MergedModelPair&>(*entry.pair).pair;
        slot = merged;
        if (util::AsyncResource::Poll(slot))
            return LoadResult::Ready();
        if (slot.resource || slot.task)
            return LoadResult::Pending();
        // The cached handle has neither a model nor a task left, so the model is built again from
        // its parts.
        break;
    }

    std::vector<util::AsyncModel>& parts = head ? m_headParts : m_bodyParts;
    const config::GameplayDefaults* palettes = m_sources.GetPalettes();
    const config::AppearanceColours colours{palettes, m_colourChoices, m_textureChoices};
    bool waiting = false;
    // A pending part does not stop the loop, so all slots get their loading started in the same
    // call. A failed part ends the build at once.
    for (std::size_t i = 0; i < m_slots.size(); ++i) {
        const AppearanceSlot& part = m_slots[i];
        const LoadResult* answer = &LoadResult::Ready();
        if (part.kit != -1) {
            const LoadResult* status = &LoadResult::Pending();
            shared_ptr<config::BodyKitType> kit = m_sources.GetKit(part.kit, status);
            if (!kit)
                answer = &LoadResult::Pending();
            else
                answer = head ? &kit->BuildHeadModel(context, parts[i], lightness, &colours)
                              : &kit->BuildModel(context, parts[i], lightness, &colours);
        } else if (part.item != -1) {
            config::WornItemModels* items = m_sources.GetItemModels();
            answer = items ? &items->BuildWornModel(part.item, head, context, parts[i], m_gender == 1,
                                                    m_customisations[i].Get(), lightness, &colours,
                                                    m_wornItems)
                           : &LoadResult::Pending();
        } else {
            // An empty slot keeps no model, so the merge below skips it, and its answer stays
            // ready.
            parts[i].Reset();
        }
        if (answer->IsFailed())
            return LoadResult::Failed();
        if (answer->IsPending())
            waiting = true;
    }
    if (waiting)
        return LoadResult::Pending();

    shared_ptr<graphics::AssetModel> model = context.renderer->CreateModel();
    // No model could be created this time. The parts are kept, so the next call can go straight to
    // this step.
    if (!model)
        return LoadResult::Pending();
    for (const util::AsyncModel& part : parts) {
        if (part.resource)
            model->Merge(*part.resource);
    }
    // Merging has to be complete before the groups, bone index and materials are worked out, and
    // the upload is queued last, once the model is in its final form.
    model->FinishMerge();
    model->SetGroupParameter(0);
    model->MergeRenderGroups(context.renderer->GetTextureManager());
    model->UpdateGroups();
    model->ComputeMaxBoneIndex();
    model->ApplyMaterials(context.renderer->GetMaterialTable(), context.renderer->GetTextureManager());
    model->ClearMeshFlags(kMergedKeepFlag);
    model->QueueUpload();
    // The model is moved into the handle here, so it has to be reached through merged from now on.
    merged.Set(std::move(model));
    InsertMerged(cache, merged);
    m_lastChange = m_sources.NowMs();
    slot = merged;
    // The upload may still be running. In that case the next call finds the handle at the top of
    // the player path and polls it there.
    return util::AsyncResource::Poll(merged) ? LoadResult::Ready() : LoadResult::Pending();
}

}  // namespace kor::game
