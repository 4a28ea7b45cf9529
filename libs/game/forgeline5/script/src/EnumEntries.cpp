/*
 * Shows an enum definition as integer-keyed text entries. The walk over the entries and the count
 * built on it yield nothing unless the enum exists with an integer input base and a text output
 * base.
 */
#include "game/forgeline5/script/EnumEntries.h"

#include "game/forgeline5/config/EnumType.h"
#include "game/forgeline5/config/ScriptVarType.h"

namespace kor::game {
namespace {

// Base value type ids: 0 a 32-bit integer, 2 a text.
constexpr std::uint32_t kIntegerBase = 0;
constexpr std::uint32_t kTextBase = 2;

bool HasBase(const config::ScriptVarType* type, std::uint32_t base)
{
    return type && type->GetBase() && type->GetBase()->GetId() == base;
}

}  // namespace

bool EnumDefinitionEntries::IsValid() const
{
    return m_enum && HasBase(m_enum->GetInputType(), kIntegerBase) && HasBase(m_enum->GetOutputType(), kTextBase);
}

bool EnumDefinitionEntries::HasEntries() const { return GetCount() > 0; }

std::int32_t EnumDefinitionEntries::GetCount() const
{
    std::int32_t count = 0;
    // Counts by walking the entries, so text entries alone are counted and each call costs a full
    // pass.
    ForEach([&count](std::int32_t, std::string_view) { ++count; });
    return count;
}

void EnumDefinitionEntries::ForEach(const std::function<void(std::int32_t, std::string_view)>& visit) const
{
    if (!IsValid())
        return;
    m_enum->ForEachEntry([&visit](std::int32_t key, const Variant& value) {
        if (value.GetType() == Variant::Type::String)
            visit(key, value.GetString());
    });
}

std::string_view EnumDefinitionEntries::GetDefaultText() const
{
    // Looks only at the default's own kind, not at IsValid: an enum with other key types can still
    // return its default text.
    if (!m_enum || m_enum->GetDefaultString().GetType() != Variant::Type::String)
        return {};
    return m_enum->GetDefaultString().GetString();
}

}  // namespace kor::game
