// Point-light shadows, two comparisons in one run:
// - a static scene's frame after the first (every face pass finds its hash unchanged and skips)
//   against a frame that draws every face (a full clear requested first), on the GL device;
// - the caster list's visibility test over 100,000 node boxes and the six faces of one light against
//   a plain box-against-frustum test of the same boxes and faces.
#include "BenchGLSurface.h"
#include "RatioReport.h"
#include "core/math/Frustum.h"
#include "core/math/Matrix.h"
#include "graphics/lighting/shadows/PointLightShadowCasterPool.h"
#include "graphics/shaders/Feature.h"
#include "graphics/shaders/effects/EffectRegistry.h"
#include "graphics/shaders/effects/PointLightShadowEffects.h"
#include "graphics/view/DrawList.h"
#include "graphics/view/PointLightShadowCasterList.h"
#include "graphics/view/Renderer.h"
#include "graphics/view/SceneView.h"
#include "hal/render/RenderContext.h"
#include "hal/render/state/DrawState.h"

#include <GL/glew.h>
#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <random>
#include <vector>

namespace {

using namespace kor::graphics;
namespace math = kor::math;

// The key under which the scene's registry creates, enables and looks up the shadow effect.
constexpr auto kShadowsFeature = static_cast<std::uint32_t>(Feature::POINT_LIGHT_SHADOWS);
// Serves as the light's radius, as the scale of the depth written by the boxes and as the reach of
// the six face views, so the comparisons share one size of light.
constexpr float kLightReach = 100.0f;
constexpr std::size_t kNodeBoxes = 100'000;

// A light that holds its position, reach and caster.
class BenchPointLight final : public ShadowLight {
public:
    BenchPointLight(math::Vector3 position, float radius) : m_position(position), m_radius(radius) {}
    // Gives a held caster back to its pool, which means the light has to go before the pool does;
    // ShadowFrameScene::End keeps that order.
    ~BenchPointLight() override { SetShadowCaster(nullptr); }
    math::Vector3 UpdateShadowPosition() override { return m_position; }
    float GetShadowRadius() const override { return m_radius; }
    float GetShadowIntensity() const override { return 1.0f; }
    bool CastsShadows() const override { return true; }
    bool IsLightEnabled() const override { return true; }
    bool IsVolumetric() const override { return false; }
    float GetScatteringAmount() const override { return 0.0f; }
    void GetShaderParameters(std::array<math::Vector4, 6>& out) const override { out = {}; }
    PointLightShadowCaster* GetShadowCaster() const override { return m_caster; }
    // A caster still held is released through its own pool before the new pointer is stored,
    // otherwise its place in the pool would stay taken. A caster without a pool is simply
    // replaced.
    void SetShadowCaster(PointLightShadowCaster* caster) override
    {
        if (m_caster != nullptr && m_caster->pool != nullptr)
            m_caster->pool->Release(m_caster);
        m_caster = caster;
    }

