#pragma once

#include "core/SharedPtr.h"

#include <cstdint>

namespace kor::ui {

class Component;

// One element of a child list or draw order: the hidden byte the list records for the child (non-zero:
// skipped when the list is drawn and walked) and the child's strong handle.
struct ChildEntry {
    std::uint8_t hidden = 0;
    kor::shared_ptr<Component> component;
};

}  // namespace kor::ui
