#include "sk2client/services/WorldMarkerSide.h"

#include "sk2client/services/EffectListParts.h"
#include "sk2client/services/ShellHost.h"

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

void ProgramWorldMarkers::Create(const Variant::Coordinate& target, const Variant&, std::int64_t value)
{
    CreateOn(target, {}, value);
}

void ProgramWorldMarkers::CreateOn(const Variant::Coordinate& at, shared_ptr<game::Entity> target, std::int64_t value)
{
    if (game::WorldMarkerList* markers = Markers(m_host))
        markers->Create(MarkerAt(at), std::move(target), value);
}

}  // namespace kor
