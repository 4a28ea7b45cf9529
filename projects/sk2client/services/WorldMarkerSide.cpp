/*
 * Moves the walk destination markers held by the FadingObjects part, turning script coordinates
 * into the marker list's own type on the way. Each call looks the list up again through the host,
 * so no pointer is kept between calls, and a missing part ends the call early or answers false.
 * Create is CreateOn with an empty entity, and CreateOn logs a marker that ended up with an entity
 * to follow.
 */
#include "sk2client/services/WorldMarkerSide.h"

#include "sk2client/services/EffectListParts.h"
#include "sk2client/services/ShellHost.h"

#include "core/log/Logger.h"
#include "game/forgeline5/entities/WorldMarker.h"

#include <string>

namespace kor {
namespace {

game::WorldMarkerList* Markers(ShellHost& host)
{
    auto* part = host.PartAs<WorldMarkersPart>(ClientPart::FadingObjects);
    return part ? &part->GetList() : nullptr;
}

game::MarkerCoordinate MarkerAt(const Variant::Coordinate& at)
{
    return {at.level, static_cast<std::int32_t>(at.x), static_cast<std::int32_t>(at.y),
            static_cast<std::int32_t>(at.z)};
}

// "npc 20", "player 3", or the kind of anything else.
std::string DescribeTarget(const game::Entity& entity)
{
    const game::EntityRef ref = entity.GetEntityRef();
    switch (static_cast<game::EntityKind>(entity.GetKind())) {
    case game::EntityKind::Npc:
        return "npc " + std::to_string(ref.index);
    case game::EntityKind::Player:
        return "player " + std::to_string(ref.index);
    default:
        return "an entity of kind " + std::to_string(entity.GetKind());
    }
}

// A value of another type becomes a default coordinate, so its coordinate member is read only when
// the type says it is there.
game::MarkerCoordinate MarkerAt(const Variant& value)
{
    return value.GetType() == Variant::Type::Coordinate ? MarkerAt(value.GetCoordinate()) : game::MarkerCoordinate{};
}

}  // namespace

bool ProgramWorldMarkers::IsEnabled() const
{
    const game::WorldMarkerList* markers = Markers(m_host);
    return markers && markers->IsEnabled();
}

void ProgramWorldMarkers::FadeOutAll()
{
    if (game::WorldMarkerList* markers = Markers(m_host))
        markers->FadeOutAll();
}

bool ProgramWorldMarkers::Retarget(const Variant::Coordinate& target, const Variant& second, std::int64_t value)
{
    game::WorldMarkerList* markers = Markers(m_host);
    return markers && markers->MoveTo(MarkerAt(target), MarkerAt(second), value);
}

// The second coordinate is unused here; only Retarget passes it on.
void ProgramWorldMarkers::Create(const Variant::Coordinate& target, const Variant&, std::int64_t value)
{
    CreateOn(target, {}, value);
}

void ProgramWorldMarkers::CreateOn(const Variant::Coordinate& at, shared_ptr<game::Entity> target, std::int64_t value)
{
    game::WorldMarkerList* markers = Markers(m_host);
    if (!markers)
        return;
    // The entity is moved into the list, so the log below asks the new marker for its target
    // instead of the emptied argument.
    const game::WorldMarker* made = markers->Create(MarkerAt(at), std::move(target), value);
    if (made && made->GetTarget())
        core::Logger::Get().Write("world markers: a walk marker follows " + DescribeTarget(*made->GetTarget()),
                                  kLogInfo);
}

}  // namespace kor
