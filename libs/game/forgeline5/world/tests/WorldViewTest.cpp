/*
 * Tests the per-frame gathering of point lights. GatherPointLights takes the camera from the
 * render list, asks the light source for the squares around it, fills the light lists of those
 * squares and passes the shadow candidates on to GatherShadowLights. A fake 6 by 6 world acts as
 * the light source and logs the squares it is asked for, and a view subclass replaces the shadow
 * selection with recording. The last test keeps the view's own selection and follows a real light
 * from leasing a shadow caster to giving it back. Square lists hold raw light pointers, so lights
 * must outlive the gathers.
 */
#include "game/forgeline5/world/WorldView.h"

#include "game/forgeline5/world/SquareLights.h"
#include "game/forgeline5/world/scene/SceneNode.h"
#include "graphics/lighting/shadows/PointLightShadowCasterPool.h"
#include "graphics/shaders/effects/PointLightShadowEffects.h"

#include "core/math/Matrix.h"
#include "graphics/shaders/Feature.h"
#include "graphics/shaders/effects/EffectRegistry.h"
#include "graphics/view/Renderer.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace kor::game {
namespace {

// Light positions, square bounds and cameras all derive from the view's own square size, so a
// change of that constant moves them together.
constexpr float kGatherSquareSize = WorldView::kSquareSize;

// The log belongs to the fake world and must outlive the light. Requests for the bounds are logged
// because a test counts them; visibility and screen data are just stored.
class GatherRecordingLight final : public GatherLight {
public:
    GatherRecordingLight(std::string name, math::Vector3 position, float radius, std::vector<std::string>* log)
        : m_name(std::move(name)), m_position(position), m_radius(radius), m_log(log)
    {
    }
    math::Vector3 GetPosition() override { return m_position; }
    float GetRadius() const override { return m_radius; }
    math::AABB GetWorldBounds() override
    {
        m_log->push_back("bounds " + m_name);
        const math::Vector3 r{m_radius, m_radius, m_radius};
        return {{m_position.x - r.x, m_position.y - r.y, m_position.z - r.z},
                {m_position.x + r.x, m_position.y + r.y, m_position.z + r.z}};
    }
    void SetVisible(bool visible) override { m_visible = visible; }
    void SetScreenData(const std::array<std::int32_t, 4>& data) override { m_screen = data; }

    std::string m_name;
    math::Vector3 m_position;
    float m_radius;
    std::vector<std::string>* m_log;
    // Starts true, so a light that no gather has touched reads as visible too.
    bool m_visible = true;
    std::array<std::int32_t, 4> m_screen{};
};

// A 6 x 6 grid of squares from (10, 20) to (15, 25); every square is drawable with detail level 1,
// has its light set and a light list in the light grid.
class FakeLightWorld final : public LightGatherSource {
public:
    static constexpr std::int32_t kMinX = 10;
    static constexpr std::int32_t kMinZ = 20;
    static constexpr std::int32_t kSide = 6;

    FakeLightWorld()
    {
        for (std::int32_t x = 0; x < kSide; ++x) {
            for (std::int32_t z = 0; z < kSide; ++z) {
                GatherSquare& square = m_squares[x][z];
                square.wantedLevel = 1;
                square.lightSet = true;
                const float x0 = static_cast<float>(kMinX + x) * kGatherSquareSize;
                const float z0 = static_cast<float>(kMinZ + z) * kGatherSquareSize;
                square.bounds = {{x0, -1000.0f, z0}, {x0 + kGatherSquareSize, 1000.0f, z0 + kGatherSquareSize}};
                // Indexing creates the empty list. FindSquareLightList uses find and gives null
                // for an id without an entry, so a square has to be entered here to be able to
                // receive lights.
                m_grid[Id(kMinX + x, kMinZ + z)];
            }
        }
    }
    static std::uint32_t Id(std::int32_t x, std::int32_t z)
    {
        // The low 8 bits hold x and z sits above them: square 12,22 gives 22 * 256 + 12 = 5644.
        // These are world coordinates, unlike those of GetSquare, and x must stay below 256 to
        // keep ids distinct.
        return (static_cast<std::uint32_t>(z) << 8) | static_cast<std::uint32_t>(x);
    }
    // A light in the middle of square (x, z) of the grid (counted from the corner).
    std::unique_ptr<GatherRecordingLight> LightIn(std::int32_t x, std::int32_t z, const std::string& name)
    {
        // The half puts the light mid-square: grid square 2,2 is world square 12,22, so its x is
        // 12.5 square sizes. The caller owns the light, and the square lists take its raw pointer.
        return std::make_unique<GatherRecordingLight>(
            name, math::Vector3{(static_cast<float>(kMinX + x) + 0.5f) * kGatherSquareSize, 0.0f, (static_cast<float>(kMinZ + z) + 0.5f) * kGatherSquareSize},
            512.0f, &m_log);
    }

