#pragma once

#include "core/SharedPtr.h"
#include "game/forgeline5/script/ScriptError.h"
#include "game/forgeline5/script/ScriptState.h"
#include "ui/components/LayerBase.h"

#include <cstdint>

namespace kor::ui {
class Component;
class Interface;
class InterfaceManager;
}  // namespace kor::ui

// What every command that makes, finds or walks dynamic components shares: the dynamic ids scripts
// pass (a category and a sub id, combined into one 16-bit id), the slot the instruction names, the
// container a child goes into and the two creation routines.
namespace kor::opcode {

// Combined ids run 0 to 64255; a script category 0 to 234 (sub ids 0 to 4095 in category 0, 0 to 255
// in the others). The ids 64000 to 64255 decode to category 235, which no category argument reaches.
inline constexpr std::int32_t kLastDynamicCategory = ui::kLastScriptCategory;
inline constexpr std::int32_t kMaxCombinedDynamicId = ui::kMaxDynamicSubIndex;

// The combined id of (category, sub id); -1 when either is out of range.
constexpr std::int32_t CombineDynamicId(std::int32_t category, std::int32_t subId)
{
    if (category < 0 || category > kLastDynamicCategory || subId < 0 || subId >= ui::CategorySize(category))
        return -1;
    return ui::CategoryStart(category) + subId;
}
// Whether id is a combined id (compared unsigned: every negative value is out of range).
constexpr bool IsCombinedDynamicId(std::int32_t id)
{
    return static_cast<std::uint32_t>(id) <= static_cast<std::uint32_t>(kMaxCombinedDynamicId);
}
// Category and sub id of a combined id (0 to 64255).
constexpr std::int32_t CategoryOfDynamicId(std::int32_t id) { return id < 4096 ? 0 : ((id - 4096) >> 8) + 1; }
constexpr std::int32_t SubIdOfDynamicId(std::int32_t id) { return id < 4096 ? id : id & 0xff; }

// The active slot the executing instruction names (operand 1: the secondary one) and the prefix its
// error texts carry ("" or ".").
inline game::ScriptActiveComponent& ActiveSlot(game::ScriptState& state)
{
    return state.m_activeComponents[state.m_secondary ? 1 : 0];
}
inline const char* SlotPrefix(const game::ScriptState& state) { return state.m_secondary ? "." : ""; }

// The client's interface manager, or null.
ui::InterfaceManager* InterfaceManagerOf(game::ScriptState& state);

// The live parent a dynamic component (or a static child) links to; null when it has gone.
shared_ptr<ui::Component> LiveParentOf(const ui::Component& component);
// component as a container, or null.
ui::LayerBase* AsContainer(const shared_ptr<ui::Component>& component);
// The dynamic child with combined id below root (its own children and those of the dynamic
// containers inside it); null when root is missing, is no container or has none.
shared_ptr<ui::Component> FindDynamicBelow(const shared_ptr<ui::Component>& root, std::int32_t combinedId);

// Makes a component of typeByte with combinedId under the static component at parentIndex of owner
// and puts it in the instruction's slot. A missing parent or one that is not a container makes
// nothing and continues.
const game::ScriptError& CreateDynamicComponent(const shared_ptr<ui::Interface>& owner, std::uint16_t parentIndex,
                                                std::int32_t typeByte, std::int32_t combinedId,
                                                game::ScriptState& state, const char* name);
// The same under parent, which must be a container ("Tried to create a child of a non-layer ...").
// The new component is handed back through made when the caller asks (null on failure).
const game::ScriptError& CreateDynamicComponent(const shared_ptr<ui::Interface>& owner,
                                                const shared_ptr<ui::Component>& parent, std::int32_t typeByte,
                                                std::int32_t combinedId, game::ScriptState& state, const char* name,
                                                shared_ptr<ui::Component>* made = nullptr);

// Moves component to the start (toBack) or the end of its parent's draw order: a static one within
// the static component at its layer index (a root within its linked parent; none: nothing moves), a
// dynamic one within its live parent (none: "component does not have a parent").
const game::ScriptError& SendComponentToFrontOrBack(const shared_ptr<ui::Component>& component,
                                                    const shared_ptr<ui::Interface>& owner, bool toBack,
                                                    const char* name);

// The parent of the slot's component: its live parent with the slot's interface, else for a root
// of a mounted interface the component it is mounted on and that one's interface; both empty when
// there is none.
game::ScriptActiveComponent FindParentComponent(const game::ScriptActiveComponent& slot,
                                                ui::InterfaceManager* manager);

}  // namespace kor::opcode
