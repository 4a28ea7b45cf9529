/*
 * Keeps one setting within its range, tells listeners about changes and moves it to and from the
 * settings group. Set, SetClamped and LowerTo bring a value into range, ask CanChange and end in
 * NotifyChanged. Load parses the stored text strictly and forces a Set, so even an unchanged value
 * is announced. A change made before a listener exists is remembered and replayed when one is
 * registered.
 */
#include "sk2client/prefs/TypedPreferenceOption.h"

#include "content/cache/SettingsGroup.h"
#include "core/log/Logger.h"

#include <algorithm>
#include <limits>
#include <string>

namespace kor {
namespace {

constexpr int kWarningLevel = 3;
// A stored whole number has at most a sign and 19 digits; anything longer is not one.
constexpr std::size_t kStoredTextCapacity = 32;

// A sign, then 1 to 19 digits and nothing else, within the signed 64-bit range.
std::optional<std::int64_t> ParseWholeNumber(std::string_view text)
{
    std::size_t i = 0;
    const bool negative = !text.empty() && text[0] == '-';
    if (negative)
        ++i;
    // This also rejects an empty text and a lone minus. Nineteen digits reach at most
    // 9999999999999999999, which fits in 64 unsigned bits, so the loop cannot wrap.
    if (i == text.size() || text.size() - i > 19)
        return std::nullopt;
    std::uint64_t magnitude = 0;
    for (; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9')
            return std::nullopt;
        magnitude = magnitude * 10 + static_cast<std::uint64_t>(text[i] - '0');
    }
    // The negative side reaches one further: 9223372036854775808 is accepted with a minus and
    // refused without.
    const std::uint64_t limit = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) + (negative ? 1 : 0);
    if (magnitude > limit)
        return std::nullopt;
    return negative ? static_cast<std::int64_t>(0 - magnitude) : static_cast<std::int64_t>(magnitude);
}

// Printable form of a stored text for a log line: at most 24 bytes, other bytes as \xNN.
std::string Printable(std::string_view text)
{
    std::string out;
    for (char c : text.substr(0, 24)) {
        // Unsigned, so that byte >> 4 stays within 0 to 15; a negative char would index before
        // kHex.
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte < 0x7F && c != '"' && c != '\\') {
            out += c;
        } else {
            static constexpr char kHex[] = "0123456789ABCDEF";
            out += "\\x";
            out += kHex[byte >> 4];
            out += kHex[byte & 15];
        }
    }
    if (text.size() > 24)
        out += "...";
    return out;
}

// Out-of-range values go to the nearest bound: as a signed 32-bit value 4294967296 becomes
// 2147483647, and as an unsigned one -1 becomes 0.
template <class V>
V SaturateTo(std::int64_t value)
{
    constexpr auto lo = static_cast<std::int64_t>(std::numeric_limits<V>::min());
    constexpr auto hi = static_cast<std::int64_t>(std::numeric_limits<V>::max());
    return static_cast<V>(std::clamp(value, lo, hi));
}

// The stored form of a value: unsigned 8-bit options keep the low 8 bits, wider ones saturate.
template <class V>
V FromStored(std::int64_t value)
{
    // For instance 300 keeps 44, and -1 gives 255.
    if constexpr (sizeof(V) == 1)
        return static_cast<V>(static_cast<std::uint64_t>(value) & 0xFF);
    else
        return SaturateTo<V>(value);
}

}  // namespace

// An absent key and unusable text both give an empty result, and the caller applies its own
// default; fallback only names that default in the warning.
std::optional<std::int64_t> ReadStoredInteger(SettingsGroup& store, std::string_view key, std::string_view fallback)
{
    char text[kStoredTextCapacity];
    std::size_t length = sizeof text;
    // length goes in as the capacity. After a failure, 0 means there is no such key, which is
    // normal and not logged.
    if (!store.GetString(text, length, key)) {
        if (length == 0)
            return std::nullopt;  // absent
        core::Logger::Get().Write(std::string("Preferences: stored value of \"") + std::string(key) + "\" (" +
                           std::to_string(length) + " bytes) is not a whole number; using " + std::string(fallback),
                       kWarningLevel);
        return std::nullopt;
    }
    const std::string_view value(text, length);
    if (std::optional<std::int64_t> number = ParseWholeNumber(value))
        return number;
    core::Logger::Get().Write(std::string("Preferences: stored value \"") + Printable(value) + "\" of \"" +
                                  std::string(key) + "\" is not a whole number; using " + std::string(fallback),
                              kWarningLevel);
    return std::nullopt;
}

template <class V>
TypedPreferenceOption<V>::TypedPreferenceOption(SettingsGroup* store, const char* name, V min, V max)
    : m_store(store), m_name(name), m_min(min), m_max(max), m_maxLower(max)
{
}

template <class V>
TypedPreferenceOption<V>::~TypedPreferenceOption() = default;

// The maximum wins if LimitMax has pushed it below the minimum: bounds 1 and 0 give 0, where
// std::clamp would be undefined.
template <class V>
V TypedPreferenceOption<V>::Clamp(V value) const
{
    const V atLeast = std::max(m_min, value);
    return std::min(atLeast, m_max);
}

// Compared in 64 bits, since -1 converted to an unsigned 32-bit option's type would be 4294967295.
template <class V>
bool TypedPreferenceOption<V>::IsValid(std::int32_t value) const
{
    const auto v = static_cast<std::int64_t>(value);
    return static_cast<std::int64_t>(m_min) <= v && v <= static_cast<std::int64_t>(m_max);
}

