/*
 * Keeps one category of named text settings in memory, backed by a SqlKeyValueStore. Construction
 * opens the store and queues a read of the whole category; the rows come back as callbacks during
 * PumpCompletions and fill m_values. Getters and setters first call WaitLoaded, which pumps until
 * the load ends or times out. A changed value goes into the map at once and to the store as a
 * queued put. The load callbacks hold a shared Alive token instead of the group, so Close can cut
 * them off.
 */
#include "content/cache/SettingsGroup.h"

#include "content/cache/src/CoreServices.h"
#include "core/hash/Fnv.h"

#include <cstring>
#include <limits>

namespace kor {
namespace {

// Decimal text of a signed 64-bit value, the most negative one included.
std::string FormatInt64(std::int64_t value)
{
    // Negating as unsigned is defined even for the lowest value, whose magnitude
    // 9223372036854775808 does not fit a signed 64-bit number.
    std::uint64_t magnitude = value < 0 ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
    char digits[24];
    char* end = digits + sizeof digits;
    char* p = end;
    // Digits are written backwards from the end of the buffer. The body runs at least once, so 0
    // gives "0".
    do {
        *--p = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude);
    if (value < 0)
        *--p = '-';
    return std::string(p, end);
}

// Leading white space and a sign, then digits up to the first other character; saturates at the
// 64-bit limits.
std::int64_t ParseInt64(std::string_view text)
{
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r')))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    // The negative range reaches one further: 9223372036854775808 against 9223372036854775807.
    const std::uint64_t limit = negative ? static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) + 1
                                         : static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    std::uint64_t magnitude = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        const std::uint64_t digit = static_cast<std::uint64_t>(text[i] - '0');
        // Tested before multiplying, so the product cannot wrap. Once at the limit, further digits
        // leave it there.
        magnitude = magnitude > (limit - digit) / 10 ? limit : magnitude * 10 + digit;
    }
    return negative ? static_cast<std::int64_t>(0 - magnitude) : static_cast<std::int64_t>(magnitude);
}

}  // namespace

// Shared by the group and its queued load callbacks. Close sets the pointer to null, and a
// callback that arrives later does nothing.
struct SettingsGroup::Alive {
    SettingsGroup* group;
};

std::size_t SettingsGroup::NameHash::operator()(std::string_view name) const
{
    // Names hash up to their first zero byte, as they always have.
    const std::size_t zero = name.find('\0');
    return hash::Fnv1Hash32(name.substr(0, zero));
}

SettingsGroup::SettingsGroup(std::string_view suffix, std::string_view subFolder, std::int32_t scope,
                             std::string_view category, bool useSuffix)
    : m_scope(scope), m_category(category)
{
    Start(suffix, subFolder, useSuffix);
}

// Works on the user scope. The listener runs once, when the load ends; if the store refuses the
// name, that happens inside this constructor.
SettingsGroup::SettingsGroup(std::string_view suffix, std::string_view subFolder, std::string_view category,
                             Listener listener, bool useSuffix)
    : m_scope(1), m_category(category), m_listener(std::move(listener))
{
    Start(suffix, subFolder, useSuffix);
}

SettingsGroup::~SettingsGroup() { Close(); }

void SettingsGroup::Start(std::string_view suffix, std::string_view subFolder, bool useSuffix)
{
    m_clock = content::services::GetMilliseconds;
    m_alive = MakeShared<Alive>(Alive{this});

    // Scope 1 is the user store, other values the cache store. With suffix "abc" the user store is
    // named "Settings-abc".
    std::string name = m_scope == 1 ? "Settings" : "GlobalSettings";
    if (useSuffix) {
        name += '-';
        name += suffix;
    }
    m_store = SqlKeyValueStore::Open(name, m_scope == 1 ? StoreScope::User : StoreScope::Cache, subFolder,
                                     StoreLayout::Category);
    if (!m_store) {
        // A name the store refuses: nothing can be loaded, the group works on its own values.
        OnLoadFinished();
        return;
    }
    shared_ptr<Alive> alive = m_alive;
    // Reads every row of the category. The end marker and a failure both finish the load, so a
    // category that does not exist yet counts as loaded and empty.
    m_store->QueueGet(
        m_category + "\\*",
        [alive](const std::string& key, std::span<const std::uint8_t> value) {
            if (SettingsGroup* group = alive->group) {
                if (key == SqlKeyValueStore::kEndOfRows)
                    group->OnLoadFinished();
                else
                    group->OnLoadRow(key, value);
            }
        },
        [alive](const std::string&, std::int32_t, const std::string&) {
            if (SettingsGroup* group = alive->group)
                group->OnLoadFinished();
        });
}

