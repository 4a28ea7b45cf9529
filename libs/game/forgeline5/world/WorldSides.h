#pragma once

#include "content/kx5/LoadResult.h"
#include "core/SharedPtr.h"

#include <cstddef>
#include <cstdint>

namespace kor::config {
struct SquareZoneRecord;
class DefinitionManager;
}

namespace kor::game {

// The zone records of squares (the definition manager's square list): Ready with out holding the
// record, Pending while its file is on its way, Failed when there is none. Main thread.
class SquareZoneSource {
public:
    virtual ~SquareZoneSource() = default;
    virtual const LoadResult& GetSquare(shared_ptr<config::SquareZoneRecord>& out, std::uint32_t squareX,
                                        std::uint32_t squareZ) = 0;
};

// The square list of a definition manager (config type 83), asked only in its running state; Pending
// before, Failed when the manager has no such list.
class DefinitionZoneSource final : public SquareZoneSource {
public:
    explicit DefinitionZoneSource(config::DefinitionManager* manager) : m_manager(manager) {}
    const LoadResult& GetSquare(shared_ptr<config::SquareZoneRecord>& out, std::uint32_t squareX,
                                std::uint32_t squareZ) override;

private:
    config::DefinitionManager* m_manager;
};

// What the world uses of the renderer's side (its light-probe queue, draw lists, point-light
// registry, lighting environment and sky). The null form has no probes and keeps nothing. Main
// thread.
class WorldRendererSide {
public:
    virtual ~WorldRendererSide() = default;
    // The renderer's light-probe feature (settings flag 4).
    virtual bool IsLightProbeFeatureOn() const { return false; }
    virtual void QueueSquareLightProbes(std::uint8_t /*squareX*/, std::uint8_t /*squareZ*/) {}
    // Squares waiting in the light-probe queue's backlog.
    virtual std::size_t GetLightProbeBacklog() const { return 0; }
    // Resets of the frame-list reset, in its order.
    virtual void ClearDrawLists() {}
    virtual void DropSky() {}
    virtual void ClearLightProbeQueue() {}
    virtual void ClearPointLights() {}
    virtual void ReleaseLightingEnvironment() {}

    // A side that does nothing (no renderer yet).
    static WorldRendererSide& Null();
};

}  // namespace kor::game
