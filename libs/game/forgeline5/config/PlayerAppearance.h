#pragma once

#include "content/kx5/LoadResult.h"
#include "core/SharedPtr.h"
#include "game/forgeline5/config/ModelBuilding.h"
#include "game/forgeline5/config/ModelCache.h"

#include <array>
#include <cstdint>
#include <vector>

namespace kor::config {

class BodyKitType;
class DefinitionSource;
class NpcType;
class SeqType;
class VariableProvider;
struct AppearanceColours;
struct AppearanceLayout;
struct GameplayDefaults;

// A worn item's per-player customisation, compared in every field.
class ItemCustomisation {
public:
    virtual ~ItemCustomisation() = default;
    virtual bool Equals(const ItemCustomisation& other) const = 0;
};

// The worn models of items, as the item definitions build them: the body (or head) part model of
// the item for a gender and customisation, with the appearance's palettes, kept in the appearance's
// worn-item cache.
class WornItemModels {
public:
    virtual ~WornItemModels() = default;
    virtual const LoadResult& BuildWornModel(std::int32_t itemId, bool head, const ModelBuildContext& context,
                                             util::AsyncModel& slot, bool female,
                                             const ItemCustomisation* customisation, std::int16_t lightness,
                                             const AppearanceColours* colours, ModelCache& wornItemCache) = 0;
};

}  // namespace kor::config

namespace kor::game {

// What a player appearance reads from the definitions and the client. Main thread.
class AppearanceSources {
public:
    virtual ~AppearanceSources() = default;
    // Defaults file 6.
    virtual const config::AppearanceLayout& GetLayout() = 0;
    // Defaults file 3 (palettes); null while not loaded.
    virtual const config::GameplayDefaults* GetPalettes() = 0;
    // The definition, or empty with status Pending (loading) or Failed (none).
    virtual shared_ptr<config::BodyKitType> GetKit(std::int32_t id, const LoadResult*& status) = 0;
    virtual shared_ptr<config::NpcType> GetNpc(std::int32_t id, const LoadResult*& status) = 0;
    // Null while item models cannot be built.
    virtual config::WornItemModels* GetItemModels() = 0;
    virtual const config::VariableProvider* GetVariables() = 0;
    virtual config::DefinitionSource* GetDefinitionSource() = 0;
    // The application clock in milliseconds.
    virtual std::int64_t NowMs() = 0;
};

// What one appearance slot shows: its kit, else its item, else nothing.
struct AppearanceSlot {
    std::int32_t kit = -1;
    std::int32_t item = -1;
    bool operator==(const AppearanceSlot&) const = default;
};

// A player's look: body slots of kits and worn items with colour and texture choices, a gender,
// an optional NPC form and item customisations; builds the merged body and head models from the
// slots' part models and keeps the last four merged models of each kind. Main thread only.
class PlayerAppearance {
public:
    using Customisation = shared_ptr<config::ItemCustomisation>;
    static constexpr std::size_t kMergedEntries = 4;
    static constexpr std::int32_t kWornItemCapacity = 100;
    static constexpr std::int16_t kDefaultLightness = 64;
    static constexpr std::int32_t kEmptyItem = 65535;

    explicit PlayerAppearance(AppearanceSources& sources);

    // Replaces the look; customisations follow the slots (missing ones empty, extra ones dropped).
    void Set(std::vector<AppearanceSlot> slots, std::vector<Customisation> customisations,
             std::vector<std::uint8_t> colourChoices, std::vector<std::uint8_t> textureChoices, std::int32_t gender,
             std::int32_t npcForm);
    // The kit of the slot of body part 0 to 7 (slots 8, 11, 4, 6, 9, 7, 10, 0); other parts and
    // slots beyond the slot count are ignored.
    void SetBodyPartKit(std::int32_t bodyPart, std::int32_t kit);
    // The worn item of a slot: nothing when it equals the slot's item and either the item is none
    // or the slot has no kit; else set, the slot's part models and the merged models dropped.
    // Slots beyond the slot count are ignored.
    void SetSlotItem(std::int32_t slot, std::int32_t item);
    // A colour (texture) choice: when it differs, set and every part model and both merged models
    // dropped. Indexes beyond the choices are ignored.
    void SetColourChoice(std::int32_t index, std::uint8_t value);
    void SetTextureChoice(std::int32_t index, std::uint8_t value);
    // The gender; every part model and both merged models are dropped, also when it is unchanged.
    void SetGender(std::int32_t gender);
    std::int32_t GetGender() const { return m_gender; }
    const std::vector<std::uint8_t>& GetColourChoices() const { return m_colourChoices; }
    const std::vector<std::uint8_t>& GetTextureChoices() const { return m_textureChoices; }
    // The sequence's two slot overrides (its appearance override values).
    void ApplySequenceOverrides(const config::SeqType& sequence);
    void ApplyOverrideValues(std::int32_t first, std::int32_t second);
    // Restores both overrides that are active.
    void ClearSequenceOverrides();

