/*
 * Stores a definition's extra parameters as a list sorted by key, each holding a string or an
 * integer, and looks them up by binary search. Definition creates its map when the first parameter
 * block arrives, and its getters fall back to the parameter type's default.
 */
#include "game/forgeline5/config/ParamMap.h"

#include "core/io/ByteReader.h"
#include "game/forgeline5/config/Definition.h"
#include "game/forgeline5/config/SmallDefinitionTypes.h"

#include <algorithm>
#include <string>

namespace kor::config {

void ParamMap::Decode(io::ByteReader& reader)
{
    const std::uint8_t count = reader.ReadUInt8();
    m_entries.reserve(m_entries.size() + count);
    std::string text;
    for (std::uint32_t i = 0; i < count && !reader.HasFailed(); ++i) {
        const std::uint8_t kind = reader.ReadUInt8();
        const auto key = static_cast<std::int32_t>(reader.ReadUInt24());
        Variant value;
        // Kind 1 is a string; any other kind is read as a 32-bit integer.
        if (kind == 1) {
            reader.ReadString(text);
            value.SetString(text);
        } else {
            value.SetInt32(reader.ReadInt32());
        }
        // An entry cut short by the end of the data is dropped, while those before it stay.
        if (!reader.HasFailed())
            Insert(key, std::move(value));
    }
}

bool ParamMap::Insert(std::int32_t key, Variant value)
{
    auto at = std::lower_bound(m_entries.begin(), m_entries.end(), key,
                               [](const Entry& entry, std::int32_t k) { return entry.first < k; });
    // The first value for a key is kept; a duplicate is refused, not overwritten.
    if (at != m_entries.end() && at->first == key)
        return false;
    m_entries.emplace(at, key, std::move(value));
    return true;
}

bool ParamMap::Erase(std::int32_t key)
{
    auto at = std::lower_bound(m_entries.begin(), m_entries.end(), key,
                               [](const Entry& entry, std::int32_t k) { return entry.first < k; });
    if (at == m_entries.end() || at->first != key)
        return false;
    m_entries.erase(at);
    return true;
}

// The pointer leads into the list, so don't keep it across an Insert or Erase, which can move
// entries.
const Variant* ParamMap::Find(std::int32_t key) const
{
    auto at = std::lower_bound(m_entries.begin(), m_entries.end(), key,
                               [](const Entry& entry, std::int32_t k) { return entry.first < k; });
    return at != m_entries.end() && at->first == key ? &at->second : nullptr;
}

void Definition::DecodeParams(io::ByteReader& reader)
{
    if (!m_params)
        m_params = MakeShared<ParamMap>();
    if (m_params)
        m_params->Decode(reader);
}

std::string Definition::GetParamString(std::int32_t key, const ParamType* type) const
{
    if (m_params) {
        const Variant* value = m_params->Find(key);
        // A value of the wrong type counts as missing and gives the default.
        if (value && value->GetType() == Variant::Type::String)
            return value->GetString();
    }
    return type ? type->GetDefaultString() : std::string();
}

std::int32_t Definition::GetParamInt(std::int32_t key, const ParamType* type) const
{
    if (m_params) {
        const Variant* value = m_params->Find(key);
        if (value && value->GetType() == Variant::Type::Int32)
            return value->GetInt32();
    }
    return type ? type->GetDefaultInt() : 0;
}

}  // namespace kor::config