template <class V>
OptionRange TypedPreferenceOption<V>::GetRange() const
{
    return {static_cast<std::int32_t>(m_min), static_cast<std::int32_t>(m_max)};
}

template <class V>
bool TypedPreferenceOption<V>::CanChange() const
{
    return m_canChange ? m_canChange() : true;
}

// Comparing after clamping means that asking for 9 at a maximum of 3 changes nothing if the value
// is already 3. force skips this comparison but not CanChange, so a refused change keeps the old
// value even during Load.
template <class V>
void TypedPreferenceOption<V>::Set(V value, bool force)
{
    const V clamped = Clamp(value);
    if (!force && clamped == m_value)
        return;
    if (!CanChange())
        return;
    const V old = m_value;
    m_value = clamped;
    NotifyChanged(old);
}

template <class V>
void TypedPreferenceOption<V>::SetClamped(std::int64_t value)
{
    // Clamp while the value is still wide: -1 given to an unsigned option means its minimum, not
    // a huge number.
    const std::int64_t clamped =
        std::clamp(value, static_cast<std::int64_t>(m_min), static_cast<std::int64_t>(std::max(m_min, m_max)));
    Set(static_cast<V>(clamped), false);
}

// Callbacks run after the value has changed. Without a listener only the latest old value is kept:
// going from 1 to 2 to 3 leaves 2 pending, so a later listener receives 3 and 2.
template <class V>
void TypedPreferenceOption<V>::NotifyChanged(V oldValue)
{
    if (m_onChange)
        m_onChange(m_value, oldValue);
    OnChanged(oldValue);
    if (m_onChangeLate)
        m_onChangeLate(m_value, oldValue);
    if (!m_onChange && !m_onChangeLate) {
        m_pending = true;
        m_pendingOld = oldValue;
    } else {
        m_pending = false;
    }
}

// With range 0 to 3, m_maxLower 2 and value 3, a limit of 3 still gives 2. Including m_value in
// the minimum is what keeps a value in range from being raised.
template <class V>
void TypedPreferenceOption<V>::LowerTo(V limit)
{
    V target = std::max(m_min, limit);
    target = std::min({target, m_max, m_maxLower, m_value});
    target = Clamp(target);
    if (target != m_value && CanChange()) {
        const V old = m_value;
        m_value = target;
        NotifyChanged(old);
    }
}

// Filling one slot empties the other. A pending change is replayed inside this call, so the
// listener must be ready to run at once.
template <class V>
void TypedPreferenceOption<V>::SetListener(Listener listener, ListenerSlot slot)
{
    if (slot == ListenerSlot::First) {
        m_onChange = std::move(listener);
        m_onChangeLate = nullptr;
    } else {
        m_onChangeLate = std::move(listener);
        m_onChange = nullptr;
    }
    if (!m_pending)
        return;
    if (m_onChange)
        m_onChange(m_value, m_pendingOld);
    if (m_onChangeLate)
        m_onChangeLate(m_value, m_pendingOld);
    m_pending = false;
}

// The current value stays as it is until the next Set, which is why limits belong before Load.
template <class V>
void TypedPreferenceOption<V>::LimitMax(V max)
{
    m_max = std::min(m_max, max);
}

template <class V>
void TypedPreferenceOption<V>::Load(bool useDefault)
{
    const std::string boundKey = std::string(m_name) + "_MaxLower";
    V value = GetDefault();
    if (m_store) {
        if (!useDefault) {
            const std::string fallback = "the default " + std::to_string(static_cast<std::int64_t>(value));
            if (std::optional<std::int64_t> stored = ReadStoredInteger(*m_store, m_name, fallback)) {
                // Wide values are clamped here rather than cut: 4294967298 is not 2.
                if constexpr (sizeof(V) == 1)
                    value = FromStored<V>(*stored);
                else
                    value = static_cast<V>(std::clamp(*stored, static_cast<std::int64_t>(m_min),
                                                      static_cast<std::int64_t>(std::max(m_min, m_max))));
            }
        }
        // Starting from the maximum, which LimitMax may have lowered, means an absent or
        // unreadable bound adds no restriction. The bound is read even when the value itself is
        // reset.
        m_maxLower = m_max;
        const std::string fallback = "the maximum " + std::to_string(static_cast<std::int64_t>(m_max));
        if (std::optional<std::int64_t> stored = ReadStoredInteger(*m_store, boundKey, fallback))
            m_maxLower = FromStored<V>(*stored);
    }
    // An 8-bit value cut from the stored number meets its range only here, in the clamping that
    // Set does.
    Set(value, true);
    OnLoaded();
}

template <class V>
void TypedPreferenceOption<V>::Store()
{
    if (m_store) {
        m_store->SetInt(m_name, static_cast<std::int64_t>(m_value));
        m_store->SetInt(std::string(m_name) + "_MaxLower", static_cast<std::int64_t>(m_maxLower));
    }
    OnStored();
}

// The member definitions are in this source file, so a further value type needs its own line here
// to link.
template class TypedPreferenceOption<std::int32_t>;
template class TypedPreferenceOption<std::uint32_t>;
template class TypedPreferenceOption<std::uint8_t>;

}  // namespace kor
