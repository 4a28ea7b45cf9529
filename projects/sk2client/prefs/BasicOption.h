#pragma once

#include "sk2client/prefs/OptionValueNames.h"
#include "sk2client/prefs/TypedPreferenceOption.h"

namespace kor {

// The per-option facts that differ only in value, not in behaviour.
struct OptionStyle {
    option_names::List names{};
    bool toggle = false;
    bool availableUnlessFlag = false;  // IsAvailable(flag) answers "not flag"
    bool recommendMaximum = false;     // GetRecommended gives the maximum
};

// An option with a fixed default and no reaction of its own; the kinds with reactions derive
// from it.
template <class V>
class BasicOption : public TypedPreferenceOption<V> {
public:
    BasicOption(SettingsGroup* store, const char* name, V min, V max, V defaultValue, const OptionStyle& style = {})
        : TypedPreferenceOption<V>(store, name, min, max), m_default(defaultValue), m_style(style)
    {
    }

    bool IsToggle() const override { return m_style.toggle; }
    bool IsAvailable(bool flag) const override { return m_style.availableUnlessFlag ? !flag : true; }
    std::span<const char* const> GetValueNames() const override { return m_style.names; }
    V GetDefault() const override { return m_default; }
    V GetRecommended(const GpuBenchmarkScores& scores) const override
    {
        return m_style.recommendMaximum ? this->m_max : TypedPreferenceOption<V>::GetRecommended(scores);
    }

protected:
    V m_default;
    OptionStyle m_style;
};

}  // namespace kor
