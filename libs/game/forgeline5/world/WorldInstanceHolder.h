#pragma once

#include "core/SharedPtr.h"
#include "core/math/Matrix.h"
#include "core/math/Vector.h"
#include "game/forgeline5/config/RegionChunkMap.h"
#include "game/forgeline5/entities/EntityHighlight.h"
#include "game/forgeline5/maps/WorldMapAreaList.h"
#include "game/forgeline5/world/EnvironmentOverride.h"
#include "game/forgeline5/world/World.h"
#include "game/forgeline5/world/WorldCubeCapture.h"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace kor::render {
class RenderDevice;
class RenderTarget_OGL;
}  // namespace kor::render

namespace kor::game {

// One view of the world to draw: a face camera at eye with its view matrix and projection values,
// the viewport and the draw's values.
struct WorldViewRequest {
    math::Vector3 eye;
    math::Matrix4 view;
    float fieldOfView = 0.0f;
    float aspect = 1.0f;
    float nearPlane = 0.0f;
    float farPlane = 0.0f;
    std::int32_t viewport[4] = {};
    std::int32_t frameId = 0;
    std::int32_t levelLimit = 0;
    std::int32_t environmentMode = -1;
    std::uint32_t drawFlags = 0;
    // The cube face drawn (0x8515-0x851A); 0 for the game view's own camera.
    std::uint32_t faceCode = 0;
    // The target the face is drawn into (its face selected when it is a cube); null: the view
    // side's own.
    render::RenderTarget_OGL* target = nullptr;
    // The view's level.
    std::int32_t viewLevel = 0;
    // Set by the world's draw: its fog colour and the view's scene mask.
    static constexpr std::uint32_t kWorldViewMask = 0x4000;
    math::Vector4 fogColour;
    std::uint32_t viewMask = 0;
};

// The renderer's side of the holder's draws: the world drawn into a view, or the renderer's view
// with no scene. The null side draws nothing.
class WorldViewSide {
public:
    virtual ~WorldViewSide() = default;
    // False when the world was not drawn.
    virtual bool DrawView(World& /*world*/, const WorldViewRequest& /*request*/) { return false; }
    virtual void DrawEmptyView(const WorldViewRequest& /*request*/) {}
};

// The client's single owner of the world: makes a world per region (square bounds with the map
// set's substitution table, or a region message's chunk map), keeps it as the current world and
// answers the renderer's questions about the ground under a position. At most one world at a time.
// Main thread.
class WorldInstanceHolder {
public:
    // context.holder is ignored (the holder gives itself). Warms the render device's buffer pools
    // when one exists.
    explicit WorldInstanceHolder(const WorldContext& context, render::RenderDevice* device = nullptr);
    virtual ~WorldInstanceHolder();
    WorldInstanceHolder(const WorldInstanceHolder&) = delete;
    WorldInstanceHolder& operator=(const WorldInstanceHolder&) = delete;

    // Every world reset and dropped; no current world.
    void Reset();
    // A world for square bounds (map-set kind 3) with the substitution table, made current.
    void CreateWorld(shared_ptr<RegionChunkMap> substitutions, std::int32_t minX, std::int32_t minZ,
                     std::int32_t maxX, std::int32_t maxZ);
    // A world for a region message: squares from the tile origin over width x depth chunks of 8
    // tiles, with the region's chunk map (whose own origin places its chunks). Returns true.
    bool CreateWorldFromPacket(const TilePosition& origin, std::int32_t widthChunks, std::int32_t depthChunks,
                               shared_ptr<RegionChunkGrid> chunkGrid, std::int32_t mapSetKind);
    // Shows a zone world at a position: a new world for squares 0..98 x 0..198 when there is none or
    // it was made for another table; then the current world's focus update. The percentage loaded.
    std::int32_t FocusZoneWorld(bool lastTickOfFrame, shared_ptr<RegionChunkMap> substitutions,
                                const TilePosition& position, const std::uint64_t* loadFlags);

    // The game view's draw of the world: the current world's probe queue renders one face (feature
    // on), a requested cube capture renders its enabled faces, then the world draws the view
    // (World::DrawView) and the nodes drawn in this frame are told. Without a world the empty view
    // is drawn and the result is false; false as well when the world did not draw.
    bool DrawWorldView(const WorldViewRequest& request);
    // The cube capture: a request renders the world into its cube target's enabled faces at the
    // next world-view draw.
    void RequestCubeCapture() { m_cubeCapture.Request(); }
    WorldCubeCapture& GetCubeCapture() { return m_cubeCapture; }
    static constexpr std::int32_t kCubeCaptureSize = WorldCubeCapture::kFaceSize;

    // Renders the world into cube faces from eye: firstFace is a face code 0x8515-0x851A or -1 for
    // all six, drawing up to count faces but none past the sixth; with useFaceFlags, faces whose
    // capture flag is 0 are skipped. Each face camera has a field of view of pi / 2 and the
    // viewport's aspect. Without a world each face gets the empty view and counts nothing. Returns
    // the faces drawn; a first face outside -1 and the six codes draws nothing and returns 0.
    std::int32_t RenderCubeFaces(const math::Vector3& eye, float nearPlane, float farPlane,
                                 const std::int32_t (&viewport)[4], std::int32_t frameId, std::int32_t levelLimit,
                                 std::int32_t environmentMode, std::int32_t firstFace, std::int32_t faceCount,
                                 bool useFaceFlags, std::uint32_t drawFlags,
                                 render::RenderTarget_OGL* target = nullptr);
    void SetViewSide(WorldViewSide* side) { m_viewSide = side ? side : &m_nullViewSide; }
    // The cube capture's per-face enable flags (face code - 0x8515), all on at first.
    std::array<std::uint8_t, 6>& GetCaptureFaceFlags() { return m_cubeCapture.GetFaceFlags(); }

