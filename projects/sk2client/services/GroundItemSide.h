#pragma once

#include "content/assets/ModelBuildTask.h"
#include "game/forgeline5/entities/GroundItems.h"
#include "game/forgeline5/world/SquareLightingTransition.h"

#include <cstdint>
#include <map>
#include <set>
#include <utility>
#include <vector>

namespace kor::game {
class World;
}

namespace kor {

class ShellHost;

// A ground item's model in the program: the built item model (shared by every pile that shows the
// item's variant) or a pile's own copy of it over the same geometry, with the highlight and the
// square's ambient light it was last given. Main thread.
class ClientGroundItemModel final : public game::GroundItemModel {
public:
    // submitted, when given, counts the model's submissions to a view.
    explicit ClientGroundItemModel(shared_ptr<graphics::AssetModel> model, std::uint64_t* submitted = nullptr)
        : m_model(std::move(model)), m_submitted(submitted)
    {
    }

    // The model's own box; empty while it has none.
    math::AABB GetLocalBounds() const override;
    void Submit(const math::Matrix4& world, graphics::BucketTable* tables, graphics::Renderer& renderer,
                const graphics::RenderList& list, graphics::EffectRegistry& registry) override;
    void SetHighlight(float intensity, float flag, const math::Vector4& colour) override;
    math::Vector4 GetHighlightColour() const override { return m_highlightColour; }

    const shared_ptr<graphics::AssetModel>& GetModel() const { return m_model; }
    // The frame's preparation for drawing: the drawn model takes the square's light the copy was
    // last given (nothing before the first).
    void PrepareForDraw();
    // The ambient light of the square the copy stands in (seven rows of four floats), and whether
    // one was given.
    game::SquareIrradiance lighting;
    bool lit = false;

private:
    shared_ptr<graphics::AssetModel> m_model;
    std::uint64_t* m_submitted = nullptr;
    float m_highlightIntensity = 0.0f;
    float m_highlightFlag = 0.0f;
    math::Vector4 m_highlightColour{};
};

// What the client's ground item piles reach: item definitions from part DefinitionManager (value,
// stack mode, scatter flag), item models built through the interface's model sources (one build per
// item and quantity, shared), and the ground, roofs and square lighting of the world holder's
// current world. Main thread.
class ClientGroundItemEnvironment final : public game::GroundItemEnvironment {
public:
    explicit ClientGroundItemEnvironment(ShellHost& host) : m_host(host) {}

    game::GroundItemInfo GetItem(std::int32_t itemId) override;
    // One build step of the item's stack variant; model takes the built model once there is one.
    // A build that fails or yields nothing is not asked again.
    void BuildModel(std::int32_t itemId, std::uint32_t quantity, shared_ptr<game::GroundItemModel>& model) override;
    shared_ptr<game::GroundItemModel> Instantiate(const game::GroundItemModel& built) override;
    // The square holding the point is loaded and its terrain is at its target load state.
    bool IsGroundReady(std::int32_t fineX, std::int32_t fineZ) override;
    float GetGroundHeightAt(const game::Entity& entity, std::int32_t dx, std::int32_t dz, std::int32_t kind) override;
    std::int32_t GetEffectiveLevel(const game::Entity& entity, std::int32_t fineX, std::int32_t fineZ) override;
    std::int32_t GetRoofLevelBelow(std::int32_t level, std::int32_t tileX, std::int32_t tileZ) override;
    // The world's ground under the model's footprint (its box in x and z) turns the matrix's axes.
    bool OrientToGround(std::int32_t level, const math::AABB& bounds, math::Matrix4& matrix) override;
    // The square's lighting sample at the host's clock (the blend while it changes).
    void CopySquareLighting(float x, float z, game::GroundItemModel& model) override;
    // The model goes on the list the game view prepares for drawing (held weakly), which every
    // scene tick starts empty.
    void AddModelToPrepare(const shared_ptr<game::GroundItemModel>& model) override;
    void StartTick() { m_toPrepare.clear(); }
    // The game view's frame: every listed model that still lives is prepared for drawing; the
    // number prepared.
    std::size_t PrepareListedModels();
    std::size_t GetListedModelCount() const { return m_toPrepare.size(); }
    // The world holder's highlight context and the scene's last tick and seconds.
    const game::HighlightContext* GetHighlightContext() override;
    float GetFrameSeconds() override;
    std::uint32_t GetTick() override;

    // Models handed to the frame's prepare list since the start.
    std::uint64_t GetPreparedModels() const { return m_preparedModels; }
    // Pile copies submitted to a view since the start.
    std::uint64_t GetSubmittedCopies() const { return m_submittedCopies; }

private:
    game::World* CurrentWorld();

    struct Build {
        util::AsyncModel slot;
        shared_ptr<game::GroundItemModel> built;
        bool done = false;
    };

    ShellHost& m_host;
    std::map<std::pair<std::int32_t, std::uint32_t>, Build> m_builds;
    std::vector<weak_ptr<game::GroundItemModel>> m_toPrepare;
    bool m_loggedPrepared = false;
    std::uint64_t m_preparedModels = 0;
    std::uint64_t m_submittedCopies = 0;
};

// The client's ground item map with its environment; the region of 104 tiles a side around the
// origin until the region messages set it.
struct ClientGroundItems {
    explicit ClientGroundItems(ShellHost& host) : environment(host) {}
    ClientGroundItemEnvironment environment;
    game::ClientGroundItemMap map{0, 0, 104};

    // The scene tick: the list of models to prepare starts empty, the map refreshes the piles of
    // its area (sorting, models), then each of them places its drawn models on the ground and lists
    // them. Logs each pile once when it is first placed, and the
    // first copy a view drew.
    void Tick();

private:
    std::set<game::TileKey> m_loggedPlaced;
    bool m_loggedDrawn = false;
};

}  // namespace kor

// Each pile's drawn copy of a model: the copies' shared blocks come from a pool.
KOR_OBJECT_POOL_TRAITS(kor::ClientGroundItemModel, 64, true);
