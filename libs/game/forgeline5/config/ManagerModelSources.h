#pragma once

#include "core/SharedPtr.h"
#include "game/forgeline5/config/DefinitionSource.h"
#include "game/forgeline5/config/DefaultsFiles.h"
#include "game/forgeline5/config/ItemModels.h"
#include "game/forgeline5/config/PlayerAppearance.h"
#include "game/forgeline5/config/SequenceResources.h"

#include <cstdint>
#include <functional>
#include <memory>

// What player appearances and sequences read of the program, over the definition manager's lists.
namespace kor::config {

class DefinitionManager;
class ItemTypeList;

// Appearances over the manager: defaults files 6 (layout) and 3 (palettes), body kits (type 3),
// NPCs (type 9) and the worn models of the item list (type 10). Before the manager has loaded, or
// when a list is missing, definitions answer Pending and the layout is empty. Main thread; the
// manager outlives the sources.
class ManagerAppearanceSources final : public game::AppearanceSources {
public:
    ManagerAppearanceSources(DefinitionManager& manager, const VariableProvider* variables,
                             std::function<std::int64_t()> clockMs);

    const AppearanceLayout& GetLayout() override;
    const GameplayDefaults* GetPalettes() override;
    shared_ptr<BodyKitType> GetKit(std::int32_t id, const LoadResult*& status) override;
    shared_ptr<NpcType> GetNpc(std::int32_t id, const LoadResult*& status) override;
    // Null until the item list exists; follows the list the manager makes again after a reset.
    WornItemModels* GetItemModels() override;
    const VariableProvider* GetVariables() override { return m_variables; }
    DefinitionSource* GetDefinitionSource() override { return &m_definitions; }
    std::int64_t NowMs() override { return m_clockMs(); }

private:
    DefinitionManager& m_manager;
    const VariableProvider* m_variables;
    std::function<std::int64_t()> m_clockMs;
    ManagerDefinitionSource m_definitions;
    AppearanceLayout m_emptyLayout;
    ItemTypeList* m_itemList = nullptr;
    std::unique_ptr<ItemListWornModels> m_itemModels;
};

// The sequence list's loaders in the program: the application clock and the default thread pool.
// Frame sets, skeletal clips and animations are the animation code's objects, made by the makers
// given here; a missing maker makes nothing, so sequences that need it stay Pending. Main thread.
class ProgramSequenceLoaders final : public SequenceLoaders {
public:
    struct Makers {
        std::function<shared_ptr<game::FrameSet>(std::int32_t groupId)> frameSet;
        std::function<shared_ptr<game::SkeletalClip>(std::int32_t clipId)> clip;
        std::function<shared_ptr<game::SequenceAnimationTarget>()> animation;
    };

    ProgramSequenceLoaders(std::function<std::int64_t()> clockMs, Makers makers = {})
        : m_clockMs(std::move(clockMs)), m_makers(std::move(makers))
    {
    }

    shared_ptr<game::FrameSet> MakeFrameSet(std::int32_t groupId) override;
    shared_ptr<game::SkeletalClip> MakeSkeletalClip(std::int32_t clipId) override;
    shared_ptr<game::SequenceAnimationTarget> MakeAnimation() override;
    std::int64_t NowMs() override { return m_clockMs(); }
    // The process's default pool ("TPSingleton").
    ThreadPool& GetBakePool() override;

private:
    std::function<std::int64_t()> m_clockMs;
    Makers m_makers;
};

}  // namespace kor::config
