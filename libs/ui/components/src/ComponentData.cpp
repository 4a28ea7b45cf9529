#include "ui/components/ComponentData.h"

#include "core/io/ByteReader.h"
#include "ui/components/src/RecordText.h"

#include <algorithm>
#include <cstring>

namespace kor::ui {
namespace {

std::string TrimSpacesAndTabs(const std::string& text)
{
    const auto isBlank = [](char c) { return c == ' ' || c == '\t'; };
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && isBlank(text[begin]))
        ++begin;
    while (end > begin && isBlank(text[end - 1]))
        --end;
    return text.substr(begin, end - begin);
}

// Sets cursor index to value, growing the list with -1 entries to reach it.
void SetCursor(std::vector<std::int32_t>& cursors, std::size_t index, std::int32_t value)
{
    if (cursors.size() <= index)
        cursors.resize(index + 1, -1);
    cursors[index] = value;
}

}  // namespace

ComponentParams::Entry& ComponentParams::FindOrInsert(std::int32_t key)
{
    auto it = std::lower_bound(m_entries.begin(), m_entries.end(), key,
                               [](const Entry& entry, std::int32_t k) { return entry.key < k; });
    if (it == m_entries.end() || it->key != key) {
        Entry entry;
        entry.key = key;
        it = m_entries.insert(it, std::move(entry));
    }
    return *it;
}

const ComponentParams::Entry* ComponentParams::Find(std::int32_t key) const
{
    auto it = std::lower_bound(m_entries.begin(), m_entries.end(), key,
                               [](const Entry& entry, std::int32_t k) { return entry.key < k; });
    return it != m_entries.end() && it->key == key ? &*it : nullptr;
}

void ComponentParams::Remove(std::int32_t key)
{
    if (const Entry* found = Find(key))
        m_entries.erase(m_entries.begin() + (found - m_entries.data()));
}

void ComponentParams::SetInt(std::int32_t key, std::int32_t value)
{
    Entry& entry = FindOrInsert(key);
    entry.text.clear();
    entry.kind = Kind::Integer;
    entry.intValue = value;
}

void ComponentParams::SetText(std::int32_t key, std::string text)
{
    Entry& entry = FindOrInsert(key);
    entry.kind = Kind::Text;
    entry.intValue = 0;
    entry.text = std::move(text);
}

// Option block (big-endian):
//   text   option name
//   uint8  option byte: low nibble = number of option texts
//   text   each option text (leading and trailing spaces and tabs removed)
//   uint8 i, uint16 cursor i   when the option byte is above 15: the cursor list becomes i + 1 entries of -1
//   uint8 j, uint16 cursor j   when the option byte is at least 32
//   text   second text
void ComponentData::Decode(io::ByteReader& reader)
{
    std::string text;
    ReadRecordText(reader, text);
    SetOptionName(text);

    const std::uint8_t optionByte = reader.ReadUInt8();
    const std::size_t count = optionByte & 0x0f;
    if (count > 0) {
        m_options.assign(count, std::string());
        for (std::size_t i = 0; i < count; ++i) {
            reader.ReadString(text);
            m_options[i] = TrimSpacesAndTabs(text);
        }
    }
    if (optionByte > 15) {
        const std::size_t first = reader.ReadUInt8();
        const std::int32_t cursor = reader.ReadUInt16();
        m_optionCursors.assign(first + 1, -1);
        m_optionCursors[first] = cursor;
    }
    if (optionByte >= 32) {
        // A second index beyond the first grows the list instead of writing past it.
        const std::size_t second = reader.ReadUInt8();
        const std::int32_t cursor = reader.ReadUInt16();
        SetCursor(m_optionCursors.Edit(), second, cursor);
    }
    ReadRecordText(reader, m_text2);
}

void ComponentData::SetOptionName(const std::string& text)
{
    if (text.empty()) {
        m_optionName.reset();
        return;
    }
    m_optionName = std::make_unique<char[]>(text.size() + 1);
    std::memcpy(m_optionName.get(), text.c_str(), text.size() + 1);
}

const std::string& ComponentData::GetOption(std::int64_t index) const
{
    static const std::string empty;
    if (index < 0 || static_cast<std::uint64_t>(index) >= m_options.size())
        return empty;
    return m_options[static_cast<std::size_t>(index)];
}

OptionFilters& ComponentData::EnsureExtra()
{
    if (!m_filters)
        m_filters = std::make_unique<OptionFilters>();
    return *m_filters;
}

bool ComponentData::OptionMatches(std::int64_t index, std::uint32_t mask, std::string_view filterText, bool invert,
                                  bool exact) const
{
    if (index < 0 || static_cast<std::uint64_t>(index) >= m_options.size())
        return false;
    const std::string& option = m_options[static_cast<std::size_t>(index)];
    if (option.empty())
        return false;
    if ((mask >> (index % 32)) & 1)
        return true;
    if (filterText.empty())
        return false;
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    const auto same = [&](char a, char b) { return lower(a) == lower(b); };
    bool match = false;
    if (exact) {
        match = option.size() == filterText.size() && std::equal(option.begin(), option.end(), filterText.begin(), same);
    } else {
        match = std::search(option.begin(), option.end(), filterText.begin(), filterText.end(), same) != option.end();
    }
    return match != invert;
}

// Parameter block (version 0 and later, big-endian):
//   uint8 n, then n times: uint24 key, int32 value
//   uint8 m, then m times: uint24 key, uint8 marker; marker 0: a text follows, else the text is empty
void ComponentData::DecodeParams(std::unique_ptr<ComponentParams>& params, io::ByteReader& reader, int version)
{
    if (version < 0)
        return;
    const std::uint8_t intCount = reader.ReadUInt8();
    for (std::uint8_t i = 0; i < intCount && !reader.HasFailed(); ++i) {
        const std::int32_t key = static_cast<std::int32_t>(reader.ReadUInt24());
        const std::int32_t value = reader.ReadInt32();
        EnsureParams(params).SetInt(key, value);
    }
    const std::uint8_t textCount = reader.ReadUInt8();
    std::string text;
    for (std::uint8_t i = 0; i < textCount && !reader.HasFailed(); ++i) {
        const std::int32_t key = static_cast<std::int32_t>(reader.ReadUInt24());
        text.clear();
        if (reader.ReadUInt8() == 0)
            reader.ReadString(text);
        EnsureParams(params).SetText(key, text);
    }
}

ComponentParams& ComponentData::EnsureParams(std::unique_ptr<ComponentParams>& params)
{
    if (!params)
        params = std::make_unique<ComponentParams>();
    return *params;
}

std::int32_t ComponentData::GetParamInt(const ComponentParams* params, std::int32_t key, std::int32_t fallback)
{
    if (!params)
        return fallback;
    const ComponentParams::Entry* entry = params->Find(key);
    return entry && entry->kind == ComponentParams::Kind::Integer ? entry->intValue : fallback;
}

}  // namespace kor::ui
