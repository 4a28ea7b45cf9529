#pragma once

#include "ui/components/ValueControl.h"

#include <cstdint>
#include <functional>
#include <span>
#include <string_view>
#include <vector>

namespace kor::ui {

// One selection change of a list or combo box: the entry's key and the kind of change.
struct SelectionEvent {
    static constexpr std::int32_t kDeselected = 0;
    static constexpr std::int32_t kSelected = 1;
    static constexpr std::int32_t kRefused = 2;        // the selection limit is reached
    static constexpr std::int32_t kDisabledClicked = 3;

    std::int32_t key = 0;
    std::int32_t kind = 0;

    bool operator==(const SelectionEvent&) const = default;
};

// The value-change control of the selecting components: events pile up until the interface manager
// reads and clears them once a tick.
class SelectionSource : public ValueControl {
public:
    Kind GetKind() const override { return Kind::Selection; }
    std::span<const SelectionEvent> GetEvents() const { return m_selectionEvents; }
    void ClearEvents() { m_selectionEvents.clear(); }

protected:
    std::vector<SelectionEvent> m_selectionEvents;
};

// Entries that script commands build from an enumeration (integer keys, text values).
class EnumEntrySource {
public:
    virtual ~EnumEntrySource() = default;
    // The enumeration exists and has integer keys and text values.
    virtual bool IsValid() const = 0;
    virtual bool HasEntries() const = 0;
    virtual std::int32_t GetCount() const = 0;
    // Every (key, text) in the enumeration's order.
    virtual void ForEach(const std::function<void(std::int32_t, std::string_view)>& visit) const = 0;
    virtual std::string_view GetDefaultText() const = 0;
};

}  // namespace kor::ui
