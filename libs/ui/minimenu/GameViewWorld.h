#pragma once

#include "core/SharedPtr.h"
#include "core/math/Matrix.h"
#include "ui/minimenu/MiniMenuHost.h"

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

// What the game view's menu lines read of the world: the scene view, the ground, the entities under
// the mouse and their definitions. The world implements it (tests use fakes). Main thread.
namespace kor::ui {

// A definition's parameter: an integer or a text, by id (the table is ascending by id).
struct MenuParam {
    std::int32_t id = 0;
    bool isText = false;
    std::int32_t value = 0;
};

// The value of parameter id in a table, or fallback when absent or a text.
std::int32_t FindParamInt(const std::vector<MenuParam>* table, std::int32_t id, std::int32_t fallback);

struct MenuNpcType {
    std::string name{};
    bool menuVisible = true;
    std::array<std::string, 6> options{};
    bool hasCursors = false;
    std::array<std::int32_t, 6> cursors{-1, -1, -1, -1, -1, -1};
    std::int32_t attackFlag = 0;  // the combat-level attack flag
    std::vector<std::int32_t> quests{};
    std::vector<MenuParam>* params = nullptr;
    std::int32_t level = 0;       // shown for a player's NPC look
    bool menuName = false;        // a player's NPC look replaces the name
};

struct MenuLocType {
    std::int32_t id = 0;
    std::string name;
    std::array<std::string, 6> options;
    std::vector<std::int32_t> cursors;
    std::vector<std::int32_t> quests;
    std::vector<MenuParam>* params = nullptr;
};

struct MenuItemType {
    std::string name;
    std::int32_t nameColour = -1;  // -1: none of its own
    bool flag16 = false;
    std::array<std::string, 6> groundOptions;
    std::vector<std::int32_t> groundCursors;
    std::vector<std::int32_t> quests;
    std::vector<MenuParam>* params = nullptr;
};

// An entity as the game view's lines read it. Kinds: 0 scenery, 1 NPC, 2 player, 3 ground-item pile,
// 12 scenery group instance.
class GameViewEntity : public MiniMenuTarget {
public:
    std::int32_t GetLevel() const override { return level; }
    float GetFineX() const override { return x; }
    float GetFineZ() const override { return z; }
    std::int32_t GetDefinitionId() const override { return loc ? loc->id : -1; }

    std::int32_t kind = 0;
    float x = 0.0f, y = 0.0f, z = 0.0f;
    bool sortByBounds = false;
    std::array<float, 3> boundsCentre{};
    std::int32_t size = 1;
    std::int32_t level = 0;
    bool shown = true;
    std::uint32_t menuStamp = 0;
    std::int32_t index = -1;
    std::string name;
    std::int32_t combatLevel = 0;
    // NPCs.
    std::int32_t hiddenOptions = 0;
    const MenuNpcType* npc = nullptr;
    // Players.
    std::vector<std::pair<std::int32_t, bool>> icons;  // sprite id, shown
    std::int32_t combatLevelExtra = 0;
    std::int32_t range = -1;
    std::int32_t skillTotal = 0;
    std::int32_t team = 0;
    bool lowerAttack = false;
    const MenuNpcType* npcLook = nullptr;
    std::int32_t npcAttackSetting = 0;     // the local player's settings
    std::int32_t playerAttackSetting = 0;
    // Scenery.
    std::int32_t tileX = 0, tileZ = 0;
    const MenuLocType* loc = nullptr;
    // Piles: item ids, first to last.
    std::vector<std::int32_t> items;
};

struct MenuSceneView {
    math::Matrix4 viewProjection;
    math::Vector3 depthAxis;
    float depthOffset = 0.0f;
};

class GameViewWorld {
public:
    virtual ~GameViewWorld() = default;
    virtual const MenuSceneView* GetSceneView() = 0;
    virtual std::int32_t GetGroundHeight(std::int32_t level, std::int32_t x, std::int32_t z) = 0;
    // -1: none.
    virtual std::int32_t GetTileFlags(std::int32_t level, std::int32_t tileX, std::int32_t tileZ) = 0;
    virtual kor::shared_ptr<GameViewEntity> GetLocalPlayer() = 0;
    virtual void CollectInRect(std::uint32_t tick, const MenuSceneView& view, std::int32_t mouseX, std::int32_t mouseY,
                               std::int32_t width, std::int32_t height,
                               std::vector<kor::shared_ptr<GameViewEntity>>& out) = 0;
    // The NPC map in list order: the NPC at position i, empty past the last.
    virtual kor::shared_ptr<GameViewEntity> GetNpcAt(std::size_t position) = 0;
    virtual void ForEachPlayer(const std::function<void(const kor::shared_ptr<GameViewEntity>&)>& visit) = 0;
    // Null when not available.
    virtual const MenuItemType* FindItemType(std::int32_t itemId) = 0;
    virtual std::array<std::int32_t, 2> GetItemNameColours() = 0;
};

}  // namespace kor::ui
