/*
 * Walks a menu tree depth first to number its commands and to find one by number.
 */
#include "hal/window/MenuItem.h"

namespace kor::hal {

std::int32_t AssignMenuIds(MenuItem& root, std::int32_t counter)
{
    for (MenuItem& child : root.children) {
        // From counter 4919, A, a separator, submenu {B} and C give A 4920, B 4921 and C 4922,
        // which is returned.
        if (!child.IsLeaf())
            counter = AssignMenuIds(child, counter);
        else if (!child.label.empty())
            child.id = ++counter;
    }
    return counter;
}

MenuItem* FindMenuCommand(MenuItem& root, std::int32_t id)
{
    for (MenuItem& child : root.children) {
        if (child.IsLeaf()) {
            if (child.id == id && !child.label.empty())
                return &child;
        } else if (MenuItem* found = FindMenuCommand(child, id)) {
            return found;
        }
    }
    return nullptr;
}

}  // namespace kor::hal
