#pragma once

#include <cstdint>
#include <span>

// One player setting as the script commands and the console see it: a named integer with a range.
// Options belong to the main thread; nothing here locks.
namespace kor {

struct OptionRange {
    std::int32_t min = 0;
    std::int32_t max = 0;
};

class PreferenceOption {
public:
    virtual ~PreferenceOption() = default;

    // Reads the option from its settings category; with useDefault the stored value is ignored
    // (its lowering bound is still read).
    virtual void Load(bool useDefault) = 0;
    // Writes the value and its lowering bound to the settings category.
    virtual void Store() = 0;
    // Whether the option can be changed at all.
    virtual bool IsAdjustable() const = 0;
    // Whether the option is an on/off switch.
    virtual bool IsToggle() const = 0;
    // True unless a kind says otherwise (some kinds answer "not flag").
    virtual bool IsAvailable(bool /*flag*/) const { return true; }
    // Display names of the values in rising order from the lowest value the widest range allows;
    // empty when the option has none. The texts are static.
    virtual std::span<const char* const> GetValueNames() const = 0;
    virtual bool IsValid(std::int32_t value) const = 0;
    virtual std::int32_t GetValue() const = 0;
    // Clamped to the range; a value equal to the current one changes nothing.
    virtual void SetValue(std::int32_t value) = 0;
    virtual OptionRange GetRange() const = 0;
    // The option's name, which is also its stored key. Static text.
    virtual const char* GetName() const = 0;
};

}  // namespace kor
