/*
 * Builds the list of world map areas from two groups of one archive and answers lookups on it by
 * position or id. Load is meant to be called repeatedly: it returns Pending while the archive
 * index or a file is on its way, then decodes the whole list in one go and sets m_loaded, after
 * which it returns Ready at once. Details and layouts are paired by their place in the two id
 * lists, and each detail file gets one slot, decoded or not. Clear resets the list so that the
 * next Load builds it again.
 */
#include "game/forgeline5/maps/WorldMapAreaList.h"

#include "content/kx5/Kx5ArchiveIndex.h"
#include "content/kx5/Kx5Client.h"
#include "core/log/Logger.h"
#include "game/forgeline5/config/ArchiveRegistration.h"

namespace kor::game {
namespace {

constexpr std::uint32_t kDetailsGroup = 0;
constexpr std::uint32_t kLayoutGroup = 1;

void LogAreaListWarning(const std::string& text)
{
    core::Logger::Get().Write("world map areas: " + text, kLogWarning);
}

// The group's file ids in list order (0 .. count - 1 for a dense group).
std::vector<std::uint32_t> AreaGroupFileIds(const Kx5ArchiveIndex& index, std::uint32_t group)
{
    std::vector<std::uint32_t> ids;
    index.GetFileIds(ids, group);
    // An empty id list does not mean an empty group: the ids are then made up from the file count,
    // so a count of 3 gives 0, 1, 2.
    if (ids.empty()) {
        const std::uint32_t count = index.GetFileCount(group);
        ids.reserve(count);
        for (std::uint32_t i = 0; i < count; ++i)
            ids.push_back(i);
    }
    return ids;
}

// Asks for every file of the group; Pending while any is on its way. A Failed file does not hold
// the load up: it is reported when the areas are decoded.
bool RequestAreaGroup(Kx5Client& content, const config::ArchiveDescriptor& archive, std::uint32_t group,
                      const std::vector<std::uint32_t>& ids)
{
    bool pending = false;
    for (const std::uint32_t file : ids) {
        // There is no early return on the first pending file, so one call asks for the whole group
        // instead of one file per call.
        if (content.RequestFile(archive, group, file, 1, 1).IsPending())
            pending = true;
    }
    return !pending;
}

}  // namespace

const LoadResult& WorldMapAreaList::Load()
{
    if (m_loaded)
        return LoadResult::Ready();
    const config::ArchiveDescriptor* archive = config::GetArchiveGlobal(kWorldMapAreaArchive);
    // Having no content source or archive descriptor counts as loaded with no areas, so callers
    // are not left waiting and later calls return at the top.
    if (!m_content || !archive) {
        m_loaded = true;
        return LoadResult::Ready();
    }
    const Kx5ArchiveIndex* index = nullptr;
    const LoadResult& table = GetWorldMapArchiveIndex(*m_content, *archive, index);
    if (table.IsPending())
        return table;
    if (!table.IsReady() || !index) {
        LogAreaListWarning("the area archive is missing; the world map has no areas");
        m_loaded = true;
        return LoadResult::Ready();
    }
    const std::vector<std::uint32_t> detailIds = AreaGroupFileIds(*index, kDetailsGroup);
    const std::vector<std::uint32_t> layoutIds = AreaGroupFileIds(*index, kLayoutGroup);
    // The second request is evaluated only once the first group has nothing pending, so the
    // layouts are asked for after the details have settled.
    if (!RequestAreaGroup(*m_content, *archive, kDetailsGroup, detailIds) ||
        !RequestAreaGroup(*m_content, *archive, kLayoutGroup, layoutIds))
        return LoadResult::Pending();

    // Every file first, so that a file dropped from the held groups meanwhile keeps the list empty
    // until it is back.
    std::vector<Kx5BufferRef> details(detailIds.size());
    std::vector<Kx5BufferRef> layouts(detailIds.size());
    bool pending = false;
    for (std::size_t i = 0; i < detailIds.size(); ++i) {
        if (m_content->GetGroup(details[i], *archive, kDetailsGroup, detailIds[i], 1, 1, false, false).IsPending())
            pending = true;
        // With fewer layouts than details, the extra entries in layouts stay null and those areas
        // are counted as absent below.
        if (i < layoutIds.size() &&
            m_content->GetGroup(layouts[i], *archive, kLayoutGroup, layoutIds[i], 1, 1, false, false).IsPending())
            pending = true;
    }
    if (pending)
        return LoadResult::Pending();

    m_areas.clear();
    m_areas.reserve(detailIds.size());
    std::size_t absent = 0;
    for (std::size_t i = 0; i < detailIds.size(); ++i) {
        auto area = std::make_unique<WorldMapArea>();
        const std::int32_t id = static_cast<std::int32_t>(detailIds[i]);
        if (details[i] && layouts[i]) {
            io::ByteReader detailReader(details[i]->Data(), details[i]->Size());
            io::ByteReader layoutReader(layouts[i]->Data(), layouts[i]->Size());
            if (!area->Decode(m_content, id, detailReader, layoutReader)) {
                LogAreaListWarning("area " + std::to_string(id) + " does not decode; left out");
                ++absent;
            }
        } else {
            ++absent;
        }
        // The slot is kept even for an absent area, so positions in m_areas match those in
        // detailIds.
        m_areas.push_back(std::move(area));
    }
    if (absent)
        LogAreaListWarning(std::to_string(absent) + " of " + std::to_string(detailIds.size()) +
                           " areas absent (file failed or no layout partner)");
    m_loaded = true;
    return LoadResult::Ready();
}

const WorldMapArea* WorldMapAreaList::FindAt(std::int32_t x, std::int32_t y) const
{
    // Where visible areas overlap, the first in list order wins.
    for (const auto& area : m_areas) {
        if (area->IsVisible() && area->ContainsSource(x, y))
            return area.get();
    }
    return nullptr;
}

const WorldMapArea* WorldMapAreaList::FindById(std::int32_t id) const
{
    if (id < 0)
        return nullptr;  // blank slots of absent areas
    for (const auto& area : m_areas) {
        if (area->GetId() == id)
            return area.get();
    }
    return nullptr;
}

WorldMapArea* WorldMapAreaList::FindById(std::int32_t id)
{
    // The cast only removes the const added on this line, since the object is not const here.
    return const_cast<WorldMapArea*>(static_cast<const WorldMapAreaList&>(*this).FindById(id));
}

void WorldMapAreaList::Clear()
{
    // The list owns its areas, so pointers handed out by the finders dangle after this.
    m_areas.clear();
    m_loaded = false;
}

}  // namespace kor::game
