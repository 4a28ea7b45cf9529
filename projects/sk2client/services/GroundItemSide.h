#pragma once

#include "game/forgeline5/entities/GroundItems.h"

namespace kor {

class ShellHost;

// What the client's ground item piles reach: item definitions from part DefinitionManager (value,
// stack mode, scatter flag). Models and the world's ground are not in the program yet, so no model
// is built and the ground is never ready: piles hold their items but are not placed or drawn.
// Main thread.
class ClientGroundItemEnvironment final : public game::GroundItemEnvironment {
public:
    explicit ClientGroundItemEnvironment(ShellHost& host) : m_host(host) {}

    game::GroundItemInfo GetItem(std::int32_t itemId) override;
    void BuildModel(std::int32_t, std::uint32_t, shared_ptr<game::GroundItemModel>&) override {}
    shared_ptr<game::GroundItemModel> Instantiate(const game::GroundItemModel&) override { return {}; }
    bool IsGroundReady(std::int32_t, std::int32_t) override { return false; }
    float GetGroundHeightAt(const game::Entity&, std::int32_t, std::int32_t, std::int32_t) override { return -1.0f; }
    std::int32_t GetEffectiveLevel(const game::Entity& entity, std::int32_t, std::int32_t) override
    {
        return entity.GetLevel();
    }
    std::int32_t GetRoofLevelBelow(std::int32_t, std::int32_t, std::int32_t) override { return 4; }
    bool OrientToGround(std::int32_t, const math::AABB&, math::Matrix4&) override { return false; }
    void CopySquareLighting(float, float, game::GroundItemModel&) override {}
    void AddModelToPrepare(const shared_ptr<game::GroundItemModel>&) override {}

private:
    ShellHost& m_host;
};

// The client's ground item map with its environment; the region of 104 tiles a side around the
// origin until the region messages set it.
struct ClientGroundItems {
    explicit ClientGroundItems(ShellHost& host) : environment(host) {}
    ClientGroundItemEnvironment environment;
    game::ClientGroundItemMap map{0, 0, 104};
};

}  // namespace kor
