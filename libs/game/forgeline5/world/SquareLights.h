#pragma once

#include "content/kx5/LoadResult.h"
#include "core/SharedPtr.h"
#include "core/math/AABB.h"
#include "graphics/lighting/PointLight.h"
#include "graphics/lighting/PointLightGrid.h"
#include "game/forgeline5/world/SceneryLights.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

namespace kor {
class Kx5Client;
}

namespace kor::game {
class MapSquare;
class SquareChunkTable;
}

namespace kor::graphics {

// Reads the lights of one square (file 7 of its group in the map archive), or for a square built
// from chunks those of its source squares, turned and moved with their chunks, and lifts them onto
// the ground. One attempt a tick until Load answers true. Main thread.
class SquareLightLoader {
public:
    // Ground height at a fine point of the world on a level, with its status: Pending while the
    // ground is still loading, Failed when it will not be known.
    using GroundQuery = std::function<const LoadResult&(std::int32_t& height, std::int32_t level, std::int32_t fineX,
                                                        std::int32_t fineZ)>;

    SquareLightLoader(std::int32_t squareX, std::int32_t squareZ, shared_ptr<game::SquareChunkTable> table);

    // False while a light file or the ground under a light is still pending (ask again next tick);
    // a light whose ground failed keeps its stored height.
    bool Load(Kx5Client& content, const GroundQuery& ground);
    // Decodes the light file of square (x, z) into list: invalid and repeated records dropped.
    static const LoadResult& LoadGroup(std::vector<shared_ptr<PointLight>>& list, Kx5Client& content,
                                       std::int32_t x, std::int32_t z);
    // The lights of one light file's bytes (count byte, then records); a file that ends inside a
    // record keeps the records before it.
    static void DecodeGroup(std::vector<shared_ptr<PointLight>>& list, const std::uint8_t* data, std::size_t size,
                            std::int32_t x, std::int32_t z);

    std::vector<shared_ptr<PointLight>>& GetResult() { return m_result; }

private:
    void CopyChunks();

    std::int32_t m_squareX;
    std::int32_t m_squareZ;
    shared_ptr<game::SquareChunkTable> m_chunkTable;
    std::vector<shared_ptr<PointLight>> m_result;
    std::vector<std::vector<shared_ptr<PointLight>>> m_sources;
    std::vector<std::uint8_t> m_sourceDone;
    // Once the sources are in: the result is made, and which of its lights stand on the ground.
    bool m_resultMade = false;
    std::vector<std::uint8_t> m_lifted;
};

}  // namespace kor::graphics

namespace kor::game {

// A scenery object a light may belong to: its entity (a scenery entity or group), the instance
// key inside a group (-1 for an entity) and its box.
struct LightBindCandidate {
    weak_ptr<Entity> entity;
    std::int8_t kind = 0;
    std::int32_t instance = -1;
    math::AABB box = math::AABB::Empty();
};

// What binding a light to its object asks of the scene: the objects whose sphere test with filter
// answers touching within radius of a point (whether any), and the two ranking measures (accept or
// reject, and a distance), the second used when the first accepts none.
struct LightBindServices {
    std::function<bool(std::vector<LightBindCandidate>&, graphics::SceneNode* square, const math::Vector3& centre,
                       float radius, std::int32_t filter)>
        search;
    std::function<bool(const LightBindCandidate&, const math::Vector3& light, float& distance)> primary;
    std::function<bool(const LightBindCandidate&, const math::Vector3& light, float& distance)> fallback;
};

// The scenery of a square's node (and its children) whose sphere test with the filter touches the
// sphere: every hit record of a group (its instance key and box), a scenery entity with its node's
// box. Nodes whose box lies farther than the radius are skipped with their children. Whether any.
bool FindLightBindCandidates(std::vector<LightBindCandidate>& out, graphics::SceneNode* square,
                             const math::Vector3& centre, float radius, std::int32_t filter);

// The binding the world gives its squares' lights: the scenery search above, ranked by the
// distance from the light to the candidate's box centre.
LightBindServices SceneryLightBindServices();

// The binding a square's lights take: none until the square has loaded (its scenery is there to
// bind to), then the world's scenery binding.
const LightBindServices* LightBindingFor(const Entity& square);

// A point light of a square's light file on its own node (kind 11). The world's light map shares it
// between the squares whose lists hold it; it dies with the last of them.
class SquarePointLight final : public PointLightEntity {
public:
    SquarePointLight(graphics::SceneNode* node, shared_ptr<graphics::PointLight> definition, std::uint32_t key);

