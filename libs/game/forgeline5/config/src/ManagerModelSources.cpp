/*
 * Supplies appearance and animation code with data held by a DefinitionManager. Definition lists
 * are reached through LoadedList, so until the manager has loaded, kits and NPCs report Pending
 * and item models are null. The defaults records are asked for directly, without that check. The
 * sequence loaders forward to makers supplied from outside.
 */
#include "game/forgeline5/config/ManagerModelSources.h"

#include "core/threadpool/ThreadPool.h"
#include "game/forgeline5/config/BodyKitType.h"
#include "game/forgeline5/config/DefinitionCachePolicy.h"
#include "game/forgeline5/config/DefinitionManager.h"
#include "game/forgeline5/config/ItemType.h"
#include "game/forgeline5/config/NpcType.h"

namespace kor::config {
namespace {

constexpr std::int32_t kLayoutFile = 6;
constexpr std::int32_t kPalettesFile = 3;
constexpr std::int32_t kBodyKitType = 3;
constexpr std::int32_t kNpcType = 9;
constexpr std::int32_t kItemType = 10;

DefinitionList* LoadedList(DefinitionManager& manager, std::int32_t type)
{
    return manager.GetState() == DefinitionManager::kLoaded ? manager.GetList(type) : nullptr;
}

}  // namespace

ManagerAppearanceSources::ManagerAppearanceSources(DefinitionManager& manager, const VariableProvider* variables,
                                                   std::function<std::int64_t()> clockMs)
    : m_manager(manager), m_variables(variables), m_clockMs(std::move(clockMs)), m_definitions(manager)
{
}

const AppearanceLayout& ManagerAppearanceSources::GetLayout()
{
    const auto* layout = dynamic_cast<const AppearanceLayout*>(m_manager.GetDefaultsRecord(kLayoutFile));
    // A record that is absent or of another type gives the empty layout, so the reference can be
    // used either way.
    return layout ? *layout : m_emptyLayout;
}

const GameplayDefaults* ManagerAppearanceSources::GetPalettes()
{
    return dynamic_cast<const GameplayDefaults*>(m_manager.GetDefaultsRecord(kPalettesFile));
}

shared_ptr<BodyKitType> ManagerAppearanceSources::GetKit(std::int32_t id, const LoadResult*& status)
{
    // Set before any early return, so a null result for want of a list reads as "not yet" and not
    // as a failure. Get receives the address of status and can replace it.
    status = &LoadResult::Pending();
    DefinitionList* list = LoadedList(m_manager, kBodyKitType);
    DefinitionCachePolicy<BodyKitType>* policy = list ? list->GetPolicyOf<BodyKitType>() : nullptr;
    if (!policy)
        return {};
    return policy->Get(id, &status);
}

shared_ptr<NpcType> ManagerAppearanceSources::GetNpc(std::int32_t id, const LoadResult*& status)
{
    status = &LoadResult::Pending();
    auto* list = dynamic_cast<NpcTypeList*>(LoadedList(m_manager, kNpcType));
    if (!list)
        return {};
    return list->Get(id, &status);
}

WornItemModels* ManagerAppearanceSources::GetItemModels()
{
    auto* list = dynamic_cast<ItemTypeList*>(LoadedList(m_manager, kItemType));
    // The wrapper is built on one particular list and is replaced, or dropped, when that list
    // changes. A pointer returned earlier dangles after that, so callers should fetch it again
    // instead of storing it.
    if (list != m_itemList) {
        m_itemList = list;
        m_itemModels = list ? std::make_unique<ItemListWornModels>(*list) : nullptr;
    }
    return m_itemModels.get();
}

shared_ptr<game::FrameSet> ProgramSequenceLoaders::MakeFrameSet(std::int32_t groupId)
{
    // An unset maker gives a null pointer instead of being called.
    return m_makers.frameSet ? m_makers.frameSet(groupId) : shared_ptr<game::FrameSet>();
}

shared_ptr<game::SkeletalClip> ProgramSequenceLoaders::MakeSkeletalClip(std::int32_t clipId)
{
    return m_makers.clip ? m_makers.clip(clipId) : shared_ptr<game::SkeletalClip>();
}

shared_ptr<game::SequenceAnimationTarget> ProgramSequenceLoaders::MakeAnimation()
{
    return m_makers.animation ? m_makers.animation() : shared_ptr<game::SequenceAnimationTarget>();
}

// The pool is the process-wide instance, which must exist by the time this is called.
ThreadPool& ProgramSequenceLoaders::GetBakePool() { return *ThreadPool::Instance(); }

}  // namespace kor::config
