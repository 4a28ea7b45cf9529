#pragma once

#include "core/text/String.h"

#include <algorithm>
#include <cstdint>
#include <deque>
#include <string_view>
#include <utility>
#include <vector>

namespace kor::game {

// One name space of parameters: values live in slots that never move, so a reference handed out
// stays valid and keeps naming the same parameter whatever is inserted later; a sorted index over
// the slots gives the byte-wise name order (unsigned bytes, then the shorter name first).
template <class Value>
class ParameterTable {
public:
    ParameterTable() { m_order.reserve(32); }

    // The value of name, inserted with initial when missing.
    Value& Ref(std::string_view name, const Value& initial)
    {
        auto at = LowerBound(name);
        if (at != m_order.end() && m_slots[*at].first == name)
            return m_slots[*at].second;
        m_slots.emplace_back(String(name), initial);
        m_order.insert(at, static_cast<std::uint32_t>(m_slots.size() - 1));
        return m_slots.back().second;
    }

    bool Has(std::string_view name) const
    {
        auto at = LowerBound(name);
        return at != m_order.end() && m_slots[*at].first == name;
    }

    std::size_t Size() const { return m_order.size(); }
    // The i-th name in order.
    const String& NameAt(std::size_t i) const { return m_slots[m_order[i]].first; }

private:
    std::vector<std::uint32_t>::const_iterator LowerBound(std::string_view name) const
    {
        return std::lower_bound(m_order.begin(), m_order.end(), name,
                                [this](std::uint32_t slot, std::string_view key) { return m_slots[slot].first < key; });
    }

    std::deque<std::pair<String, Value>> m_slots;
    std::vector<std::uint32_t> m_order;
};

// The named values that steer one entity's animation graph. Graph nodes and conditions take a
// reference once, when the graph is built, and read through it every frame. Main thread only.
class AnimParameterSet {
public:
    struct IntRange {
        std::int32_t minimum = 0;
        std::int32_t maximum = 0;
    };
    struct FloatRange {
        float minimum = 0.0f;
        float maximum = 0.0f;
    };

    std::int32_t& IntRef(std::string_view name) { return m_ints.Ref(name, 0); }
    bool HasInt(std::string_view name) const { return m_ints.Has(name); }
    void SetInt(std::string_view name, std::int32_t value) { IntRef(name) = value; }
    IntRange& IntRangeRef(std::string_view name) { return m_intRanges.Ref(name, IntRange{}); }

    float& FloatRef(std::string_view name) { return m_floats.Ref(name, 0.0f); }
    bool HasFloat(std::string_view name) const { return m_floats.Has(name); }
    // Stores the value and the range it is declared with (ranges never clamp values).
    void SetFloat(std::string_view name, float minimum, float maximum, float value)
    {
        FloatRef(name) = value;
        m_floatRanges.Ref(name, FloatRange{}) = FloatRange{minimum, maximum};
    }
    const FloatRange* FindFloatRange(std::string_view name)
    {
        return m_floatRanges.Has(name) ? &m_floatRanges.Ref(name, FloatRange{}) : nullptr;
    }

    const ParameterTable<std::int32_t>& Ints() const { return m_ints; }
    const ParameterTable<float>& Floats() const { return m_floats; }

private:
    ParameterTable<std::int32_t> m_ints;
    ParameterTable<float> m_floats;
    ParameterTable<IntRange> m_intRanges;
    ParameterTable<FloatRange> m_floatRanges;
};

}  // namespace kor::game