    const shared_ptr<graphics::PointLight>& GetDefinition() const { return m_definition; }
    std::uint32_t GetKey() const { return m_key; }
    // The keys (x << 16 | z) of the squares whose neighbour list holds this light.
    std::vector<std::uint32_t>& GetSquareKeys() { return m_squareKeys; }
    void AddSquareKey(std::uint32_t key);
    void RemoveSquareKey(std::uint32_t key);
    // The light's intensity x fade, times its presence factor.
    float GetIntensity() const { return GetWaveIntensity() * GetFade() * (m_factor ? m_factor() : 1.0f); }
    void SetFactor(std::function<float()> factor) { m_factor = std::move(factor); }
    std::int32_t GetTransition() const { return m_transition; }
    void SetTransition(std::int32_t transition) { m_transition = transition; }
    // Places the node at the definition's position (marked 7 only when it moved) and gives it the
    // radius box.
    void PlaceNode();
    // Binds the light to the nearest scenery object around it (searched at 512 with filter 26, then
    // 20, then at 128, 192 and 256 with filter 25): its presence becomes the light's factor (1
    // shown, 0 hidden, the last answer kept once the object is gone). Whether one was found.
    bool Bind(const LightBindServices& services);
    bool WantsBinding() const { return m_wantsBinding; }
    void SetWantsBinding(bool wants) { m_wantsBinding = wants; }
    bool IsBound() const { return m_found; }
    // From the light to the centre of its object's box.
    const math::Vector3& GetBindOffset() const { return m_bindOffset; }
    // What the light was bound to, for the log: a group's member by key, a scenery object, nothing.
    std::string GetBoundDescription() const;
    float GetFactor() const { return m_factor ? m_factor() : 1.0f; }

private:
    shared_ptr<graphics::PointLight> m_definition;
    std::uint32_t m_key;
    std::vector<std::uint32_t> m_squareKeys;
    std::function<float()> m_factor;
    std::int32_t m_transition = 0;
    bool m_wantsBinding = true;
    bool m_found = false;
    math::Vector3 m_bindOffset;
    std::int8_t m_boundKind = -1;
    std::int32_t m_boundInstance = -1;
};

// The world's map from light key to the light made for it, so that a light is made once however many
// squares refer to it.
using SquareLightMap = std::unordered_map<std::uint32_t, weak_ptr<SquarePointLight>>;

// The point lights of one loaded square: its own (from its light file), its neighbours' that reach
// into it, and their per-direction spill lists. Main thread.
class SquareLightSet {
public:
    using LightList = std::vector<shared_ptr<SquarePointLight>>;
    // The light set of square (x, z), or null when that square is not loaded.
    using NeighbourLookup = std::function<SquareLightSet*(std::int32_t x, std::int32_t z)>;

    SquareLightSet(std::int32_t squareX, std::int32_t squareZ);
    ~SquareLightSet();
    SquareLightSet(const SquareLightSet&) = delete;
    SquareLightSet& operator=(const SquareLightSet&) = delete;