    bool GetSquareBounds(std::int32_t& minX, std::int32_t& minZ, std::int32_t& maxX, std::int32_t& maxZ) const override
    {
        minX = kMinX;
        minZ = kMinZ;
        // The maxima are inclusive: 10 + 6 - 1 = 15 for x and 20 + 6 - 1 = 25 for z.
        maxX = kMinX + kSide - 1;
        maxZ = kMinZ + kSide - 1;
        return m_hasGrid;
    }
    std::int32_t GetDrawDistanceLevel() const override { return 3; }
    GatherSquare* GetSquare(std::int32_t x, std::int32_t z) override
    {
        // Logged before the range check, so a request outside the grid shows up in the log and is
        // counted by the window test instead of passing as a silent null. Coordinates count from
        // the grid's corner, 0 to 5.
        m_log.push_back("square " + std::to_string(x) + "," + std::to_string(z));
        return x >= 0 && z >= 0 && x < kSide && z < kSide ? &m_squares[x][z] : nullptr;
    }
    std::vector<math::Vector4>* FindSquareLightList(std::uint32_t id) override
    {
        auto it = m_grid.find(id);
        return it != m_grid.end() ? &it->second : nullptr;
    }
    bool NeedsUpdate(const math::AABB&) override { return true; }

    bool m_hasGrid = true;
    GatherSquare m_squares[kSide][kSide];
    std::map<std::uint32_t, std::vector<math::Vector4>> m_grid;
    std::vector<std::string> m_log;
};

// Answers the two shadow decisions itself, so the tests see what the base gathering hands over
// without needing a caster pool or lights with a shadow side. The handed list is a copy from the
// latest call, and one flag answers the candidate question for every light.
class RecordingWorldView final : public WorldView {
public:
    using WorldView::WorldView;
    void GatherShadowLights(graphics::EffectRegistry&, const graphics::RenderList&,
                            const std::vector<GatherLight*>& candidates) override
    {
        ++m_assignments;
        m_handed = candidates;
    }
    bool IsShadowCandidate(GatherLight&, const graphics::RenderList&) override { return m_candidates; }
    int m_assignments = 0;
    std::vector<GatherLight*> m_handed;
    bool m_candidates = true;
};

class WorldViewTest : public ::testing::Test {
protected:
    WorldViewTest()
    {
        // The world is declared before the view, so the source the view points to is destroyed
        // after it.
        m_view.SetLightSource(&m_world);
        m_registry.SetFeature(static_cast<std::uint32_t>(graphics::Feature::POINT_LIGHT_SHADOWS), true);
        LookFrom(2, 2);
    }
    // A camera high above the middle of grid square (x, z) (fractions allowed), looking down.
    void LookFrom(float x, float z)
    {
        const math::Vector3 eye{(FakeLightWorld::kMinX + x + 0.5f) * kGatherSquareSize, 100000.0f,
                                (FakeLightWorld::kMinZ + z + 0.5f) * kGatherSquareSize};
        graphics::ViewRecord record;
        // The camera looks straight down, so the up direction has to be z; the usual y axis would
        // be parallel to the line of sight and give no valid basis.
        math::LookAtMatrix(record.view, eye, {eye.x, 0.0f, eye.z}, {0, 0, 1}, 1.0f);
        math::PerspectiveMatrix(record.projection, 3.0f, 1.0f, 10.0f, 1.0e6f, true);
        record.position = eye;
        // Starting from a new list keeps viewports from piling up when a test moves the camera
        // several times.
        m_list = graphics::RenderList();
        m_list.SetView(record);
        m_list.m_viewports.push_back(render::Viewport{0, 0, 640, 480, 0.0f, 1.0f});
    }
    void Gather() { m_view.GatherPointLights(m_registry, m_list, nullptr); }
    std::vector<std::string> Squares() const
    {
        std::vector<std::string> squares;
        for (const std::string& line : m_world.m_log) {
            // Searching backwards from position 0 is a prefix test. The prefix has 7 characters,
            // so "square 2,3" leaves "2,3", and lines about bounds are skipped.
            if (line.rfind("square ", 0) == 0)
                squares.push_back(line.substr(7));
        }
        return squares;
    }

