/*
 * Keeps variable values in a plain store and adds behaviour by lifetime. Stored variables are
 * fetched from m_stored on their first read after loading and written back when set; reported ones
 * have their text cut and their changed ids gathered for TakeChangedIds. m_restored holds the ids
 * that must not be fetched again, so a value set early wins over the stored one. Stored values set
 * before SetLoaded wait in m_unwritten and are written by it.
 */
#include "game/forgeline5/script/PersistentVarStore.h"

#include "game/forgeline5/config/DefinitionClasses.h"
#include "game/forgeline5/config/ScriptVarType.h"
#include "game/forgeline5/config/VarDomain.h"

#include <algorithm>
#include <utility>

namespace kor::game {

namespace {

constexpr std::uint8_t kStoredLifetime = 1;
constexpr std::uint8_t kReportedLifetime = 2;

// The kind of value the variable holds (its type's default); Empty without a type.
Variant::Type KindOf(const config::VarType& definition)
{
    const config::ScriptVarType* type = definition.GetScriptType();
    return type ? type->GetDefaultValue().GetType() : Variant::Type::Empty;
}

// text cut to at most limit characters (UTF-8 sequences kept whole).
std::string_view CutText(std::string_view text, std::size_t limit)
{
    std::size_t characters = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Continuation bytes aren't counted, so the cut falls just before a character's first
        // byte: "héllo" with limit 2 gives "hé", three bytes.
        if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80)
            continue;
        if (characters++ == limit)
            return text.substr(0, i);
    }
    return text;
}

}  // namespace

const ScriptValue& PersistentVarStore::GetValue(const shared_ptr<config::VarType>& definition)
{
    // The order of the tests matters: the id is inserted only once loading is done, so an earlier
    // read doesn't use up the variable's single restore.
    if (definition && m_loaded && m_stored && m_restored.insert(definition->GetId()).second &&
        definition->GetLifetime() == kStoredLifetime)
        Restore(definition);
    return m_values.GetValue(definition);
}

void PersistentVarStore::Restore(const shared_ptr<config::VarType>& definition)
{
    const std::string key = std::to_string(definition->GetId());
    ScriptValue value;
    switch (KindOf(*definition)) {
    case Variant::Type::Int32:
        if (const std::optional<std::int64_t> stored = m_stored->GetInt(key))
            value.SetInt32(static_cast<std::int32_t>(*stored));
        break;
    case Variant::Type::Int64:
        if (const std::optional<std::int64_t> stored = m_stored->GetInt(key))
            value.SetInt64(*stored);
        break;
    case Variant::Type::String:
        if (const std::optional<std::string> stored = m_stored->GetString(key))
            value.SetString(*stored);
        break;
    default: return;
    }
    // Nothing stored under this id, so the domain's default takes its place.
    if (value.IsEmpty() && definition->GetDomain())
        value = definition->GetDomain()->GetDefaultValue(*definition);
    m_values.SetValue(definition, value);
}

void PersistentVarStore::SetValue(const shared_ptr<config::VarType>& definition, const ScriptValue& value)
{
    if (!definition)
        return;
    const std::int32_t id = definition->GetId();
    // Whether the stored values have arrived or not, this value is newer than the stored one: a
    // later first read keeps it.
    m_restored.insert(id);
    const std::uint8_t lifetime = definition->GetLifetime();
    if (lifetime == kStoredLifetime) {
        if (m_loaded)
            Write(id, value);
        else if (std::find(m_unwritten.begin(), m_unwritten.end(), id) == m_unwritten.end())
            m_unwritten.push_back(id);
    }
    if (lifetime != kReportedLifetime) {
        m_values.SetValue(definition, value);
        return;
    }
    ScriptValue kept = value;
    if (kept.GetType() == Variant::Type::String)
        kept.SetString(std::string(CutText(value.GetString(), kMaxReportedTextLength)));
    const ScriptValue* old = m_values.Find(id);
    // The comparison uses the cut text, so a change beyond the limit isn't reported. An id is
    // listed once until the list is taken.
    if ((!old || !(*old == kept)) && std::find(m_changed.begin(), m_changed.end(), id) == m_changed.end())
        m_changed.push_back(id);
    m_values.SetValue(definition, kept);
}

void PersistentVarStore::Write(std::int32_t id, const ScriptValue& value)
{
    if (!m_stored)
        return;
    const std::string key = std::to_string(id);
    if (value.GetType() == Variant::Type::Int32)
        m_stored->SetInt(key, value.GetInt32());
    else if (value.GetType() == Variant::Type::Int64)
        m_stored->SetInt(key, value.GetInt64());
    else if (value.GetType() == Variant::Type::String)
        m_stored->SetString(key, value.GetString());
}

void PersistentVarStore::SetLoaded()
{
    m_loaded = true;
    for (const std::int32_t id : std::exchange(m_unwritten, {}))
        if (const ScriptValue* value = m_values.Find(id))
            Write(id, *value);
}

void PersistentVarStore::Reset()
{
    // m_loaded and m_stored are left alone, so the next read of a stored variable fetches it
    // again.
    m_values = PlainVarStore();
    m_restored.clear();
    m_changed.clear();
    m_unwritten.clear();
}

std::vector<std::int32_t> PersistentVarStore::TakeChangedIds() { return std::exchange(m_changed, {}); }

}  // namespace kor::game
