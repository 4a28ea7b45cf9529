#pragma once

#include "core/SharedPtr.h"
#include "game/forgeline5/entities/Entity.h"
#include "game/forgeline5/entities/WorldServices.h"
#include "game/forgeline5/world/scene/SceneNode.h"

#include <cstdint>
#include <map>
#include <utility>
#include <vector>

// Test stand-ins for the world side entities reach and for entities standing somewhere.
namespace kor::game::testing {

// The scene root (made at once) of a test world, without fog, fades or load weights.
struct SceneRootWorld : WorldServices {
    SceneRootWorld() { root.Reset(); }
    graphics::SceneRoot root;
    math::Vector4 fog;
    graphics::SceneRoot& GetSceneRoot() override { return root; }
    graphics::SceneNode* GetRootNode() override { return root.GetRoot(); }
    const math::Vector4& GetFogColour() const override { return fog; }
    float GetViewFadeFactor() const override { return 1.0f; }
    float GetLoadWeight(std::int8_t) const override { return 0.0f; }
    bool HasFocusSquare() const override { return false; }
    void ShiftParticleSystems(const void* owner, const math::Vector3& offset) override
    {
        particleShifts.push_back({owner, offset});
    }
    void RetireParticleSystems(const void* owner) override { retiredParticleOwners.push_back(owner); }
    std::vector<std::pair<const void*, math::Vector3>> particleShifts;
    std::vector<const void*> retiredParticleOwners;
};

// A world that is only its scene root.
struct RootedWorld final : SceneRootWorld {
    static shared_ptr<WorldServices> Make() { return shared_ptr<WorldServices>(new RootedWorld()); }
};

// An entity of a kind with its own node (owned, under no parent) at a fine point.
struct StandingEntity {
    StandingEntity(EntityKind kind, float x, float z, math::Quaternion rotation = {})
        : entity(graphics::SceneNode::Create(0), {}, static_cast<std::int8_t>(kind), 0)
    {
        entity.GetNode()->SetOwner(&entity);
        entity.SetPosition({x, 0.0f, z});
        entity.GetNode()->localRotation = rotation;
    }
    Entity entity;
};

// An environment whose NPC list and player slots are maps set by the test; player lookups are
// recorded. Base derives from EntityLookup.
template <class Base>
struct WithEntityMaps : Base {
    std::map<std::uint16_t, Entity*> npcs;
    std::map<std::uint16_t, Entity*> players;
    std::vector<std::uint16_t> playerLookups;

    Entity* FindNpc(std::uint16_t index) override
    {
        auto it = npcs.find(index);
        return it == npcs.end() ? nullptr : it->second;
    }
    Entity* FindPlayer(std::uint16_t slot) override
    {
        playerLookups.push_back(slot);
        auto it = players.find(slot);
        return it == players.end() ? nullptr : it->second;
    }
};

}  // namespace kor::game::testing