    math::Vector3 m_position;
    float m_radius;
    PointLightShadowCaster* m_caster = nullptr;
};

// A program linked with GL directly: the box's 36 corners from the vertex index, depth the squared
// distance from the light over the squared reach.
class BenchBoxProgram final : public kor::render::DrawProgram {
public:
    // Needs a current GL context. Compile results are not read separately: a shader that failed to
    // compile makes the link fail, and that is what the return value reports.
    bool Build()
    {
        // No vertex buffer is needed, since the corner comes from gl_VertexID. The low three bits
        // of a corner number pick the sign on x, y and z: corner 5, binary 101, is (+1, -1, +1),
        // scaled by the half size in uBox.w and moved to the centre in uBox.xyz.
        const char* vertex = "#version 330 core\n"
                             "uniform mat4 uViewProj;\n"
                             "uniform vec4 uBox;\n"
                             "out vec3 vWorld;\n"
                             "const int kCorner[36] = int[36](0,1,3, 0,3,2, 4,6,7, 4,7,5, 0,4,5, 0,5,1,\n"
                             "  2,3,7, 2,7,6, 0,2,6, 0,6,4, 1,5,7, 1,7,3);\n"
                             "void main() {\n"
                             "  int c = kCorner[gl_VertexID];\n"
                             "  vec3 s = vec3((c & 1) != 0 ? 1.0 : -1.0, (c & 2) != 0 ? 1.0 : -1.0,"
                             " (c & 4) != 0 ? 1.0 : -1.0);\n"
                             "  vWorld = uBox.xyz + s * uBox.w;\n"
                             "  gl_Position = uViewProj * vec4(vWorld, 1.0);\n"
                             "}\n";
        // uLight.w holds one over the squared reach, 0.0001 for a reach of 100. A point 50 units
        // away gets depth 2500 * 0.0001 = 0.25, and anything beyond the reach is clamped to 1.
        const char* fragment = "#version 330 core\n"
                               "uniform vec4 uLight;\n"
                               "in vec3 vWorld;\n"
                               "out vec4 colour;\n"
                               "void main() {\n"
                               "  vec3 d = vWorld - uLight.xyz;\n"
                               "  gl_FragDepth = clamp(dot(d, d) * uLight.w, 0.0, 1.0);\n"
                               "  colour = vec4(1.0);\n"
                               "}\n";
        const GLuint shaders[2] = {glCreateShader(GL_VERTEX_SHADER), glCreateShader(GL_FRAGMENT_SHADER)};
        glShaderSource(shaders[0], 1, &vertex, nullptr);
        glShaderSource(shaders[1], 1, &fragment, nullptr);
        m_name = glCreateProgram();
        for (GLuint shader : shaders) {
            glCompileShader(shader);
            glAttachShader(m_name, shader);
        }
        glLinkProgram(m_name);
        // The shaders are attached, so GL only marks them for deletion here and frees them
        // together with the program.
        for (GLuint shader : shaders)
            glDeleteShader(shader);
        GLint linked = 0;
        glGetProgramiv(m_name, GL_LINK_STATUS, &linked);
        return linked != 0;
    }
    // Has to run while the GL context still exists, which is why it is a separate call and not a
    // destructor. Clearing the name makes a second call do nothing.
    void Delete()
    {
        if (m_name != 0)
            glDeleteProgram(m_name);
        m_name = 0;
    }
    std::uint32_t GetGLName() const override { return m_name; }

private:
    GLuint m_name = 0;
};

// A box drawn depth only into the faces that collect it.
class BenchShadowBox final : public DrawObject, public RenderObject {
public:
    // Stores the same cube in two forms, centre with half extents and minimum with maximum corner,
    // because the node test in BenchShadowWorld is given both.
    BenchShadowBox(BenchBoxProgram& program, math::Vector3 centre, float half) : m_program(program)
    {
        m_centre = centre;
        m_half = half;
        m_worldBox.centre = centre;
        m_worldBox.halfExtents = {half, half, half};
        m_bounds = {{centre.x - half, centre.y - half, centre.z - half}, {centre.x + half, centre.y + half, centre.z + half}};
        m_kind = kDrawKind_Caster | kDrawKind_Receiver;
    }
    // Empty because the boxes are owned by the scene's vector of unique pointers and not by
    // whoever releases a draw object.
    void Release() override {}
    // Draws the cube for the view held by the list. For a shadow face the view's position stands
    // for the light, and the fragment shader measures depth from it.
    void Draw(Renderer& renderer, kor::render::DrawState& drawState, const RenderList& list, std::uint32_t,
              EffectRegistry&) override
    {
        // The glProgramUniform calls address the program by name, so it does not have to be bound
        // yet. The matrix is uploaded untransposed, which makes GL take each row of m as a column
        // of uViewProj.
        const GLuint name = m_program.GetGLName();
        glProgramUniformMatrix4fv(name, glGetUniformLocation(name, "uViewProj"), 1, GL_FALSE,
                                  &list.m_view.viewProjection.m[0][0]);
        glProgramUniform4f(name, glGetUniformLocation(name, "uBox"), m_centre.x, m_centre.y, m_centre.z, m_half);
        glProgramUniform4f(name, glGetUniformLocation(name, "uLight"), list.m_view.position.x, list.m_view.position.y,
                           list.m_view.position.z, 1.0f / (kLightReach * kLightReach));
        // The program is set on a state constructed from the caller's one, and that state is
        // released right after the draw. The 36 vertices match the length of the corner table in
        // the vertex shader.
        kor::render::DrawState state(drawState);
        state.GetPipelineState()->m_program = &m_program;
        renderer.context->DrawArrays(state, GL_TRIANGLES, 36);
        state.Release();
    }
    void CollectDrawEntries(BucketTable* tables, Renderer&, CollectNode*, const RenderList&, EffectRegistry&) override
    {
        // Enters the box into the point-light shadow pass and no other, so the bench has no colour
        // pass work from it.
        tables[PassType_PointLightShadowMap][1].Add(0, this, this);
    }