void SettingsGroup::SetClock(MillisecondClock clock) { m_clock = std::move(clock); }

void SettingsGroup::OnLoadRow(const std::string& key, std::span<const std::uint8_t> value)
{
    // A value already in the map was set here after WaitLoaded gave up; it is newer than the
    // stored one and is already queued for writing.
    m_values.try_emplace(key, reinterpret_cast<const char*>(value.data()), value.size());
}

void SettingsGroup::OnLoadFinished()
{
    m_loaded = true;
    // m_loaded may already be true from a timeout, so a second flag makes sure that the listener
    // hears of the real end once, however late.
    if (m_loadArrived)
        return;
    m_loadArrived = true;
    if (m_listener)
        m_listener(*this);
}

// Pumps every open store, so callbacks that belong to other stores can run inside a getter or
// setter of this group.
void SettingsGroup::WaitLoaded()
{
    if (m_loaded)
        return;
    const std::uint64_t start = m_clock();
    while (!m_loaded && m_clock() - start < kLoadTimeoutMs)
        SqlKeyValueStore::PumpCompletions();
    // After a timeout the group stops waiting for good; rows that arrive later still fill in names
    // not set meanwhile.
    m_loaded = true;
}

const std::string* SettingsGroup::Find(std::string_view name) const
{
    auto found = m_values.find(name);
    return found == m_values.end() ? nullptr : &found->second;
}

bool SettingsGroup::SetInt(std::string_view name, std::int64_t value)
{
    const std::string text = FormatInt64(value);
    return SetString(name, text.data(), text.size());
}

bool SettingsGroup::SetString(std::string_view name, const char* bytes, std::size_t length)
{
    WaitLoaded();
    const std::string_view value(bytes ? bytes : "", bytes ? length : 0);
    // An unchanged value causes no write. This comparison needs the loaded values, hence the wait
    // above.
    if (const std::string* current = Find(name); current && *current == value)
        return true;
    m_values.insert_or_assign(std::string(name), std::string(value));
    // Without a store the value lives in memory alone, and the call still succeeds.
    if (m_store) {
        SqlKeyValueStore::Operation put;
        put.type = SqlKeyValueStore::OperationType::Put;
        put.key = m_category + "\\" + std::string(name);
        put.value.assign(value.begin(), value.end());
        m_store->QueueOperation(std::move(put));
    }
    return true;
}

// Leaves out untouched when the name is missing. Text without leading digits reads as 0 and still
// returns true.
bool SettingsGroup::GetInt(std::int64_t& out, std::string_view name)
{
    WaitLoaded();
    const std::string* value = Find(name);
    if (!value)
        return false;
    out = ParseInt64(*value);
    return true;
}

std::size_t SettingsGroup::GetStringLength(std::string_view name)
{
    WaitLoaded();
    const std::string* value = Find(name);
    return value ? value->size() : 0;
}

// On entry length is the buffer's capacity, on return the value's size without the closing zero,
// even when the buffer is null or too small. For "abc" a capacity of 3 fails with length 3; a
// capacity of 4 succeeds.
bool SettingsGroup::GetString(char* buffer, std::size_t& length, std::string_view name)
{
    WaitLoaded();
    const std::string* value = Find(name);
    if (!value) {
        length = 0;
        return false;
    }
    const std::size_t capacity = length;
    length = value->size();
    if (!buffer || length >= capacity)
        return false;
    std::memcpy(buffer, value->data(), length);
    buffer[length] = '\0';
    return true;
}

void SettingsGroup::Close()
{
    // The token is cut first, so no callback still queued in a shared store can reach the group. A
    // second Close, as from the destructor, finds it null.
    if (m_alive) {
        m_alive->group = nullptr;
        m_alive = nullptr;
    }
    m_store = nullptr;
    m_listener = nullptr;
    m_values.clear();
    // Nothing can arrive any more; a closed group must not wait for it.
    m_loaded = true;
}

}  // namespace kor