    graphics::Renderer m_renderer;
    graphics::EffectRegistry m_registry{[](std::uint32_t) { return std::make_unique<graphics::PlaceholderEffect>(); },
                                        false};
    FakeLightWorld m_world;
    RecordingWorldView m_view{m_renderer, graphics::ViewPasses{}, 16, 1};
    graphics::RenderList m_list;
};

// With the camera over 2,2 the window covers squares 0 to 4 on both axes. Light b at 4,3 lies in
// its last column and is taken, while the one at 5,5 is just beyond it. The lights sit in lists 0
// and 1 of their squares, and both lists are read.
TEST_F(WorldViewTest, LightsOfTheSquaresAroundTheCameraFillTheirSquareLists)
{
    auto a = m_world.LightIn(2, 2, "a");
    auto b = m_world.LightIn(4, 3, "b");
    auto far = m_world.LightIn(5, 5, "far");
    m_world.m_squares[2][2].lists[0] = {a.get()};
    m_world.m_squares[4][3].lists[1] = {b.get()};
    m_world.m_squares[5][5].lists[0] = {far.get()};
    Gather();
    const std::vector<math::Vector4>& list = m_world.m_grid[FakeLightWorld::Id(12, 22)];
    ASSERT_EQ(list.size(), 1u);
    // An entry carries the light's position together with its radius in w, here the 512 that
    // LightIn gives.
    EXPECT_FLOAT_EQ(list[0].x, a->m_position.x);
    EXPECT_FLOAT_EQ(list[0].w, 512.0f);
    EXPECT_EQ(m_world.m_grid[FakeLightWorld::Id(14, 23)].size(), 1u);
    EXPECT_TRUE(m_world.m_grid[FakeLightWorld::Id(15, 25)].empty());
    EXPECT_EQ(m_view.m_handed, (std::vector<GatherLight*>{a.get(), b.get()}));
    EXPECT_TRUE(a->m_visible);
    EXPECT_TRUE(far->m_visible);  // never offered: left alone
    EXPECT_EQ(m_view.m_assignments, 1);
}

// The feature is checked before the light source is asked: with it off there is no square request
// and no call of the shadow selection, even though a light lies under the camera.
TEST_F(WorldViewTest, WithoutPointLightShadowsNothingIsGathered)
{
    auto a = m_world.LightIn(2, 2, "a");
    m_world.m_squares[2][2].lists[0] = {a.get()};
    m_registry.SetFeature(static_cast<std::uint32_t>(graphics::Feature::POINT_LIGHT_SHADOWS), false);
    Gather();
    EXPECT_TRUE(m_view.GetCandidates().empty());
    EXPECT_TRUE(Squares().empty());
    EXPECT_EQ(m_view.m_assignments, 0);
}

// The 5 x 5 window is clamped to the grid on every side; a camera more than two squares outside
// asks for no square at all.
TEST_F(WorldViewTest, TheWindowIsClampedToTheGrid)
{
    struct Case {
        float x, z;
        std::size_t squares;
        const char* first;
        const char* last;
    };
    // The window is the camera's square plus and minus 2, cut to 0 to 5. Camera -2,3 spans x -4 to
    // 0 and z 1 to 5, which leaves 1 * 5 squares; 7,-1 spans x 5 to 9 and z -3 to 1, which leaves
    // 1 * 2. At -3 the span ends at -1 and at 8 it starts at 6, so nothing remains.
    const std::vector<Case> cases = {
        {2, 2, 25, "0,0", "4,4"}, {0, 0, 9, "0,0", "2,2"},   {5, 5, 9, "3,3", "5,5"},
        {-2, 3, 5, "0,1", "0,5"}, {7, -1, 2, "5,0", "5,1"},  {-3, 2, 0, "", ""},
        {8, 2, 0, "", ""},        {2, 8, 0, "", ""},         {2, -3, 0, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.x) + ", " + std::to_string(c.z));
        // The world's log grows with each gather, so it is emptied for every case to count that
        // case's requests alone.
        m_world.m_log.clear();
        LookFrom(c.x, c.z);
        Gather();
        const std::vector<std::string> squares = Squares();
        ASSERT_EQ(squares.size(), c.squares);
        // Reading the front or back of an empty vector is undefined, which the cases without
        // squares would run into.
        if (!squares.empty()) {
            EXPECT_EQ(squares.front(), c.first);
            EXPECT_EQ(squares.back(), c.last);
        }
    }
}

