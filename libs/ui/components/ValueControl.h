#pragma once

#include <cstdint>

namespace kor::ui {

// The value-change control a component exposes through slot 30; the interface manager dispatches
// value-change input by its kind.
class ValueControl {
public:
    enum class Kind : std::uint8_t { None = 0, Toggle = 1, Range = 2, Selection = 3 };

    virtual ~ValueControl() = default;
    virtual Kind GetKind() const = 0;

    // What changed since the last AcknowledgeChange, by kind: Toggle a click, with its state
    // (GetValue, 0 or 1); Range a change from GetValue (the previous value, when the control keeps
    // it) to GetNewValue. Selection controls are SelectionSource.
    virtual bool HasChange() const { return false; }
    virtual void AcknowledgeChange() {}
    virtual std::int32_t GetValue() const { return 0; }
    virtual std::int32_t GetNewValue() const { return 0; }
    virtual bool KeepsPreviousValue() const { return false; }

    // The shared control of kind None that components without one hand out.
    static ValueControl& None();
};

}  // namespace kor::ui