    math::Vector3 m_centre;
    float m_half = 0.0f;

private:
    BenchBoxProgram& m_program;
};

// The boxes as the world's cull sees them: each through the face's node test.
class BenchShadowWorld final : public WorldScene {
public:
    // Walks the boxes in a plain loop and leaves the decision to the test passed in, so what a
    // face draws depends on the caster list's own visibility rule.
    void CollectVisible(std::vector<CulledDrawable>& out, std::uint32_t, const math::Frustum& frustum,
                        std::int32_t slot, const NodeVisibilityTest& test) override
    {
        for (BenchShadowBox* box : boxes) {
            // Zeroed afresh for each box and call, so the test starts without anything remembered
            // from another face or frame.
            std::uint8_t classes[8] = {};
            if (test(classes, nullptr, frustum, slot, box->m_bounds, box->m_worldBox))
                out.push_back({box, nullptr});
        }
    }
    math::Vector4 GetFogColour() const override { return {}; }
    float GetSunShadowFactor() const override { return 1.0f; }

    std::vector<BenchShadowBox*> boxes;
};

// The second using-declaration makes BeginShadowGathering callable from the scene, which runs the
// steps of a frame by hand.
class BenchShadowView final : public SceneView {
public:
    using SceneView::SceneView;
    using SceneView::BeginShadowGathering;
};

// The camera above and behind the light, looking at it.
RenderList BenchCamera()
{
    // Looks from (0, 30, -60) at the origin. The combined matrix is built from the view and
    // projection before the record is handed to the list, since SetView receives the finished
    // record.
    ViewRecord camera;
    camera.position = {0.0f, 30.0f, -60.0f};
    math::LookAtMatrix(camera.view, camera.position, {0.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}, 1.0f);
    math::PerspectiveMatrix(camera.projection, 1.2f, 1.0f, 1.0f, 1000.0f, true);
    kor::render::MultiplyMatrices(camera.viewProjection, camera.view, camera.projection);
    RenderList list;
    list.SetView(camera);
    return list;
}

// One light over a ground slab with a ring of 24 boxes around it: every face has casters.
struct ShadowFrameScene {
    kor::bench::BenchGLDevice gl;
    std::unique_ptr<Renderer> renderer;
    // The factory makes the real effect for the shadow feature and a placeholder for any other.
    // The casts to PointLightShadowsEffect in Start and Frame rely on this.
    EffectRegistry registry{[](std::uint32_t feature) -> std::unique_ptr<Effect> {
                                if (feature == kShadowsFeature)
                                    return std::make_unique<PointLightShadowsEffect>();
                                return std::make_unique<PlaceholderEffect>();
                            },
                            false};
    std::unique_ptr<PointLightShadowCasterPool> pool;
    std::unique_ptr<BenchShadowView> view;
    std::unique_ptr<PointLightShadowCasterList> casterList;
    RenderList camera = BenchCamera();
    kor::shared_ptr<BenchPointLight> light;
    BenchBoxProgram program;
    std::vector<std::unique_ptr<BenchShadowBox>> boxes;
    BenchShadowWorld world;
    bool ready = false;