// Level 3 is the last that still gives lights. The two flags are alternatives: either is enough on
// its own, and a square with neither is passed over.
TEST_F(WorldViewTest, SquaresAtDetailFourOrWithoutFlagsGiveNoLights)
{
    auto lights = std::vector<std::unique_ptr<GatherRecordingLight>>();
    struct Case {
        const char* what;
        std::int32_t level;
        bool noData;
        bool lightSet;
        bool gathered;
    };
    for (const Case& c : {Case{"level 3", 3, false, true, true}, Case{"level 4", 4, false, true, false},
                          Case{"level 5", 5, false, true, false}, Case{"no data only", 1, true, false, true},
                          Case{"neither flag", 1, false, false, false}}) {
        SCOPED_TRACE(c.what);
        // The vector keeps the lights of earlier cases alive as well, since the view's candidates
        // are raw pointers left from the previous gather.
        lights.push_back(m_world.LightIn(2, 2, c.what));
        GatherSquare& square = m_world.m_squares[2][2];
        square.lists[0] = {lights.back().get()};
        square.wantedLevel = c.level;
        square.noData = c.noData;
        square.lightSet = c.lightSet;
        Gather();
        EXPECT_EQ(m_view.GetCandidates().size(), c.gathered ? 1u : 0u);
    }
}

// Three list entries name one light, two in its own square and one next door. The single bounds
// request shows that a duplicate is dropped before its bounds are asked for again.
TEST_F(WorldViewTest, ALightInTwoListsOfASquareIsOfferedOnce)
{
    auto a = m_world.LightIn(2, 2, "a");
    GatherSquare& square = m_world.m_squares[2][2];
    square.lists[0] = {a.get()};
    square.lists[2] = {a.get()};
    // A neighbour's list naming it too.
    m_world.m_squares[3][2].lists[1] = {a.get()};
    Gather();
    EXPECT_EQ(m_view.GetCandidates(), (std::vector<GatherLight*>{a.get()}));
    EXPECT_EQ(m_world.m_grid[FakeLightWorld::Id(12, 22)].size(), 1u);
    EXPECT_EQ(std::count(m_world.m_log.begin(), m_world.m_log.end(), "bounds a"), 1);
    // The next frame offers it again.
    Gather();
    // What marks a light as already seen holds for one gather; if it lasted longer, the light
    // would be missing from the second frame on.
    EXPECT_EQ(m_view.GetCandidates().size(), 1u);
    // A light that is no shadow candidate still goes into its square's list once.
    m_view.m_candidates = false;
    Gather();
    EXPECT_TRUE(m_view.GetCandidates().empty());
    // There is still one entry after three gathers, so the list is built anew each time and not
    // appended to.
    EXPECT_EQ(m_world.m_grid[FakeLightWorld::Id(12, 22)].size(), 1u);
}

}  // namespace
}  // namespace kor::game

namespace kor::game {
namespace {

// A square light offered through the gathering with its shadow side.
class ShadowGatherLight final : public GatherLight {
public:
    explicit ShadowGatherLight(shared_ptr<SquarePointLight> light) : m_light(std::move(light)) {}
    // Asking for the position also updates it in the light. GetWorldBounds goes through this
    // method, so its box is built around the updated position.
    math::Vector3 GetPosition() override { return m_light->UpdateShadowPosition(); }
    float GetRadius() const override { return m_light->GetShadowRadius(); }
    math::AABB GetWorldBounds() override
    {
        const math::Vector3 p = GetPosition();
        const float r = GetRadius();
        return {{p.x - r, p.y - r, p.z - r}, {p.x + r, p.y + r, p.z + r}};
    }
    void SetVisible(bool) override {}
    void SetScreenData(const std::array<std::int32_t, 4>&) override {}
    // Hands out the very light the adapter wraps, so a caster leased through the gathering can be
    // seen on the light itself.
    kor::shared_ptr<graphics::ShadowLight> GetShadowLight() override { return m_light; }

