#pragma once

#include <cstdint>
#include <vector>

namespace kor::ui {

// The value-change control a component exposes through slot 30; the interface manager dispatches
// value-change input by its kind.
class ValueControl {
public:
    enum class Kind : std::uint8_t { None = 0, Toggle = 1, Range = 2, Selection = 3 };

    // A selection event of a list, combo box or radio group: kind 0 deselected, 1 selected, 2
    // refused, 3 a disabled entry clicked.
    struct SelectionEvent {
        std::int32_t key = 0;
        std::int32_t kind = 0;
    };

    virtual ~ValueControl() = default;
    virtual Kind GetKind() const = 0;

    // What happened since the last Acknowledge, by kind: Toggle a click with its state (0 or 1);
    // Range a change to the current value, with the previous one when the control keeps it;
    // Selection its events in order.
    virtual bool HasClick() const { return false; }
    virtual std::int32_t GetState() const { return 0; }
    virtual bool HasChange() const { return false; }
    virtual bool HasPrevious() const { return false; }
    virtual std::int32_t GetPrevious() const { return 0; }
    virtual std::int32_t GetCurrent() const { return 0; }
    virtual const std::vector<SelectionEvent>& GetSelectionEvents() const
    {
        static const std::vector<SelectionEvent> none;
        return none;
    }
    virtual void Acknowledge() {}

    // The shared control of kind None that components without one hand out.
    static ValueControl& None();
};

}  // namespace kor::ui
