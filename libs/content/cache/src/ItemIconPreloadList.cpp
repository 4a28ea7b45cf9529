/*
 * Remembers a bounded list of packed icon keys between runs, ordered from the longest untouched to
 * the latest. Load opens the store and queues a get whose answer fills the list later; Touch then
 * moves or adds keys, and Update writes the list back at intervals. The destructor cuts off a late
 * answer and queues a last save. m_order holds the sequence and m_positions maps each key to its
 * node, so the two must change together.
 */
#include "content/cache/ItemIconPreloadList.h"

#include "core/io/ByteReader.h"
#include "core/io/ByteWriter.h"

namespace kor {
namespace {
constexpr std::uint8_t kMagic0 = 4;
constexpr std::uint8_t kMagic1 = 2;
}  // namespace

// Shared with the pending get callback, which may outlive the list. The destructor clears the
// pointer, and the callback then drops the answer.
struct ItemIconPreloadList::Alive {
    ItemIconPreloadList* list;
};

// Bits 0-16 hold the item id, 18-19 the style, 20 and 21 the flags, 22-45 the icon value; bit 17
// stays 0. Item 5, style 2, flagA set and icon value 1 give 5 + 524288 + 1048576 + 4194304 =
// 5767173. Higher bits of a field are cut off.
std::uint64_t ItemIconKey::Pack() const
{
    return (static_cast<std::uint64_t>(itemId) & 0x1FFFF) | (static_cast<std::uint64_t>(style & 3) << 18) |
           (static_cast<std::uint64_t>(flagA) << 20) | (static_cast<std::uint64_t>(flagB) << 21) |
           ((static_cast<std::uint64_t>(iconValue) & 0xFFFFFF) << 22);
}

ItemIconKey ItemIconKey::Unpack(std::uint64_t key)
{
    ItemIconKey fields;
    fields.itemId = static_cast<std::uint32_t>(key & 0x1FFFF);
    fields.style = static_cast<std::uint32_t>((key >> 18) & 3);
    fields.flagA = ((key >> 20) & 1) != 0;
    fields.flagB = ((key >> 21) & 1) != 0;
    fields.iconValue = static_cast<std::uint32_t>((key >> 22) & 0xFFFFFF);
    return fields;
}

ItemIconPreloadList::ItemIconPreloadList(IconPreloadCounts* counts) : m_counts(counts) {}

ItemIconPreloadList::~ItemIconPreloadList()
{
    if (m_alive)
        m_alive->list = nullptr;
    if (m_store)
        Save();
}

bool ItemIconPreloadList::Load(std::string_view subFolder)
{
    m_store = SqlKeyValueStore::Open(kStoreName, StoreScope::Cache, subFolder, StoreLayout::Blob);
    if (!m_store)
        return false;
    if (!m_alive)
        m_alive = MakeShared<Alive>(Alive{this});
    shared_ptr<Alive> alive = m_alive;
    m_store->QueueGet(kKey, [alive](const std::string&, std::span<const std::uint8_t> value) {
        if (alive->list)
            alive->list->Decode(value);
    });
    return true;
}

// Works as an on/off mark: a count at 1 is not raised again by repeated touches, and one at 0 is
// not lowered.
void ItemIconPreloadList::AdjustCount(std::uint64_t key, int delta)
{
    std::int32_t* count = m_counts ? m_counts->GetPreloadCount(key) : nullptr;
    if (!count)
        return;
    if (delta < 0 && *count > 0)
        --*count;
    else if (delta > 0 && *count <= 0)
        ++*count;
}

void ItemIconPreloadList::Append(std::uint64_t key)
{
    m_order.push_back(key);
    m_positions[key] = std::prev(m_order.end());
}

void ItemIconPreloadList::Touch(std::uint64_t key)
{
    if (!m_preloadDone)
        return;
    if (auto found = m_positions.find(key); found != m_positions.end()) {
        // Splicing moves the node itself, so the iterator in m_positions stays valid. A change of
        // order alone does not set m_changed.
        m_order.splice(m_order.end(), m_order, found->second);
    } else {
        // At capacity the front key, untouched for the longest time, makes room and gives up its
        // count.
        if (m_order.size() >= kCapacity) {
            const std::uint64_t dropped = m_order.front();
            m_positions.erase(dropped);
            m_order.pop_front();
            AdjustCount(dropped, -1);
        }
        Append(key);
        m_changed = true;
    }
    AdjustCount(key, +1);
}

void ItemIconPreloadList::Remove(std::uint64_t key)
{
    const auto found = m_positions.find(key);
    if (found == m_positions.end())
        return;
    m_order.erase(found->second);
    m_positions.erase(found);
}

void ItemIconPreloadList::Update(std::uint64_t nowMs)
{
    if (!m_preloadDone || !m_changed)
        return;
    // The first save goes out at once. While a later one waits for the interval, m_changed stays
    // set, so the change is written by a later call.
    if (m_hasSaved && nowMs - m_lastSaveMs < kSaveIntervalMs)
        return;
    m_hasSaved = true;
    m_lastSaveMs = nowMs;
    m_changed = false;
    Save();
}

void ItemIconPreloadList::Save()
{
    if (!m_store)
        return;
    const std::vector<std::uint8_t> value = Encode();
    m_store->QueuePut(kKey, value);
}

// Adds to what the list already holds and skips keys it knows, up to kCapacity. A value with other
// leading bytes or a cut-off header changes nothing.
bool ItemIconPreloadList::Decode(std::span<const std::uint8_t> value)
{
    io::ByteReader reader(value);
    if (reader.ReadUInt8() != kMagic0 || reader.ReadUInt8() != kMagic1)
        return false;
    const std::uint16_t count = reader.ReadUInt16();
    if (reader.HasFailed())
        return false;
    // A count larger than the bytes that follow stops at the last whole key.
    for (std::uint32_t i = 0; i < count && m_order.size() < kCapacity && reader.Remaining() >= 8; ++i) {
        const std::uint64_t key = reader.ReadUInt64LE();
        if (!m_positions.count(key))
            Append(key);
    }
    return true;
}

std::vector<std::uint8_t> ItemIconPreloadList::Encode() const
{
    // Four header bytes and eight per key: two keys take 20 bytes.
    io::ByteWriter writer = io::ByteWriter::Growable(4 + 8 * m_order.size());
    writer.WriteUInt8(kMagic0);
    writer.WriteUInt8(kMagic1);
    writer.WriteUInt16(static_cast<std::uint16_t>(m_order.size()));
    for (std::uint64_t key : m_order)
        writer.WriteUInt64LE(key);
    const std::span<const std::uint8_t> written = writer.Written();
    return {written.begin(), written.end()};
}

}  // namespace kor