    shared_ptr<SquarePointLight> m_light;
};

// The world view's own selection over a real square light: leased and scored while gathered, and
// once no longer gathered its shadow fades and the caster goes back.
TEST(WorldViewShadowLightsTest, AGatheredLightLeasesACasterAndGivesItBackOnceNoLongerGathered)
{
    // Being constexpr, it can be used in the effect factory below without a capture.
    constexpr auto kShadows = static_cast<std::uint32_t>(graphics::Feature::POINT_LIGHT_SHADOWS);
    graphics::Renderer renderer;
    graphics::EffectRegistry registry{[](std::uint32_t feature) -> std::unique_ptr<graphics::Effect> {
                                          if (feature == kShadows)
                                              return std::make_unique<graphics::PointLightShadowsEffect>();
                                          return std::make_unique<graphics::PlaceholderEffect>();
                                      },
                                      false};
    registry.SetFeature(kShadows, true);
    graphics::PointLightShadowCasterPool pool;
    ASSERT_TRUE(pool.Init(graphics::PointLightShadowSettings{}));
    // The cast relies on the factory above making exactly this type for the feature; with a
    // placeholder effect it would be undefined behaviour.
    auto* effect = static_cast<graphics::PointLightShadowsEffect*>(registry.GetEffect(kShadows));
    effect->SetCasterPool(&pool);
    // The camera stands at height 100000, and that distance alone has to fit within this limit.
    effect->m_settings.maximumDistance = 500000.0f;

    FakeLightWorld world;
    WorldView view{renderer, graphics::ViewPasses{}, 16, 1};
    view.SetLightSource(&world);
    auto record = graphics::PointLight::CreateShared();
    record->castsShadow = 1;
    record->radius = 2048;
    record->x = (FakeLightWorld::kMinX + 2.5f) * kGatherSquareSize;
    record->z = (FakeLightWorld::kMinZ + 2.5f) * kGatherSquareSize;
    auto light = MakeShared<SquarePointLight>(graphics::SceneNode::Create(0), record, 1u);
    light->PlaceNode();
    ShadowGatherLight gathered(light);
    world.m_squares[2][2].lists[0] = {&gathered};

    graphics::RenderList list;
    const auto look = [&](float x) {
        // An x of 2 puts the eye at 12.5 square sizes, straight above the light. An x of -40 puts
        // it at -29.5, which is 42 squares away.
        const math::Vector3 eye{(FakeLightWorld::kMinX + x + 0.5f) * kGatherSquareSize, 100000.0f,
                                (FakeLightWorld::kMinZ + 2.5f) * kGatherSquareSize};
        graphics::ViewRecord camera;
        math::LookAtMatrix(camera.view, eye, {eye.x, 0.0f, eye.z}, {0, 0, 1}, 1.0f);
        math::PerspectiveMatrix(camera.projection, 1.0f, 1.0f, 10.0f, 1.0e6f, true);
        camera.position = eye;
        list = graphics::RenderList();
        list.SetView(camera);
    };
    std::uint32_t tick = 0;
    const auto frame = [&] {
        view.GatherPointLights(registry, list, nullptr);
        ++tick;
        // Runs after the gather, and also in frames where the light was not gathered, so the
        // shadow can go on fading once the camera has left. Time grows by 20 per tick against a
        // step of 0.02, so 20 frames add up to 400 and 0.4.
        light->UpdateLight(tick, 0.02, tick * 20ull);
    };
    look(2.0f);
    for (int i = 0; i < 3; ++i)
        frame();
    ASSERT_EQ(view.GetFrameShadowLights().size(), 1u);
    // The frame's entry and the light must name the same caster, which is the one lease the pool
    // counts.
    EXPECT_EQ(view.GetFrameShadowLights()[0].caster, light->GetShadowCaster());
    EXPECT_TRUE(light->IsScored());
    EXPECT_GT(light->GetShadowFade(), 0.0f);
    EXPECT_EQ(pool.GetLeasedCount(), 1);

    // Far from the light's square it is no candidate: within the lost time the caster goes back.
    look(-40.0f);
    // From x -40 the window spans -42 to -38, wholly outside the grid, so the light is not
    // offered. The repeated frames give the fade time to run out before the pool is checked.
    for (int i = 0; i < 20; ++i)
        frame();
    EXPECT_TRUE(view.GetFrameShadowLights().empty());
    EXPECT_FALSE(light->IsScored());
    EXPECT_EQ(light->GetShadowCaster(), nullptr);
    EXPECT_EQ(pool.GetLeasedCount(), 0);
}

}  // namespace
}  // namespace kor::game