    // Builds the scene in order of dependence: device, renderer, pool, program, effect, view,
    // caster list, light and boxes. Returns false as soon as the device, the pool or the program
    // fails; ready is set only at the end.
    bool Start()
    {
        if (!gl.Start("point-light shadows", 64) || !gl.ok)
            return false;
        RendererSetup setup;
        setup.hardwareThreads = 2;
        setup.context = gl.device->GetContext();
        renderer = std::make_unique<Renderer>(std::move(setup));
        // The pool works with the renderer's target pool through a raw pointer, so the renderer
        // has to outlive it.
        pool = std::make_unique<PointLightShadowCasterPool>(renderer->m_targetPool.get());
        PointLightShadowSettings atlas;
        // One caster at one level is enough for the single light. The effect's own casterCount is
        // set to the same 1 further down, and the two have to agree.
        atlas.casterCount = 1;
        atlas.levelCount = 1;
        atlas.tileSize = 512;
        if (!pool->Init(atlas) || !program.Build())
            return false;
        registry.SetFeature(kShadowsFeature, true);
        // The feature is switched on before its effect is fetched, and the effect is then given
        // the pool as a raw pointer.
        auto* effect = static_cast<PointLightShadowsEffect*>(registry.GetEffect(kShadowsFeature));
        effect->SetCasterPool(pool.get());
        effect->m_settings.casterCount = 1;
        view = std::make_unique<BenchShadowView>(*renderer, ViewPasses{}, 16, 1, SceneView::kMainBuckets,
                                                 SceneView::kShadowBuckets);
        casterList = std::make_unique<PointLightShadowCasterList>(*view, *renderer);
        light = kor::MakeShared<BenchPointLight>(math::Vector3{0.0f, 10.0f, 0.0f}, kLightReach);
        // The ground: a cube of half size 20 centred at y = -20, so its top lies at y = 0, ten
        // units below the light.
        boxes.push_back(std::make_unique<BenchShadowBox>(program, math::Vector3{0.0f, -20.0f, 0.0f}, 20.0f));
        for (int i = 0; i < 24; ++i) {
            // 0.2618 is about 15 degrees, so 24 boxes close the circle. Distances repeat as 6, 10,
            // 14 and heights as 2, 7, 12, 17: box 5 stands at 75 degrees, distance 14 and height
            // 7, and the boxes lie both below and above the light.
            const float angle = static_cast<float>(i) * 0.2618f;
            const float distance = 6.0f + static_cast<float>(i % 3) * 4.0f;
            boxes.push_back(std::make_unique<BenchShadowBox>(
                program, math::Vector3{distance * std::cos(angle), 2.0f + static_cast<float>(i % 4) * 5.0f,
                                       distance * std::sin(angle)},
                1.0f));
        }
        for (const auto& box : boxes)
            world.boxes.push_back(box.get());
        ready = true;
        return true;
    }
    // One frame: the light selected, its faces drawn, the GL work finished.
    void Frame()
    {
        // The light is scored before gathering starts, and GatherShadowLights runs before Render,
        // which draws the faces of the lights chosen there. The key and distance from the scoring
        // are kept on the light itself.
        std::vector<kor::shared_ptr<ShadowLight>> candidates{light};
        light->m_shadowPosition = light->m_position;
        view->ScoreShadowLight(*light, camera, light->m_shadowKey, light->m_shadowDistance);
        view->BeginShadowGathering();
        view->GatherShadowLights(registry, candidates,
                                 *static_cast<PointLightShadowsEffect*>(registry.GetEffect(kShadowsFeature)), camera);
        // Without a begun frame there is nothing to draw into, so the rest is left out, EndFrame
        // included.
        if (!gl.device->GetContext()->BeginFrame(false))
            return;
        casterList->Render(gl.device->GetContext(), 1, 0, registry, camera, &world);
        gl.device->GetContext()->EndFrame();
        // GL calls may return before the work is done. Waiting here puts the drawing inside the
        // measured time and keeps one frame's work from spilling into the next.
        glFinish();
    }
    // Takes the scene apart in order of use: the light first, because its destructor hands the
    // caster back to the pool, and the program and pool before the renderer and the device. Also
    // called when Start failed, with some of the pointers still empty.
    void End()
    {
        light.Reset();
        casterList.reset();
        world.boxes.clear();
        boxes.clear();
        program.Delete();
        view.reset();
        pool.reset();
        renderer.reset();
        gl.End();
    }
};

// Set once the scene has started and null without a GL device, in which case the two frame
// benchmarks report themselves as skipped.
ShadowFrameScene* g_frameScene = nullptr;

void BM_ShadowFirstFrame(benchmark::State& state)
{
    if (g_frameScene == nullptr || !g_frameScene->ready) {
        state.SkipWithError("no GL device");
        return;
    }
    for (auto _ : state) {
        // Requested before each frame, so that the hashes kept from the frame before cannot let a
        // face skip its draw.
        PointLightShadowCasterList::RequestClear();
        g_frameScene->Frame();
    }
    state.counters["faces_drawn"] = g_frameScene->casterList->GetFacesDrawn();
}

void BM_ShadowSecondFrame(benchmark::State& state)
{
    if (g_frameScene == nullptr || !g_frameScene->ready) {
        state.SkipWithError("no GL device");
        return;
    }
    // An untimed frame first, which leaves the face hashes behind. Nothing in the scene moves
    // afterwards, so the timed frames find them unchanged.
    g_frameScene->Frame();
    for (auto _ : state)
        g_frameScene->Frame();
    state.counters["faces_drawn"] = g_frameScene->casterList->GetFacesDrawn();
    state.counters["faces_skipped"] = g_frameScene->casterList->GetFacesSkipped();
}

// 100,000 node boxes around one light, seen from the bench camera, against the light's six faces.
struct VisibilityScene {
    // Prepares the camera frustum, the six face frusta and the boxes once, so that both visibility
    // benchmarks test identical data.
    VisibilityScene()
    {
        camera = BenchCamera();
        cameraFrustum.SetFromMatrix(camera.m_view.view, camera.m_view.projection);
        for (std::int32_t face = 0; face < 6; ++face) {
            const ViewRecord record = PointLightFaceView(face, light, kLightReach, 1.0f);
            faces[static_cast<std::size_t>(face)].SetFromMatrix(record.view, record.projection);
        }
        // A fixed seed gives the same boxes on every run with the same library, which keeps the
        // passed counts comparable.
        std::mt19937 rng(138);
        std::uniform_real_distribution<float> position(-150.0f, 150.0f);
        std::uniform_real_distribution<float> size(0.25f, 4.0f);
        oriented.resize(kNodeBoxes);
        boxes.resize(kNodeBoxes);
        for (std::size_t i = 0; i < kNodeBoxes; ++i) {
            // Values in braces are evaluated from left to right, so x, y and z take their random
            // numbers in a fixed order. The factor 0.2 flattens the cloud to heights between -30
            // and 30.
            const math::Vector3 centre{position(rng), position(rng) * 0.2f, position(rng)};
            const float half = size(rng);
            // The same cube is stored as an oriented and as an axis-aligned box: centre 10 with
            // half size 2 covers 8 to 12 on that axis.
            oriented[i].centre = centre;
            oriented[i].halfExtents = {half, half, half};
            boxes[i] = {{centre.x - half, centre.y - half, centre.z - half}, {centre.x + half, centre.y + half, centre.z + half}};
        }
    }
    RenderList camera;
    math::Frustum cameraFrustum;
    math::Vector3 light{0.0f, 10.0f, 0.0f};
    std::array<math::Frustum, 6> faces;
    std::vector<math::OBB> oriented;
    std::vector<math::AABB> boxes;
};

// The scene is built on the first call and then shared. main makes that call before the benchmarks
// run, so generating the boxes does not count as test time.
const VisibilityScene& Visibility()
{
    static const VisibilityScene scene;
    return scene;
}

void BM_ShadowVisibilityTest(benchmark::State& state)
{
    const VisibilityScene& scene = Visibility();
    PointLightShadowVisibility test;
    test.camera = &scene.cameraFrustum;
    test.lightPosition = scene.light;
    test.lightRadius = kLightReach;
    // Eight bytes per box, 800,000 in total; box i owns the bytes from i * 8, matching the array
    // of eight that BenchShadowWorld hands to the same test.
    std::vector<std::uint8_t> classes(kNodeBoxes * 8, 0);
    std::size_t passed = 0;
    for (auto _ : state) {
        // Reset in each iteration, so the reported counter is the result of one sweep over 6 *
        // 100,000 tests and not a running total.
        passed = 0;
        for (std::size_t face = 0; face < 6; ++face)
            for (std::size_t i = 0; i < kNodeBoxes; ++i)
                passed += test(&classes[i * 8], nullptr, scene.faces[face], static_cast<int>(face), scene.boxes[i],
                               scene.oriented[i]);
        benchmark::DoNotOptimize(passed);
    }
    // The cast comes first so that the product is formed in a wide type; a sweep adds 600,000
    // items.
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * 6 * kNodeBoxes);
    state.counters["passed"] = static_cast<double>(passed);
}