    // Ground heights of levels 0-3 at the centre of the position's tile, then level 3's + 4096.
    // False without writing when there is no world or square there; else out[0] != -1.
    virtual bool GetTileLevelHeights(std::int32_t (&out)[5], const math::Vector3& position);
    // Whether two positions lie in different tiles or 256-unit height bands.
    virtual bool HasTileChanged(const math::Vector3& a, const math::Vector3& b) const;

    // The world-map areas, loaded once at start-up through the context's content client and kept
    // for the holder's life.
    WorldMapAreaList& GetMapAreas() { return m_mapAreas; }
    const WorldMapAreaList& GetMapAreas() const { return m_mapAreas; }

    World* GetCurrentWorld() const { return m_current >= 0 ? m_worlds[m_current].Get() : nullptr; }
    const shared_ptr<World>& GetCurrentWorldHandle() const;
    // The brightness offset new worlds take ((option - 2) x 0.25); none until preferences exist.
    void SetBrightnessOffset(std::optional<float> offset) { m_brightnessOffset = offset; }
    // The draw-distance setting new worlds take (0-4).
    void SetDrawDistanceSetting(std::uint8_t setting) { m_drawDistanceSetting = setting; }
    std::uint8_t GetDrawDistanceSetting() const { return m_drawDistanceSetting; }
    // The next frame preparation applies the environment again.
    void SetEnvironmentRefresh() { m_environmentChanged = 1; }
    bool IsEnvironmentRefreshWanted() const { return m_environmentChanged != 0; }
    void ClearEnvironmentRefresh() { m_environmentChanged = 0; }
    // The server's environment override replaces the held one (a record with nothing present clears
    // it) and the next frame preparation applies it over its transition time.
    void SetEnvironmentOverride(const EnvironmentOverride& override)
    {
        m_override = std::make_unique<EnvironmentOverride>(override);
        m_environmentChanged = 1;
    }
    const EnvironmentOverride* GetEnvironmentOverride() const { return m_override.get(); }
    const TilePosition& GetLastFocusedPosition() const { return m_lastFocused; }

    // The draw radius the scene manager ramps every tick (fine units): fade state 0 still, 1
    // growing, 2 shrinking; the inner radius trails the radius by 1,000.
    struct DrawRadius {
        std::int32_t fadeState = 0;
        float radius = 0.0f;
        float radiusSquared = 0.0f;
        float innerRadius = 0.0f;
        float innerRadiusSquared = 0.0f;
        std::uint32_t previousTick = 0;
        std::uint32_t currentTick = 0;
    };
    DrawRadius& GetDrawRadius() { return m_drawRadius; }
    // The world's entity highlight: the context every entity's highlight is evaluated against (the
    // three switches, on at start; the far and near limits follow the draw radius; distance requests
    // are taken while the view fades in) and the tick and seconds of the scene's last tick, which
    // key and advance the entities' highlight steps.
    HighlightContext& GetHighlightContext() { return m_highlight; }
    const HighlightContext& GetHighlightContext() const { return m_highlight; }
    struct HighlightClock {
        std::uint32_t tick = 0;
        float seconds = 0.0f;
    };
    HighlightClock& GetHighlightClock() { return m_highlightClock; }
    const HighlightClock& GetHighlightClock() const { return m_highlightClock; }
    // The option's switch (the first of the three).
    void SetHighlightsEnabled(bool on) { m_highlight.enable[0] = on ? 1 : 0; }

    // The local player's values the world drawing reads, and whether the camera follows an entity.
    struct PlayerValues {
        std::uint8_t recordByte = 0;
        std::int32_t combatLevel = -1;
        bool cameraFollow = false;
    };
    PlayerValues& GetPlayerValues() { return m_playerValues; }

    // Buffer sizes and counts made once at start so that the first frames allocate none.
    struct BufferWarmUp {
        std::uint32_t size;
        std::int32_t count;
    };
    static const std::vector<BufferWarmUp>& UniformBufferWarmUp();
    static const std::vector<BufferWarmUp>& IndexBufferWarmUp();
    static const std::vector<BufferWarmUp>& VertexBufferWarmUp();
    // Pre-creates the buffers into the device's pools (uniform buffers only when it uses them).
    static void WarmBufferPools(const render::RenderDevice& device);

private:
    void MakeCurrent(shared_ptr<World> world);

    WorldContext m_context;
    std::vector<shared_ptr<World>> m_worlds;
    std::int32_t m_current = -1;
    TilePosition m_lastFocused{-1, 0, 0};
    std::uint8_t m_environmentChanged = 0;
    std::unique_ptr<EnvironmentOverride> m_override;
    std::optional<float> m_brightnessOffset;
    std::uint8_t m_drawDistanceSetting = 0;
    DrawRadius m_drawRadius;
    HighlightContext m_highlight{{1, 1, 1}};
    HighlightClock m_highlightClock;
    PlayerValues m_playerValues;
    WorldMapAreaList m_mapAreas;
    WorldViewSide m_nullViewSide;
    WorldViewSide* m_viewSide = &m_nullViewSide;
    WorldCubeCapture m_cubeCapture;
};

}  // namespace kor::game
