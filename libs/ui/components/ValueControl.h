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

    // What changed since the last AcknowledgeChange, by kind: Toggle a click, with its state
    // (GetValue, 0 or 1); Range a change from GetValue (the previous value, when the control keeps
    // it) to GetNewValue; Selection its events in order.
    virtual bool HasChange() const { return false; }
    virtual void AcknowledgeChange() {}
    virtual std::int32_t GetValue() const { return 0; }
    virtual std::int32_t GetNewValue() const { return 0; }
    virtual bool KeepsPreviousValue() const { return false; }
    virtual const std::vector<SelectionEvent>& GetSelectionEvents() const
    {
        static const std::vector<SelectionEvent> none;
        return none;
    }

    // The shared control of kind None that components without one hand out.
    static ValueControl& None();
};

}  // namespace kor::ui
