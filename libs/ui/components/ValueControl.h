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

    // The shared control of kind None that components without one hand out.
    static ValueControl& None();
};

}  // namespace kor::ui