// The reference asks only whether the box lies outside the face's planes. It leaves out the camera
// and the light's radius, which the other test is given, so the two passed counts need not match.
void BM_PlainFrustumBoxTest(benchmark::State& state)
{
    const VisibilityScene& scene = Visibility();
    std::size_t passed = 0;
    for (auto _ : state) {
        passed = 0;
        for (std::size_t face = 0; face < 6; ++face)
            for (std::size_t i = 0; i < kNodeBoxes; ++i)
                passed += math::TestBoxAgainstPlanes(scene.faces[face].planes, scene.oriented[i]) !=
                          math::IntersectionType::Outside;
        benchmark::DoNotOptimize(passed);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * 6 * kNodeBoxes);
    state.counters["passed"] = static_cast<double>(passed);
}

BENCHMARK(BM_ShadowFirstFrame)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ShadowSecondFrame)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ShadowVisibilityTest)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainFrustumBoxTest)->Unit(benchmark::kMillisecond);

void PrintShadowRatios(const kor::bench::RecordedRuns& runs)
{
    kor::bench::PrintRatioTable(runs, "ours / reference (time):",
                                {{"BM_ShadowSecondFrame", "BM_ShadowFirstFrame"},
                                 {"BM_ShadowVisibilityTest", "BM_PlainFrustumBoxTest"}});
    const kor::bench::RecordedRun* second = kor::bench::FindRun(runs, "BM_ShadowSecondFrame");
    const kor::bench::RecordedRun* first = kor::bench::FindRun(runs, "BM_ShadowFirstFrame");
    // A run can be missing, for example when a filter leaves it out, and its time could be zero.
    // Both are checked before the division.
    if (second && first && first->realTime > 0.0)
        kor::bench::PrintSummaryRow("point-light shadows: static second frame / first frame",
                                    second->realTime / first->realTime, 0.1, false);
    const kor::bench::RecordedRun* visibility = kor::bench::FindRun(runs, "BM_ShadowVisibilityTest");
    const kor::bench::RecordedRun* plain = kor::bench::FindRun(runs, "BM_PlainFrustumBoxTest");
    if (visibility && plain && plain->realTime > 0.0)
        kor::bench::PrintSummaryRow("point-light shadow visibility test / plain frustum-box test",
                                    visibility->realTime / plain->realTime, 3.0, false);
}

}  // namespace

int main(int argc, char** argv)
{
    ShadowFrameScene frameScene;
    // Handed to RunBenchmarks together with the arguments. It returns true even without a GL
    // device, because the two visibility benchmarks need none and should still run.
    const auto prepare = [&frameScene] {
        Visibility();  // before timing
        if (frameScene.Start())
            g_frameScene = &frameScene;
        else
            std::printf("point-light shadow frames: no GL device, frames not timed\n");
        return true;
    };
    // The result is kept instead of returned directly, so that the scene is taken apart while its
    // GL device still exists. The global pointer is cleared first, so it does not refer to a scene
    // that has ended.
    const int result = kor::bench::RunBenchmarks(argc, argv, PrintShadowRatios, prepare);
    g_frameScene = nullptr;
    frameScene.End();
    return result;
}
