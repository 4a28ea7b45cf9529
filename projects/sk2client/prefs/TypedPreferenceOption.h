#pragma once

#include "sk2client/prefs/PreferenceLimits.h"
#include "sk2client/prefs/PreferenceOption.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string_view>

namespace kor {

class SettingsGroup;

// A preference option holding a value of type V (std::int32_t, std::uint32_t or std::uint8_t;
// comparisons and clamping use V's signedness) with a range, a lowering bound for power saving,
// two change listeners and a change predicate. The value and the bound are stored in the owner's
// settings group under the name and the name followed by "_MaxLower". Owned by value by its owner
// (the preferences); never moves. Main thread only.
template <class V>
class TypedPreferenceOption : public PreferenceOption {
public:
    using Listener = std::function<void(V newValue, V oldValue)>;
    using Predicate = std::function<bool()>;
    enum class ListenerSlot { First, Late };

    // store and name must outlive the option. The value starts at 0, the lowering bound at max.
    TypedPreferenceOption(SettingsGroup* store, const char* name, V min, V max);
    ~TypedPreferenceOption() override;
    TypedPreferenceOption(const TypedPreferenceOption&) = delete;
    TypedPreferenceOption& operator=(const TypedPreferenceOption&) = delete;

    // PreferenceOption.
    void Load(bool useDefault) override;
    void Store() override;
    bool IsAdjustable() const override { return m_min != m_max; }
    bool IsToggle() const override { return false; }
    std::span<const char* const> GetValueNames() const override { return {}; }
    bool IsValid(std::int32_t value) const override;
    std::int32_t GetValue() const override { return static_cast<std::int32_t>(m_value); }
    void SetValue(std::int32_t value) override { SetClamped(value); }
    OptionRange GetRange() const override;
    const char* GetName() const override { return m_name; }

    // The value the option takes when nothing is stored or defaults are forced.
    virtual V GetDefault() const = 0;
    // The value automatic configuration would choose; the current value unless a kind knows better.
    virtual V GetRecommended(const GpuBenchmarkScores& /*scores*/) const { return m_value; }
    // The kind's own reaction to a change (the value is already written).
    virtual void OnChanged(V /*oldValue*/) {}
    // Whether a change may happen now: the predicate's answer when one is set, else true.
    virtual bool CanChange() const;
    virtual void OnStored() {}
    virtual void OnLoaded() {}

    // The clamped, notifying assignment. Without force an unchanged value does nothing at all; a
    // refused CanChange drops the change without notice.
    void Set(V value, bool force = false);
    // As Set without force, for a value of any width: clamped to the range before it becomes a V.
    void SetClamped(std::int64_t value);
    // Runs the listeners and OnChanged for a change already written into the value; called with
    // the current value it makes the option apply itself again.
    void NotifyChanged(V oldValue);
    // Power saving: lowers the value to limit, but never below the minimum and never above the
    // current value or the lowering bound. Never raises.
    void LowerTo(V limit);
    // Stores the listener in one slot and empties the other; a change made while no listener was
    // set is then delivered once, as (value, oldest unheard old value).
    void SetListener(Listener listener, ListenerSlot slot = ListenerSlot::First);
    void SetCanChange(Predicate predicate) { m_canChange = std::move(predicate); }
    // Writes the value without clamping, predicate or notification (the few places that mirror
    // another option's value).
    void WriteValueDirect(V value) { m_value = value; }

    V Get() const { return m_value; }
    V GetMin() const { return m_min; }
    V GetMax() const { return m_max; }
    V GetMaxLower() const { return m_maxLower; }
    // The automatic configuration records the value it chose as the bound of later lowering.
    void SetMaxLower(V bound) { m_maxLower = bound; }
    bool HasPendingChange() const { return m_pending; }
    SettingsGroup* GetStore() const { return m_store; }

protected:
    // Construction-time limits from the device's capabilities; the lowering bound is kept.
    void LimitMax(V max);
    void SetMin(V min) { m_min = min; }

    V Clamp(V value) const;

    SettingsGroup* m_store;
    const char* m_name;
    V m_value{};
    V m_min;
    V m_max;
    V m_maxLower;
    // Destroyed in reverse: the predicate, then the late listener, then the first.
    Listener m_onChange;
    Listener m_onChangeLate;
    Predicate m_canChange;
    V m_pendingOld{};
    bool m_pending = false;
};

// Reads a stored whole number strictly: nullopt when the name is absent; a value that is not a
// whole decimal number (garbled or cut short) is logged, naming the key and what is used instead,
// and also gives nullopt.
std::optional<std::int64_t> ReadStoredInteger(SettingsGroup& store, std::string_view key, std::string_view fallback);

extern template class TypedPreferenceOption<std::int32_t>;
extern template class TypedPreferenceOption<std::uint32_t>;
extern template class TypedPreferenceOption<std::uint8_t>;

}  // namespace kor
