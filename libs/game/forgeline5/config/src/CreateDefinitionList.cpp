/*
 * Creates the definition list for a config type from a table built at compile time. Each filled
 * row names the archive, the capacity, the list kind and the creator function.
 * CreateDefinitionList finds the row, settles which archive to use, packs its arguments into a
 * context and calls the creator. Most types get a list of the row's kind and then have their
 * policy installed, while sequences, items, NPCs and scenery pass the policy to the list's
 * constructor. The query functions read the same table, so their answers match what would be
 * created.
 */
#include "game/forgeline5/config/CreateDefinitionList.h"

#include "game/forgeline5/config/ArchiveRegistration.h"
#include "game/forgeline5/config/DefinitionClasses.h"
#include "game/forgeline5/config/DefinitionLists.h"
#include "game/forgeline5/config/DefinitionManager.h"
#include "game/forgeline5/config/DefinitionPolicies.h"
#include "game/forgeline5/config/ItemType.h"
#include "game/forgeline5/config/LocType.h"
#include "game/forgeline5/config/NpcType.h"
#include "game/forgeline5/config/SeqType.h"
#include "game/forgeline5/config/SquareZoneList.h"

#include <array>

// One creator per definition class: the base part, then the policy. The creators differ only in the
// class (which fixes the policies' instantiations, the pool and the empty handle), the list kind,
// the archive and the policy-1 capacity.
namespace kor::config {

namespace {

// Selects the list class in MakeListOfKind. Creators that name their own list class ignore it, and
// their rows say Ordinary.
enum class ListKind : std::uint8_t { Ordinary, SideModel, SideSmall, SideFixedTable, SideRecords, SideTiny, Owner, VarBit, VarTypes, SquareZones };

// Holds references to the arguments of CreateDefinitionList, so it must not outlive that call.
struct CreatorContext {
    std::int32_t policy;
    const GameRecord* game;
    const LanguageRecord* language;
    Kx5Client& content;
    const ArchiveDescriptor& archive;
    const TypeDescriptor& type;
    const DefinitionListExtras& extras;
};

using CreatorFunction = std::unique_ptr<DefinitionList> (*)(const CreatorContext& context, std::int32_t capacity,
                                                            ListKind kind);

// The list of a kind, without its policy (one copy, not one per definition class).
std::unique_ptr<DefinitionList> MakeListOfKind(const CreatorContext& c, ListKind kind)
{
    std::unique_ptr<DefinitionList> list;
    // There is no default case: a kind added to the enum without a case here would leave the list
    // null, and CreateListOf dereferences it.
    switch (kind) {
    case ListKind::Ordinary:
        list = std::make_unique<DefinitionList>(c.game, c.language, c.content, c.archive, c.type);
        break;
    case ListKind::SideModel:
        list = std::make_unique<SideCacheList<ModelSideCache>>(c.game, c.language, c.content, c.archive, c.type, 64);
        break;
    case ListKind::SideSmall:
        list = std::make_unique<SideCacheList<SmallSideCache>>(c.game, c.language, c.content, c.archive, c.type, 32);
        break;
    case ListKind::SideFixedTable:
        list = std::make_unique<SideCacheList<FixedTableSideCache>>(c.game, c.language, c.content, c.archive, c.type, 256);
        break;
    case ListKind::SideRecords:
        list = std::make_unique<SideCacheList<RecordSideCache>>(c.game, c.language, c.content, c.archive, c.type, 0);
        break;
    case ListKind::SideTiny:
        list = std::make_unique<SideCacheList<TinySideCache>>(c.game, c.language, c.content, c.archive, c.type, 4, 4);
        break;
    case ListKind::Owner:
        // Owner and VarBit lists are the kinds handed the manager here; VarTypes takes its domain
        // from the extras instead.
        list = std::make_unique<OwnerHoldingList>(c.game, c.language, c.content, c.archive, c.type, c.extras.manager);
        break;
    case ListKind::VarBit:
        list = std::make_unique<VarBitList>(c.game, c.language, c.content, c.archive, c.type, c.extras.manager);
        break;
    case ListKind::SquareZones:
        list = std::make_unique<SquareZoneList>(c.game, c.language, c.content, c.archive, c.type);
        break;
    case ListKind::VarTypes:
        list = std::make_unique<VarTypeList>(c.game, c.language, c.content, c.archive, c.type, c.extras.domain,
                                             c.extras.domainReportsIds);
        break;
    }
    return list;
}

// The definition class matters only for the policy, so the list is built by the shared function
// first and the policy is then installed on it.
template <class Def>
std::unique_ptr<DefinitionList> CreateListOf(const CreatorContext& c, std::int32_t capacity, ListKind kind)
{
    std::unique_ptr<DefinitionList> list = MakeListOfKind(c, kind);
    InstallDefinitionPolicy<Def>(*list, c.policy, capacity);
    return list;
}

// The sequence list installs its own policy; it reads masks from the manager's list of type 77.
std::unique_ptr<DefinitionList> CreateSequenceList(const CreatorContext& c, std::int32_t capacity, ListKind)
{
    SeqTypeList::Setup setup;
    setup.policy = c.policy;
    setup.lruCapacity = capacity;
    setup.manager = c.extras.manager;
    // Without a manager there is no mask list, and the sequence list is given null.
    DefinitionList* masks = c.extras.manager ? c.extras.manager->GetList(77) : nullptr;
    return std::make_unique<SeqTypeList>(c.game, c.language, c.content, c.archive, c.type, setup, masks);
}

// The sky box list keeps the sky box models.
std::unique_ptr<DefinitionList> CreateSkyBoxList(const CreatorContext& c, std::int32_t capacity, ListKind)
{
    // Kept as the concrete type until the policy is installed; it converts to the base pointer on
    // return.
    auto list = std::make_unique<SkyBoxTypeList>(c.game, c.language, c.content, c.archive, c.type);
    InstallDefinitionPolicy<SkyBoxType>(*list, c.policy, capacity);
    return list;
}

// The item, NPC and scenery lists install their own policies; their full-content flag is the
// manager's members-content flag.
template <class List>
std::unique_ptr<DefinitionList> CreateLargeList(const CreatorContext& c, std::int32_t capacity, ListKind)
{
    typename List::Setup setup;
    setup.policy = c.policy;
    setup.lruCapacity = capacity;
    setup.manager = c.extras.manager;
    // With no manager to ask, the content counts as full.
    setup.fullContent = !c.extras.manager || c.extras.manager->HasMembersContent();
    return std::make_unique<List>(c.game, c.language, c.content, c.archive, c.type, setup);
}

// The default values describe a config type that has no creator; the null function is what
// FindCreator tests.
struct CreatorRow {
    std::int32_t type = -1;
    std::uint32_t archive = 0;  // 0: the archive given to the creator
    std::int32_t capacity = -1;
    ListKind kind = ListKind::Ordinary;
    CreatorFunction create = nullptr;
};

// Evaluated at compile time, with rows placed at the index of their config type. A type at or
// beyond kConfigTypeCount would index outside the array, which constant evaluation rejects, so the
// mistake shows up as a build error.
constexpr std::array<CreatorRow, kConfigTypeCount> BuildCreatorTable()
{
    std::array<CreatorRow, kConfigTypeCount> table{};
    auto set = [&table](std::int32_t type, std::uint32_t archive, std::int32_t capacity, ListKind kind,
                        CreatorFunction create) { table[type] = {type, archive, capacity, kind, create}; };
    set(1, 2, 128, ListKind::Ordinary, &CreateListOf<FloorUnderlayType>);
    set(3, 2, 32, ListKind::Ordinary, &CreateListOf<BodyKitType>);
    set(4, 2, 128, ListKind::Ordinary, &CreateListOf<FloorOverlayType>);
    set(5, 2, 32, ListKind::Ordinary, &CreateListOf<InventoryType>);
    set(6, 16, LocTypeList::kLruCapacity, ListKind::Ordinary, &CreateLargeList<LocTypeList>);
    set(8, 17, 128, ListKind::Ordinary, &CreateListOf<EnumType>);
    set(9, 18, NpcTypeList::kLruCapacity, ListKind::Ordinary, &CreateLargeList<NpcTypeList>);
    set(10, 19, ItemTypeList::kLruCapacity, ListKind::Ordinary, &CreateLargeList<ItemTypeList>);
    set(11, 2, 640, ListKind::Ordinary, &CreateListOf<ParamType>);
    set(12, 20, SeqTypeList::kLruCapacity, ListKind::Ordinary, &CreateSequenceList);
    set(13, 21, 256, ListKind::SideModel, &CreateListOf<EffectAnimType>);
    set(26, 22, 128, ListKind::Ordinary, &CreateListOf<ParamRecordType>);
    set(29, 2, 4, ListKind::Ordinary, &CreateSkyBoxList);
    set(31, 2, 32, ListKind::Ordinary, &CreateListOf<LightType>);
    set(32, 2, 64, ListKind::Ordinary, &CreateListOf<MovementAnimType>);
    set(33, 2, 64, ListKind::Ordinary, &CreateListOf<CursorType>);
    set(34, 2, 256, ListKind::SideFixedTable, &CreateListOf<MapSceneType>);
    set(35, 2, 32, ListKind::Owner, &CreateListOf<QuestType>);
    set(36, 2, 0, ListKind::SideRecords, &CreateListOf<MapElementType>);
    set(40, 2, 4, ListKind::Ordinary, &CreateListOf<DbTableType>);
    set(41, 2, 128, ListKind::Ordinary, &CreateListOf<DbRowType>);
    set(46, 2, 32, ListKind::SideSmall, &CreateListOf<OverheadMarkType>);
    // These seven types share one row shape. Archive 0 makes them read from the archive the caller
    // passes in, and the domain in the extras sets them apart.
    for (std::int32_t type : {60, 61, 62, 65, 66, 67, 80})
        set(type, 0, 128, ListKind::VarTypes, &CreateListOf<VarType>);
    set(69, 2, 512, ListKind::VarBit, &CreateListOf<VarBitType>);
    set(72, 2, 32, ListKind::SideSmall, &CreateListOf<OverheadBarType>);
    set(76, 2, 16, ListKind::Ordinary, &CreateListOf<EnvironmentType>);
    set(77, 2, 64, ListKind::Ordinary, &CreateListOf<AnimMaskType>);
    set(83, 2, 0, ListKind::SquareZones, &CreateListOf<game::RegionChunkMap>);
    set(85, 57, 256, ListKind::Owner, &CreateListOf<AchievementType>);
    return table;
}

constexpr std::array<CreatorRow, kConfigTypeCount> kCreators = BuildCreatorTable();

const CreatorRow* FindCreator(std::int32_t configType)
{
    // The range is tested before the table is indexed, so any integer may be asked about. Types in
    // range but without a row, such as 2, also give null.
    if (configType < 0 || configType >= kConfigTypeCount || !kCreators[configType].create)
        return nullptr;
    return &kCreators[configType];
}

}  // namespace

bool HasDefinitionListCreator(std::int32_t configType) { return FindCreator(configType) != nullptr; }

// Returns -1 when the type has no creator. Zero is a real answer: types 36 and 83 have it.
std::int32_t GetPolicyOneCapacity(std::int32_t configType)
{
    const CreatorRow* row = FindCreator(configType);
    return row ? row->capacity : -1;
}

// Zero has two meanings: the type has no creator, or its list reads the archive given by the
// caller, as type 60 does. HasDefinitionListCreator tells the two apart.
std::uint32_t GetDefinitionArchiveId(std::int32_t configType)
{
    const CreatorRow* row = FindCreator(configType);
    return row ? row->archive : 0;
}

// Returns null for a type without a creator, so callers have to check the result.
std::unique_ptr<DefinitionList> CreateDefinitionList(std::int32_t configType, std::int32_t policy,
                                                     const GameRecord* game, const LanguageRecord* language,
                                                     Kx5Client& content, const ArchiveDescriptor& archive,
                                                     const TypeDescriptor& type, const DefinitionListExtras& extras)
{
    const CreatorRow* row = FindCreator(configType);
    if (!row)
        return nullptr;
    // The archive fixed by the row wins when it is registered. Type 10, for example, names archive
    // 19; if a filter kept 19 out of the registration, its global is null and the caller's archive
    // is used instead. RegisterArchives therefore has to run first for the fixed archives to take
    // effect.
    const ArchiveDescriptor* fixed = row->archive != 0 ? GetArchiveGlobal(row->archive) : nullptr;
    const CreatorContext context{policy, game, language, content, fixed ? *fixed : archive, type, extras};
    return row->create(context, row->capacity, row->kind);
}

}  // namespace kor::config