    // One step of the square's load: true once its own lights are made (at once for level 4 and up or
    // above highestLevel). Neighbours whose spill lists changed are marked through lookup.
    bool Load(MapSquare& square, Kx5Client& content, SquareLightMap& lights, std::int32_t level,
              std::int32_t highestLevel, const NeighbourLookup& lookup);
    void Detach(graphics::SceneNode* squareNode);
    // Once a frame stamp: the neighbour lists when dirty, the binding of lights that still want it
    // (with services), then whether the grid must be rebuilt.
    void Update(std::int32_t stamp, const NeighbourLookup& lookup, graphics::SceneNode* squareNode = nullptr,
                const LightBindServices* services = nullptr);
    // Own, neighbour and world lights' intensities, in that order, to the upload target.
    void UploadIntensities();
    // The shadow reset: the lights of one list (0 own, 1 neighbours', 2 world) give their shadow
    // casters back to their pool; any other list is none.
    void ReleaseShadowCasters(std::int32_t list);
    // One client tick of the square's own lights (each light is one square's own); then, when the grid
    // is dirty and a grid target is set, the grid inputs of all three lists go to it and the flag clears.
    void TickLights(std::uint32_t tick, double dt, std::uint64_t nowMs, bool suppressFlicker);
    // What the grid reads of the three lists, in the grid's order (own, neighbour, world); the spans
    // point into the records.
    void GetGridInputs(std::vector<graphics::PointLightGridInput>& out) const;
    using GridTarget = std::function<void(std::span<const graphics::PointLightGridInput>, std::size_t ownCount)>;
    void SetGridTarget(GridTarget target) { m_gridTarget = std::move(target); }
    // Binds every light of the list under the square's node that still wants it (once each).
    void BindLights(graphics::SceneNode* squareNode, const LightList& lights, const LightBindServices& services);

    const LightList& GetOwnLights() const { return m_ownLights; }
    const LightList& GetNeighbourLights() const { return m_neighbourLights; }
    const LightList& GetWorldLights() const { return m_worldLights; }
    const LightList& GetSpill(std::int32_t direction) const { return m_spill[static_cast<std::size_t>(direction)]; }
    bool IsLoaded() const { return m_loaded != 0; }
    bool IsGridDirty() const { return m_gridDirty != 0; }
    void SetGridDirty(bool dirty) { m_gridDirty = dirty ? 1 : 0; }
    void SetNeighboursDirty() { m_neighboursDirty = 1; }
    // A light near the square went away: the next update takes the neighbours' lights again and
    // the grid is rebuilt.
    void Relight()
    {
        m_neighboursDirty = 1;
        m_gridDirty = 1;
    }
    void SetDetachPending() { m_detachPending = 1; }
    const std::vector<float>& GetIntensities() const { return m_intensities; }
    void SetUploadTarget(std::function<void(const std::vector<float>&)> target) { m_uploadTarget = std::move(target); }
    std::uint32_t GetSquareKey() const
    {
        return static_cast<std::uint32_t>(m_squareX) << 16 | (static_cast<std::uint32_t>(m_squareZ) & 0xFFFFu);
    }

private:
    // Fills the spill lists from the own lights' footprints; flags the directions whose list was or
    // is now not empty.
    void RebuildSpill(std::array<bool, 8>& changed);
    void RefreshNeighbours(const NeighbourLookup& lookup);
    void DropNeighbours();

    std::uint8_t m_loaded = 0;
    std::uint8_t m_gridDirty = 0;
    LightList m_ownLights;
    LightList m_neighbourLights;
    std::array<LightList, 8> m_spill;
    LightList m_worldLights;
    std::function<void(const std::vector<float>&)> m_uploadTarget;
    GridTarget m_gridTarget;
    std::vector<graphics::PointLightGridInput> m_gridInputs;
    std::int32_t m_squareX;
    std::int32_t m_squareZ;
    std::int32_t m_lastUpdate = -1;
    std::uint8_t m_detachPending = 0;
    std::uint8_t m_neighboursDirty = 0;
    std::uint8_t m_worldDirty = 0;
    std::vector<float> m_intensities;
    std::unique_ptr<graphics::SquareLightLoader> m_loader;
};

// The point lights of squares as the developer console reports them: every distinct light of the
// squares' three lists once, those of them whose definition casts shadows, and one light texture a
// square.
struct SquareLightCounts {
    std::int32_t total = 0;
    std::int32_t shadowCasters = 0;
    std::int32_t textures = 0;
};
// squares may hold null for a square without a light set (it still counts its texture).
SquareLightCounts CountSquareLights(std::span<const SquareLightSet* const> squares);
class World;
// The built squares within one square of the world's focus square; zeros while it has no focus.
SquareLightCounts CountPointLightsNearFocus(World& world);

}  // namespace kor::game
