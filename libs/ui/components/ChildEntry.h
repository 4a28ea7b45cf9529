#pragma once

#include "core/SharedPtr.h"

#include <cstdint>
#include <utility>

namespace kor::ui {

class Component;

// One element of a child list or draw order: the hidden byte the list records for the child (non-zero:
// skipped when the list is drawn and walked), the child's index in its interface's component table
// as the build noted it, and the child's strong handle.
struct ChildEntry {
    static constexpr std::uint16_t kNoTableIndex = 0xffff;

    // {hidden, handle} as for a plain pair, with the table index where the caller knows it.
    ChildEntry() = default;
    ChildEntry(std::uint8_t hiddenByte, const kor::shared_ptr<Component>& child,
               std::uint16_t index = kNoTableIndex) noexcept
        : hidden(hiddenByte), tableIndex(index), component(child)
    {
    }
    ChildEntry(std::uint8_t hiddenByte, kor::shared_ptr<Component>&& child, std::uint16_t index = kNoTableIndex) noexcept
        : hidden(hiddenByte), tableIndex(index), component(std::move(child))
    {
    }

    std::uint8_t hidden = 0;
    // Unused: it fills the byte between the hidden byte and the index, so that a copy of an entry
    // moves the three in one load and store.
    std::uint8_t spare = 0;
    // The child's index in its interface's component table, set by the build and carried by copies
    // of its entries: taking the interface down, a dying container finds its children's turns here
    // rather than on the children's own lines. A hint only: an entry made elsewhere has none, one
    // whose handle was replaced keeps the old index, so the teardown trusts it only where the table
    // holds this child there.
    std::uint16_t tableIndex = kNoTableIndex;
    kor::shared_ptr<Component> component;
};

static_assert(sizeof(ChildEntry) == 8 + sizeof(kor::shared_ptr<Component>), "the index sits in the room before the handle");

}  // namespace kor::ui