    // The merged body (head) model, or the NPC form's. Ready once the slot holds a finished model;
    // Failed when a part's model record does not exist.
    const LoadResult& BuildModel(const config::ModelBuildContext& context, util::AsyncModel& slot);
    const LoadResult& BuildHeadModel(const config::ModelBuildContext& context, util::AsyncModel& slot);

    const std::vector<AppearanceSlot>& GetSlots() const { return m_slots; }
    const std::vector<Customisation>& GetCustomisations() const { return m_customisations; }
    const util::AsyncModel& GetMergedBody() const { return m_mergedBody; }
    const util::AsyncModel& GetMergedHead() const { return m_mergedHead; }
    const util::AsyncModel& GetPartSlot(bool head, std::size_t slot) const
    {
        return (head ? m_headParts : m_bodyParts).at(slot);
    }
    config::ModelCache& GetWornItemCache() { return m_wornItems; }
    std::int64_t GetLastChange() const { return m_lastChange; }
    // The NPC the player is shown as (-1: none).
    std::int32_t GetNpcForm() const { return m_npcForm; }
    // Grows whenever the merged models are dropped: a model built before shows an older look.
    std::uint64_t GetLookVersion() const { return m_lookVersion; }
    std::int16_t lightness = kDefaultLightness;

private:
    struct OverrideState {
        struct Hidden {
            std::int32_t slot;
            std::int32_t item;
            Customisation customisation;
        };
        bool active = false;
        std::int32_t savedItem = -1;
        Customisation savedCustomisation;
        std::vector<Hidden> hidden;  // by slot, one each
    };
    struct MergedKey {
        std::int32_t gender = -1;
        std::vector<AppearanceSlot> slots;
        std::vector<Customisation> customisations;
        std::vector<std::uint8_t> colourChoices;
        std::vector<std::uint8_t> textureChoices;
    };
    struct MergedEntry {
        std::int64_t lastUse = -1;
        MergedKey key;
        shared_ptr<AssetObject> pair;  // the merged slot's model and task
    };
    using MergedCache = std::array<MergedEntry, kMergedEntries>;

    const LoadResult& Build(bool head, const config::ModelBuildContext& context, util::AsyncModel& slot);
    bool IsValidSlot(std::int32_t slot) const { return slot >= 0 && static_cast<std::size_t>(slot) < m_slots.size(); }
    void ResetParts(std::size_t slot);
    void ResetMerged();
    void ResetAllParts();
    void SetChoice(std::vector<std::uint8_t>& choices, std::int32_t index, std::uint8_t value);
    bool Override(OverrideState& state, std::int32_t slot, std::int32_t item, const std::vector<std::int32_t>& hidden);
    bool Restore(OverrideState& state, std::int32_t slot);
    bool Matches(const MergedKey& key) const;
    MergedKey CurrentKey() const;
    void InsertMerged(MergedCache& cache, const util::AsyncModel& merged);

    AppearanceSources& m_sources;
    std::vector<AppearanceSlot> m_slots;
    std::vector<Customisation> m_customisations;
    std::vector<std::uint8_t> m_colourChoices;
    std::vector<std::uint8_t> m_textureChoices;
    std::int32_t m_gender = -1;
    std::int32_t m_npcForm = -1;
    std::int64_t m_lastChange = 0;
    std::uint64_t m_lookVersion = 0;
    OverrideState m_overrideA;
    OverrideState m_overrideB;
    MergedCache m_mergedBodies;
    MergedCache m_mergedHeads;
    config::ModelCache m_wornItems{kWornItemCapacity};
    std::vector<util::AsyncModel> m_bodyParts;
    std::vector<util::AsyncModel> m_headParts;
    util::AsyncModel m_mergedBody;
    util::AsyncModel m_mergedHead;
};

}  // namespace kor::game
