/*
 * Turns a fixed table of archive rows into descriptors and publishes them in a global array, so
 * that code holding nothing but an archive id can find its descriptor. RegisterArchives empties
 * the array, walks the table, drops the rows the filter turns down, settles the priorities that
 * depend on settings and hands the rest to Register. The returned object owns the descriptors; its
 * registry and the global array hold bare pointers to them. That object therefore has to outlive
 * their use, and its destructor withdraws its own entries.
 */
#include "game/forgeline5/config/ArchiveRegistration.h"

#include "heap/Assert.h"

#include <array>

namespace kor::config {

namespace {

// Indexed by archive id and not owning; null means that no live descriptor is published under that
// id.
std::array<ArchiveDescriptor*, kArchiveGlobalCount> g_archiveGlobals{};

// The registered archives in registration order. Priority 0xFF: taken from the settings flags.
struct ArchiveRow {
    std::uint8_t id;
    std::uint8_t priority;
    std::int32_t limit;
    bool translated;
    std::uint8_t variant;
    bool gated;
    std::uint8_t storageClass;
};

constexpr std::uint8_t kFromSettings = 0xFF;

constexpr ArchiveRow kArchiveRows[] = {
    {1, 0, 99, false, 0, false, 1},  {2, 0, 16, true, 0, false, 1},   {3, 0, 11, true, 0, false, 1},
    {5, 0, 99, false, 0, false, 1},  {8, 2, 15, false, 0, false, 2},  {10, 0, 99, false, 0, false, 1},
    {12, 0, 10, true, 0, false, 1},  {13, 0, 13, false, 0, false, 1}, {14, 3, 99, false, 0, false, 1},
    {16, 0, 99, true, 0, false, 1},  {17, 0, 99, true, 0, false, 1},  {18, 0, 99, true, 0, false, 1},
    {19, 0, 99, true, 0, false, 1},  {20, 0, 99, true, 0, false, 1},  {21, 0, 99, true, 0, false, 1},
    {22, 0, 99, true, 0, false, 1},  {23, 2, 99, true, 0, false, 1},  {24, 0, 99, true, 0, false, 1},
    {26, 0, 99, false, 0, false, 1}, {27, 0, 99, false, 0, false, 1}, {28, 0, 14, false, 0, false, 1},
    {29, 0, 99, false, 0, false, 1}, {40, 3, 99, false, 0, true, 1},  {41, 1, 99, true, 0, false, 1},
    {42, 0, 99, true, 0, false, 1},  {47, 1, 99, false, 0, false, 2}, {48, 1, 99, false, 0, false, 1},
    {49, 0, 99, true, 0, false, 1},  {52, kFromSettings, 99, false, 2, false, 1},
    {54, 2, 99, false, 3, false, 1}, {55, kFromSettings, 99, false, 4, false, 1},
    {56, 1, 99, false, 0, false, 1}, {57, 0, 99, true, 0, false, 1},  {58, 0, 13, false, 0, false, 1},
    {59, 0, 99, false, 0, false, 1}, {60, 1, 99, false, 0, false, 1}, {61, 2, 99, false, 0, false, 1},
    {62, 1, 99, false, 0, false, 1}, {65, 0, 99, true, 0, false, 1},  {66, 2, 99, false, 0, false, 1},
};
// Adding or removing a row needs the same change to kRegisteredArchiveCount, or the build stops
// here.
static_assert(std::size(kArchiveRows) == kRegisteredArchiveCount);

}  // namespace

RegisteredArchives::~RegisteredArchives()
{
    for (const auto& descriptor : m_descriptors) {
        // If a second set has been registered since, the slot already points at the newer
        // descriptor and has to stay. Clearing by id alone would unpublish the newer set when the
        // older one dies.
        if (g_archiveGlobals[descriptor->id] == descriptor.get())
            g_archiveGlobals[descriptor->id] = nullptr;
    }
}

ArchiveDescriptor& RegisteredArchives::Register(std::uint32_t id, std::uint8_t priority, std::int32_t limit,
                                                bool translated, std::uint8_t variant, bool gated,
                                                std::uint8_t storageClass)
{
    KOR_ASSERT(id < kArchiveGlobalCount, "archive %u beyond the archive globals", id);
    auto descriptor = std::make_unique<ArchiveDescriptor>();
    descriptor->id = id;
    descriptor->priority = priority;
    descriptor->limit = limit;
    descriptor->wanted = true;
    descriptor->translated = translated;
    descriptor->variant = variant;
    descriptor->gated = gated;
    descriptor->opened = false;
    descriptor->storageClass = storageClass;
    descriptor->prioritySet = true;
    // Taken before the move, which leaves the local pointer null. The descriptor itself stays put
    // on the heap when the vector grows, so this reference and the pointers stored below stay
    // valid.
    ArchiveDescriptor& made = *descriptor;
    m_descriptors.push_back(std::move(descriptor));
    // Ids have gaps, and the skipped ones become null entries: registering 5 after 3 grows the
    // table from 4 to 6 entries and leaves index 4 null.
    if (m_registry.byId.size() < id + 1)
        m_registry.byId.resize(id + 1, nullptr);
    m_registry.byId[id] = &made;
    if (id > m_registry.highestId)
        m_registry.highestId = id;
    g_archiveGlobals[id] = &made;
    return made;
}

std::unique_ptr<RegisteredArchives> RegisterArchives(std::optional<std::span<const std::uint8_t>> filter,
                                                     const ArchivePriorityFlags* settings)
{
    auto archives = std::make_unique<RegisteredArchives>();
    g_archiveGlobals.fill(nullptr);
    for (const ArchiveRow& row : kArchiveRows) {
        // The filter is indexed by archive id, and a non-zero byte keeps the row. Ids past its end
        // are dropped, so a filter of 4 bytes can admit no more than archives 1, 2 and 3.
        if (filter && (row.id >= filter->size() || (*filter)[row.id] == 0))
            continue;
        std::uint8_t priority = row.priority;
        if (priority == kFromSettings) {
            // Rows 52 and 55 are the ones that carry the marker, so the second branch means 55.
            // Without settings both get priority 3.
            const bool raised = settings && (row.id == 52 ? settings->archive52 : settings->archive55);
            priority = raised ? 2 : 3;
        }
        archives->Register(row.id, priority, row.limit, row.translated, row.variant, row.gated, row.storageClass);
    }
    return archives;
}

ArchiveDescriptor* GetArchiveGlobal(std::uint32_t id)
{
    return id < kArchiveGlobalCount ? g_archiveGlobals[id] : nullptr;
}

}  // namespace kor::config
