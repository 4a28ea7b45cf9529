#pragma once

#include "core/SharedPtr.h"
#include "game/forgeline5/script/PendingUpdateQueue.h"

#include <cstdint>

namespace kor::game {
class Entity;
}

namespace kor {

class ShellHost;

// The program's world markers (part FadingObjects) as the walk destination moves them, from the
// mini menu's destination step and from the pending-update queue's destination records: answers
// disabled and changes nothing while the part is missing. Main thread.
class ProgramWorldMarkers final : public game::WorldMarkerSide {
public:
    explicit ProgramWorldMarkers(ShellHost& host) : m_host(host) {}

    bool IsEnabled() const override;
    void FadeOutAll() override;
    // second: the record's second coordinate when it holds one (an empty one otherwise).
    bool Retarget(const Variant::Coordinate& target, const Variant& second, std::int64_t value) override;
    // With no entity: the records' destinations are tiles.
    void Create(const Variant::Coordinate& target, const Variant& second, std::int64_t value) override;
    // A walk to an entity: the marker follows it (none: a marker on the ground).
    void CreateOn(const Variant::Coordinate& at, shared_ptr<game::Entity> target, std::int64_t value);

private:
    ShellHost& m_host;
};

}  // namespace kor
