/*
 * Decides which objects of a scenery group are drawn, hit, highlighted or offered for picking.
 * Each draw picks one of three flag sets by pass, brings its level, roof and switch bits up to
 * date, and hands it to the model, or null when nothing needs filtering. Changes to the main set
 * are also copied to the records' instances, whose hidden state the pick collection reads later.
 * Highlighting writes the second flag byte of the main set, which by itself is enough to make a
 * draw use that set. Hit tests work from bounds and model geometry and do not consult the sets.
 */
#include "core/log/Logger.h"
#include "game/forgeline5/config/WorldQueries.h"
#include "game/forgeline5/world/RoofGrid.h"
#include "game/forgeline5/world/SceneryInstances.h"
#include "game/forgeline5/world/scene/SceneNode.h"
#include "graphics/models/Model.h"
#include "graphics/models/ModelHitTest.h"

#include <algorithm>
#include <cmath>

namespace kor::game {
namespace {

constexpr std::uint8_t kAnyHiddenBit =
    InstanceMaskSet::kRemoved | InstanceMaskSet::kHiddenByLevel | InstanceMaskSet::kSwitchedOff;
constexpr std::int32_t kRequestCategory = 5;
constexpr std::int32_t kImportantCategory = 7;

// The flag sets order their entries by signed key, so every access has to go through this same
// cast.
std::int32_t GroupMaskKey(const SceneryInstanceRecord& record) { return static_cast<std::int32_t>(record.key); }


// The tile flags under a record: its own tile, or every tile of a wall or object rectangle ANDed
// (-1, outside the world, counts as no bits).
std::int32_t GroupRecordTileFlags(const WorldTileFlags* tileFlags, const SceneryInstanceRecord& record)
{
    if (!tileFlags)
        return 0;
    auto read = [&](std::int32_t x, std::int32_t z) {
        const std::int32_t flags = tileFlags->GetTileFlags(record.level, x, z);
        return flags == -1 ? 0 : flags;
    };
    if (record.shape != 10 && record.shape != 11)
        return read(record.tileX, record.tileZ);
    // Starts with all bits set so that the first tile read decides the value. The size is raised
    // to at least 1 below, since an empty loop would return every flag as present.
    std::int32_t all = -1;
    for (std::int32_t x = record.tileX; x < record.tileX + std::max(record.sizeX, 1); ++x)
        for (std::int32_t z = record.tileZ; z < record.tileZ + std::max(record.sizeZ, 1); ++z)
            all &= read(x, z);
    return all;
}

}  // namespace

// Copies the main set's bits for one record to its instance. Removed and switched off both arrive
// there as removed, while hidden by level stays separate.
void SceneryBatchGroup::SyncInstance(SceneryInstanceRecord& record)
{
    if (!record.instance)
        return;
    const std::uint8_t hidden = m_mainMask.GetA(GroupMaskKey(record));
    record.instance->SetRemoved((hidden & (InstanceMaskSet::kRemoved | InstanceMaskSet::kSwitchedOff)) != 0);
    record.instance->SetHiddenByLevel((hidden & InstanceMaskSet::kHiddenByLevel) != 0);
    // One footprint whatever hides the object: counted only while nothing does.
    record.instance->UpdateFootprint((hidden & kAnyHiddenBit) != 0 ? 2 : 1);
}

// Sets or clears the level bit and does the rest only when the bit really flipped, so repeated
// passes with the same outcome cost no instance update. The changed argument is only ever raised,
// which lets a caller collect it over many records.
void SceneryBatchGroup::MarkLevelHidden(SceneryInstanceRecord& record, bool hidden, bool updateInstance,
                                        InstanceMaskSet& set, bool& changed)
{
    const std::int32_t key = GroupMaskKey(record);
    const bool flipped = hidden ? set.Set(key, InstanceMaskSet::kHiddenByLevel, 0)
                                : set.ClearA(key, InstanceMaskSet::kHiddenByLevel);
    if (!flipped)
        return;
    changed = true;
    if (hidden)
        set.levelDirty = 1;
    // Instances mirror the main set alone; flips in the shadow or extra set must not alter them.
    if (updateInstance && &set == &m_mainMask)
        SyncInstance(record);
}

// Level 4 stands for no level hiding. It is skipped unless levelDirty says an earlier, lower level
// may have left bits behind, in which case the loop runs once more to clear them and the marker is
// reset.
void SceneryBatchGroup::ApplyLevelRule(std::int32_t visibleLevel, bool updateFootprints, InstanceMaskSet& set)
{
    if (visibleLevel == 4 && !set.levelDirty)
        return;
    bool changed = false;
    for (SceneryInstanceRecord& record : m_records) {
        // With visibleLevel 1, a record on level 2 with levelLimit 3 is hidden unless its tiles
        // carry the upper floor flag; with levelLimit 0 it stays visible. A levelLimit of -1
        // exempts the record.
        const bool hidden = record.levelLimit != -1 && record.levelLimit >= visibleLevel &&
                            record.level > visibleLevel &&
                            (GroupRecordTileFlags(m_services.tileFlags, record) & RoofGrid::kUpperFloor) == 0;
        MarkLevelHidden(record, hidden, updateFootprints, set, changed);
    }
    if (visibleLevel == 4)
        set.levelDirty = 0;
    if (changed)
        set.dirty = 1;
}

// Hides records under hidden roof tiles. With no hidden tiles it still runs while levelDirty is
// set, passing false for each record so that old bits are cleared.
void SceneryBatchGroup::ApplyRoofRule(const RoofGrid* roofs, InstanceMaskSet& set)
{
    const bool holdsHidden = roofs && roofs->HasHiddenTiles();
    if (!holdsHidden && !set.levelDirty)
        return;
    // Reset before the loop, which raises it again if some record is still hidden. Resetting it
    // afterwards would lose the reminder that bits remain to be cleared.
    set.levelDirty = 0;
    bool changed = false;
    for (SceneryInstanceRecord& record : m_records) {
        if (record.level == -1)
            continue;
        bool hidden = false;
        if (holdsHidden) {
            hidden = roofs->IsTileHidden(record.level, record.tileX, record.tileZ);
            // A wall or object covering more than one tile is hidden as soon as one of its tiles
            // is. Single-tile records were settled by the test above.
            if (!hidden && (record.shape == 10 || record.shape == 11) && (record.sizeX > 1 || record.sizeZ > 1))
                hidden = roofs->IsAnyTileHidden(record.level, record.tileX, record.tileX + record.sizeX, record.tileZ,
                                                record.tileZ + record.sizeZ);
        }
        MarkLevelHidden(record, hidden, true, set, changed);
        if (hidden)
            set.levelDirty = 1;
    }
    if (changed)
        set.dirty = 1;
}

// Chooses and refreshes the flag set for a pass. Null means that the pass draws without a filter,
// either because it is not one handled here or because the set holds nothing that matters. It
// changes sets and instances as it goes, so it is more than a lookup.
InstanceMaskSet* SceneryBatchGroup::SelectMask(const SceneryDrawTarget& target, const SceneryMaskView& view)
{
    const std::uint32_t flags = target.passFlags;
    const bool shadowPass = (flags & SceneryDrawTarget::kShadowPasses) != 0;
    const bool reflectionPass = (flags & (SceneryDrawTarget::kReflection | SceneryDrawTarget::kCaustics)) != 0;
    const bool colourPass = (flags & (SceneryDrawTarget::kForward | SceneryDrawTarget::kHighlight)) != 0;
    const bool extraPass = (flags & SceneryDrawTarget::kExtra) != 0;

    // Stays 0 for an extra pass that has no usable level parameter; the other passes that get as
    // far as a rule replace it below.
    std::int32_t level = 0;
    if (extraPass && target.hasParameters && target.levelParameter != -1)
        level = target.levelParameter;
    InstanceMaskSet* set = nullptr;
    if (shadowPass || reflectionPass) {
        set = &m_shadowMask;
        // Shadow and reflection passes share a set. Level 4 makes the level rule lift its hiding,
        // so reflections keep objects that the main view hides by level.
        if (!extraPass)
            level = 4;
    } else if (!extraPass) {
        if (!colourPass)
            return nullptr;
        set = &m_mainMask;
        level = view.visibleLevel;
    } else {
        set = &m_extraMask;
    }

    // The roof rule replaces the level rule in colour passes, because both write the same bit and
    // would undo each other. A shadow pass that is not also a colour pass runs neither.
    if (colourPass && view.roofMode)
        ApplyRoofRule(view.roofs, *set);
    else if (!shadowPass)
        ApplyLevelRule(level, colourPass, *set);

    // A value of 1 puts the switched-off bit on the switchable records and 0 takes it away.
    // switchMode remembers what was last applied to this set, so the records are walked only when
    // the value changes.
    const std::uint8_t switchOn = (extraPass || view.switchableOn) ? 1 : 0;
    if (switchOn != set->switchMode) {
        bool mainChanged = false;
        for (SceneryInstanceRecord& record : m_records) {
            if (!record.switchable)
                continue;
            const std::int32_t key = GroupMaskKey(record);
            const bool flipped = switchOn ? set->Set(key, InstanceMaskSet::kSwitchedOff, 0)
                                          : set->ClearA(key, InstanceMaskSet::kSwitchedOff);
            if (flipped && set == &m_mainMask) {
                SyncInstance(record);
                mainChanged = true;
            }
        }
        if (mainChanged)
            m_mainMask.dirty = 1;
        set->switchMode = switchOn;
    }

    // Either marker is enough to need the set, which saves the scan. Otherwise one removed object
    // or one highlight bit in the entries decides.
    if (set->levelDirty || set->switchMode)
        return set;
    for (const InstanceMaskSet::Entry& entry : set->GetEntries())
        if ((entry.flagsA & InstanceMaskSet::kRemoved) != 0 || entry.flagsB != 0)
            return set;
    return nullptr;
}

// Shadow passes need a group that casts shadows and a load state of at most 2; reflection passes
// leave out groups marked for no reflections.
bool SceneryBatchGroup::DrawsInPass(const SceneryDrawTarget& target) const
{
    if (!IsDrawable())
        return false;
    if ((target.passFlags & SceneryDrawTarget::kShadowPasses) != 0 && (!m_castsShadows || GetLoadState() > 2))
        return false;
    return !((target.passFlags & SceneryDrawTarget::kReflection) != 0 && m_noReflections);
}

void SceneryBatchGroup::Draw(const SceneryDrawTarget& target, const SceneryMaskView& view, const math::Matrix4& matrix)
{
    if (!DrawsInPass(target))
        return;
    // Runs even without a model, since it also keeps the instances' hidden state current.
    const InstanceMaskSet* set = SelectMask(target, view);
    if (m_model)
        m_model->Draw(matrix, set);
}

bool SceneryBatchGroup::SphereTest(std::int32_t kind, std::uint32_t key, const math::Vector3& centre, float radius,
                                   std::uint32_t flags, std::int32_t selector, const math::Matrix4& world)
{
    if (m_model)
        return m_model->SphereTest(kind, key, centre, radius, flags, selector);
    // The merged model's parts of the record's key, placed by the group node: kind 1 its finest
    // primitives, 2 its effect attachments (those of the selector), 4 its mesh groups.
    const auto* merged = dynamic_cast<const graphics::Model*>(m_mergedModel.Get());
    if (merged == nullptr)
        return false;
    const std::uint32_t mode = kind == 2   ? graphics::ModelHitTest::kEffectAttachments
                               : kind == 4 ? graphics::ModelHitTest::kMeshGroups
                                           : graphics::ModelHitTest::kPrimitives;
    // Mesh groups are matched by key alone, so the selector is replaced by -1 for kind 4.
    return graphics::ModelHitTest::Test(*merged, world, math::Sphere{centre, radius}, kind == 4 ? -1 : selector,
                                        nullptr, nullptr, mode, static_cast<std::int32_t>(key));
}

// Tests the records one by one, first by box and then by geometry. Without a hit list the first
// match ends the search; with one, matches are appended and earlier contents stay.
bool SceneryBatchGroup::ModelTest(std::int32_t kind, std::vector<SceneryGroupHit>* hits, const math::Vector3& centre,
                                  float radius, std::uint32_t flags, std::int32_t selector)
{
    if (!m_model && !dynamic_cast<const graphics::Model*>(m_mergedModel.Get()))
        return false;
    const math::Matrix4 world = m_node ? m_node->GetWorldTransform() : math::Matrix4{};
    bool any = false;
    for (SceneryInstanceRecord& record : m_records) {
        // Records without an entity keep their box in the world; the others take their node's.
        const math::AABB box =
            record.instance && record.instance->GetNode() ? record.instance->GetNode()->GetWorldBounds() : record.bounds;
        // Both sides are squared to avoid a root: with radius 3, a box at squared distance 10 is
        // skipped and one at exactly 9 goes on to the geometry test.
        if (SquaredDistanceToBox(centre, box) > radius * radius)
            continue;
        if (!SphereTest(kind, record.key, centre, radius, flags, selector, world))
            continue;
        any = true;
        if (!hits)
            return true;
        hits->push_back({record.key, box, kind == 4 ? 1 : 3});
    }
    return any;
}

// Returns 0 when none of the three kinds was asked for, 1 when the tests found nothing and 2 on a
// hit. Given a list, every requested kind runs, so one record can be added once per kind; without
// a list, later kinds are skipped after a hit.
std::int32_t SceneryBatchGroup::HitTest(std::vector<SceneryGroupHit>* hits, const math::Vector3& centre, float radius,
                                        std::uint32_t flags, std::int32_t extraValue)
{
    if ((flags & 7) == 0)
        return 0;
    bool hit = false;
    // ModelTest stands to the left of the || here and below so that it still runs, and fills the
    // list, when an earlier kind has already hit.
    if ((flags & 2) != 0 && (!hit || hits))
        hit = ModelTest(2, hits, centre, radius, flags, extraValue) || hit;
    if ((flags & 4) != 0 && (!hit || hits))
        hit = ModelTest(4, hits, centre, radius, flags, 7) || hit;
    if ((flags & 1) != 0 && (!hit || hits))
        hit = ModelTest(1, hits, centre, radius, flags, extraValue) || hit;
    return hit ? 2 : 1;
}

// Takes the radius from sphere.w and reports the group as a whole, adding it at most once per
// call.
std::int32_t SceneryBatchGroup::HitTest(graphics::SceneHitList* results, const math::Vector4& sphere,
                                        std::int32_t value, std::int32_t mask)
{
    const std::int32_t result =
        HitTest(nullptr, {sphere.x, sphere.y, sphere.z}, sphere.w, static_cast<std::uint32_t>(mask), value);
    if (result == 2 && results)
        results->push_back(this);
    return result;
}

// Passes both highlights to the model, including cleared ones, so it has to be called after
// clearing as well. The log line is written once per group, the first time the steady alpha is
// above zero.
void SceneryBatchGroup::PublishHighlight()
{
    if (m_model)
        m_model->SetHighlight(m_steadyHighlight, m_pulseHighlight);
    if (m_highlightLogged || m_steadyHighlight.colour[3] <= 0.0f)
        return;
    m_highlightLogged = true;
    core::Logger::Get().Write("scenery group of " + std::to_string(m_records.size()) + " objects highlighted" +
                                  (m_steadyHighlight.silhouette > 0.0f ? " (silhouette)" : " (outline)"),
                              kLogInfo);
}

// Advances each instance's highlight state and reduces the results to two outputs for the group: a
// steady one from the strongest idle record and a pulse from the record with the smallest phase.
// It also keeps the highlight bits of the main set in step for the records it visits.
void SceneryBatchGroup::UpdateHighlight(const HighlightContext& context, float seconds, std::uint32_t now)
{
    if (!m_model && !m_mergedModel)
        return;
    if (!context.IsEnabled()) {
        m_steadyHighlight.Clear();
        m_pulseHighlight.Clear();
        PublishHighlight();
        m_highlightActive = 0;
        return;
    }
    // The group highlights under the request category; an instance marked important under the
    // important one.
    const HighlightCategories::Category& category = GetLiveCategory(kRequestCategory);
    const HighlightCategories::Category& important = GetLiveCategory(kImportantCategory);
    // An inactive group wakes only when the request category is in mode 2. An active one carries
    // on in other modes, so its states keep being updated until the strength has run out.
    if (!m_highlightActive && category.mode != 2)
        return;
    const bool quietOverride = HighlightSettings::Live().quietOverride;
    float best = 100000.0f;
    float steadyMax = 0.0f;
    float pulseStrength = 0.0f;
    const HighlightCategories::Category* steadyCategory = &category;
    SceneryInstanceRecord* chosen = nullptr;
    const HighlightCategories::Category* chosenCategory = &category;
    bool anyImportant = false;
    for (SceneryInstanceRecord& record : m_records) {
        if (!record.instance)
            continue;
        const std::int32_t key = GroupMaskKey(record);
        HighlightState& state = record.instance->GetHighlight();
        const bool marked = record.instance->IsShownAsImportant();
        anyImportant = anyImportant || marked;
        const HighlightCategories::Category& own = marked ? important : category;
        const bool quiet = !quietOverride && !marked && record.instance->IsQuietHighlight();
        // Must come before Update, which then works with the new stamp.
        if (own.mode == 2)
            state.key = now;
        state.Update(context, seconds, now);
        const float strength = HighlightStrength(own, state, context, quiet ? 0.0f : 1.0f);
        if (strength <= 0.0f) {
            // highlightMarked records that bits were set, sparing the set a lookup for records
            // that never had them.
            if (record.highlightMarked) {
                m_mainMask.ClearB(key, InstanceMaskSet::kHighlightCandidate | InstanceMaskSet::kHighlighted);
                record.highlightMarked = false;
            }
            continue;
        }
        if (state.IsIdle()) {
            // Compared before steadyMax is raised on the next statement; the other way round, no
            // record could pass and the category would never change.
            if (strength > steadyMax)
                steadyCategory = &own;
            steadyMax = std::max(steadyMax, strength);
            m_mainMask.ClearB(key, InstanceMaskSet::kHighlighted);
        } else {
            const float h = std::max(0.0f, state.phase * 0.5f);
            // The smallest value wins and a tie keeps the earlier record. Phases 4 and 1 give 2
            // and 0.5, so the second record takes over and the first loses its highlighted bit.
            if (best > h) {
                if (chosen)
                    m_mainMask.ClearB(GroupMaskKey(*chosen), InstanceMaskSet::kHighlighted);
                pulseStrength = strength;
                best = h;
                chosen = &record;
                chosenCategory = &own;
                m_mainMask.Set(key, 0, InstanceMaskSet::kHighlighted);
            }
        }
        m_mainMask.Set(key, 0, InstanceMaskSet::kHighlightCandidate);
        record.highlightMarked = true;
    }
    // With no idle record showing, the steady output borrows the strength and category of the
    // pulsing one. If that is zero too, nothing is visible and both outputs are cleared below.
    if (steadyMax == 0.0f) {
        steadyMax = pulseStrength;
        steadyCategory = chosenCategory;
    }
    if (steadyMax <= 0.0f) {
        m_steadyHighlight.Clear();
        m_pulseHighlight.Clear();
        // A marked instance keeps the group in the update while its category is switched off.
        m_highlightActive = anyImportant ? 1 : 0;
        PublishHighlight();
        return;
    }
    const HighlightSettings& settings = HighlightSettings::Live();
    HighlightOutput steady;
    steady.width = static_cast<float>(steadyCategory->scale);
    steady.colour[0] = steadyCategory->red;
    steady.colour[1] = steadyCategory->green;
    steady.colour[2] = steadyCategory->blue;
    // A scale of 0 selects the silhouette alpha, any other the outline alpha. An outline alpha of
    // 0.8 at strength 0.5 gives 0.4.
    steady.colour[3] = (steadyCategory->scale != 0 ? settings.outlineAlpha : settings.silhouetteAlpha) * steadyMax;
    m_steadyHighlight.Set(steady);
    if (steadyCategory == &important && !m_importantLogged) {
        m_importantLogged = true;
        core::Logger::Get().Write("scenery group of " + std::to_string(m_records.size()) +
                                      " objects shows an important object",
                                  kLogInfo);
    }
    // EvaluateHighlight runs only when a record was chosen. With idle records alone the pulse is
    // cleared and the steady highlight stands by itself.
    HighlightOutput pulse;
    // The chosen record's colour raised toward the pulse lightness, at the strength it was chosen with.
    if (chosen && EvaluateHighlight(*chosenCategory, chosen->instance->GetHighlight(), context, pulse,
                                    chosen->instance->IsQuietHighlight() && !quietOverride &&
                                            !chosen->instance->IsShownAsImportant()
                                        ? 0.0f
                                        : 1.0f))
        m_pulseHighlight.Set(pulse);
    else
        m_pulseHighlight.Clear();
    m_highlightActive = 1;
    PublishHighlight();
}

// Adds up to the vector's reserved capacity and never makes it grow, so the caller must reserve
// first; a vector with capacity 0 receives nothing. Entries already present count toward the
// limit.
void SceneryBatchGroup::CollectPickCandidates(std::int32_t levelFilter,
                                              const std::function<bool(graphics::SceneNode&)>& passes,
                                              std::vector<shared_ptr<Entity>>& candidates)
{
    for (SceneryInstanceRecord& record : m_records) {
        SceneryInstanceEntity* instance = record.instance.Get();
        // The removed and hidden states come from SyncInstance, so they follow the main set as of
        // its last update. A levelFilter of -1 accepts records on every level.
        if (!instance || !instance->GetNode() || instance->IsRemoved() || instance->IsHiddenByLevel() ||
            record.interaction != 1 || (levelFilter != -1 && levelFilter != record.level))
            continue;
        // The caller's test comes after the plain field checks, so it sees only nodes of visible,
        // interactive records.
        if (!passes(*instance->GetNode()))
            continue;
        if (candidates.size() >= candidates.capacity())
            return;
        candidates.push_back(shared_ptr<Entity>(record.instance));
    }
}

}  // namespace kor::game
