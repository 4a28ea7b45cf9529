#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace kor::hal {

// One entry of the window's menu tree: an item with children is a submenu, an empty label a
// separator, anything else a command. The tree is kept as a model (this platform shows no native
// menu bar); command ids are handed out by AssignMenuIds. Main thread.
struct MenuItem {
    std::vector<MenuItem> children;
    // Command id; 0 until ids are assigned.
    std::int32_t id = 0;
    std::string label;
    // Runs on the main thread when the item is chosen; may be empty.
    std::function<void()> handler;

    bool IsLeaf() const { return children.empty(); }
};

// The id the first command of a rebuilt menu bar gets.
constexpr std::int32_t kFirstMenuCommandId = 4920;

// Gives every command below root (depth first, in order) the next id after counter; separators and
// submenus take none. Returns the last id given (counter when none was).
std::int32_t AssignMenuIds(MenuItem& root, std::int32_t counter);

// The command below root with that id (depth first, in order); null when none has it.
MenuItem* FindMenuCommand(MenuItem& root, std::int32_t id);

}  // namespace kor::hal
