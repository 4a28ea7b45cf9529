// Model sprites on the real renderer (Mesa under Xvfb): the stand-in scene's flat test mesh rendered
// off screen, composited by the 2-D renderer and read back.
#include "graphics/models/Model.h"
#include "graphics/view/MaterialList.h"
#include "graphics/models/testing/BuildingProgramSource.h"
#include "graphics/models/testing/ModelRecordWriter.h"
#include "graphics/shaders/InstalledShaderTexts.h"
#include "graphics/ui/gui/GUIManager.h"
#include "hal/render/RenderDevice.h"
#include "hal/render/RenderContext.h"
#include "hal/render/state/DrawState.h"
#include "hal/render/testing/OGL/TestPictures.h"
#include "hal/render/textures/OGL/Texture_OGL.h"
#include "graphics/ui/sprites/testing/FakeSpriteBackends.h"
#include "graphics/ui/sprites/testing/SpriteSetWriter.h"
#include "graphics/view/postprocess/PostProcessEffects.h"
#include "graphics/view/testing/ProbeLightReference.h"
#include "hal/render/rendertargets/RenderTargetPool.h"
#include "ui/components/models/ModelGroup.h"
#include "ui/components/models/ModelRenderParts.h"
#include "ui/components/models/ModelSceneRenderer.h"
#include "ui/components/models/testing/ModelFakes.h"
#include "ui/components/models/testing/OGL/ModelGLTest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>

namespace kor::ui {
namespace {

using render::testing::Picture;

constexpr std::uint32_t kBackground = 0x204060FF;
constexpr std::uint32_t kRed = 0xFF0000FF;

class ModelSpritePixelsTest : public testing::ModelGLTest {
protected:
    void SetUp() override
    {
        ModelGLTest::SetUp();
        if (m_window)
            m_renderer = std::make_unique<ModelSpriteRenderer>(m_owner);
    }
    void ReleaseOnContext() override { m_renderer.reset(); }

    // One frame: the background, then draw, read back.
    template <class Draw>
    Picture Frame(Draw draw)
    {
        EXPECT_TRUE(m_context->BeginFrame(false));
        graphics::GUIManager& gui = *m_gui->GetGui();
        render::DrawState output;
        output.GetOutputState()->m_viewports.push_back(render::Viewport{0, 0, kWidth, kHeight, 0.0f, 1.0f});
        gui.PushDrawState(output);
        gui.SetTarget(1, kWidth, kHeight);
        gui.FillRect(0, 0, kWidth, kHeight, kBackground, 1);
        gui.Flush(nullptr);
        draw();
        gui.PopDrawState();
        m_context->BindRenderTarget(nullptr);
        m_context->Flush();
        Picture picture;
        m_context->WaitIdle([&](render::RenderContext&) { picture = render::testing::ReadPicture(kWidth, kHeight); });
        m_context->EndFrame();
        return picture;
    }

    std::unique_ptr<ModelSpriteRenderer> m_renderer;
    testing::FakeModelSources m_sources;
};

TEST_F(ModelSpritePixelsTest, TestMeshCoversItsScreenRectangleUpright)
{
    if (!m_window)
        return;
    // Orthographic, 3D offsets, distance 512, focal 512: a point (x, y) lands at (cx + x, cy - y) with
    // the component's centre (400, 250); 12.5 units a pixel.
    m_scene->bounds = [](const graphics::AssetModel&) {
        return std::pair<math::Vector3, math::Vector3>{{-100.0f, -25.0f, -10.0f}, {100.0f, 75.0f, 10.0f}};
    };
    Model model(&m_sources, m_renderer.get());
    model.m_modelId = 4;
    model.m_width = 400;
    model.m_height = 300;
    model.m_offsetMode3d = true;
    model.m_orthographic = true;
    model.m_zoom = 512;
    Picture expected(kWidth, kHeight, kBackground);
    expected.Fill(24, 14, 40, 22, kRed);
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        bool drew = false;
        const Picture picture = Frame([&] { drew = m_renderer->DrawModel(model, 200, 100); });
        EXPECT_TRUE(drew);
        EXPECT_TRUE(render::testing::PicturesMatch(picture, expected, 1));
    }
    // The second draw took the same pooled targets.
    EXPECT_EQ(m_targets->GetSharedMade(), 1);
    EXPECT_EQ(m_pool->GetEntries().size(), 1u);
}

// An FXAA effect that counts its draws and passes the picture through.
class PassThroughFxaa final : public graphics::PostProcessEffect {
public:
    PassThroughFxaa() : PostProcessEffect(graphics::PostProcessKind_Fxaa, 0) {}
    const char* GetName() const override { return "FXAA"; }
    void Render(render::RenderContext& context, render::RenderTarget_OGL* destination, render::Texture_OGL* source,
                render::Texture_OGL*, const render::Viewport& viewport, graphics::ViewRenderTargets*,
                graphics::PostProcessController&) override
    {
        ++draws;
        if (!m_holder) {
            m_holder = kor::MakeShared<render::RenderTarget_OGL>();
            render::TextureDesc none;
            m_holder->Initialise("PassThroughSource", 0x0DE1, nullptr, 0, none, 0);
        }
        m_holder->SetColourTextures(&source, 1);
        const std::int32_t from[4] = {0, 0, source->GetDesc().width, source->GetDesc().height};
        const std::int32_t to[4] = {viewport.x, viewport.y, viewport.x + viewport.width,
                                    viewport.y + viewport.height};
        context.BlitRenderTarget(m_holder.Get(), destination, 0x4000, 0, from, to);
        m_holder->DetachAll();
    }
    int draws = 0;

private:
    kor::shared_ptr<render::RenderTarget_OGL> m_holder;
};

TEST_F(ModelSpritePixelsTest, TheRenderersPostProcessingPassesTheModelPictureThrough)
{
    if (!m_window)
        return;
    render::RenderTargetPool postTargets("GlobalRTManager", 16, -1, false);
    graphics::PostProcessController controller(&postTargets);
    // Tone mapping switched on without its programs built: it reports not enabled and passes the
    // picture on.
    const kor::shared_ptr<graphics::PostProcessEffect> toneMap = kor::MakeShared<graphics::ToneMapBloomEffect>();
    toneMap->m_enabled = true;
    controller.AddEffect(toneMap);
    const kor::shared_ptr<PassThroughFxaa> fxaa = kor::MakeShared<PassThroughFxaa>();
    controller.AddEffect(fxaa);
    graphics::PostProcessSettingsStack settings;
    settings.Reset(&controller);
    m_scene->SetPostProcess(&controller, &settings);
    m_scene->bounds = [](const graphics::AssetModel&) {
        return std::pair<math::Vector3, math::Vector3>{{-100.0f, -25.0f, -10.0f}, {100.0f, 75.0f, 10.0f}};
    };
    Model model(&m_sources, m_renderer.get());
    model.m_modelId = 4;
    model.m_width = 400;
    model.m_height = 300;
    model.m_offsetMode3d = true;
    model.m_orthographic = true;
    model.m_zoom = 512;
    Picture expected(kWidth, kHeight, kBackground);
    expected.Fill(24, 14, 40, 22, kRed);
    bool drew = false;
    const Picture picture = Frame([&] { drew = m_renderer->DrawModel(model, 200, 100); });
    EXPECT_TRUE(drew);
    EXPECT_TRUE(render::testing::PicturesMatch(picture, expected, 1));
    EXPECT_EQ(fxaa->draws, 1) << "the model picture's record switches FXAA on for it";
    EXPECT_FALSE(fxaa->m_enabled) << "and the record on top is back after it";
    EXPECT_EQ(settings.GetDepth(), 1u);
    m_scene->SetPostProcess(nullptr, nullptr);
    controller.Shutdown();
}

// The stand-in scene answering that it may have drawn anywhere: the composite then spans the whole
// viewport, as a renderer that cannot tell where it drew gets.
class AnywhereSeam final : public ModelRenderSeam {
public:
    explicit AnywhereSeam(ModelSceneStandIn& scene) : m_scene(scene) {}
    ModelTargetArea RenderScene(ModelSpriteTargets& targets, const ModelSceneDraw& draw) override
    {
        m_scene.RenderScene(targets, draw);
        return kWholeTargetArea;
    }
    void RenderBatch(ModelSpriteTargets& targets, const ModelSceneDraw& draw) override
    {
        m_scene.RenderBatch(targets, draw);
    }
    void PostProcess(const PostProcessRecord& settings, ModelTarget& from, ModelTarget& to) override
    {
        m_scene.PostProcess(settings, from, to);
    }
    bool IsReadyToDraw(const graphics::AssetModel& model) override { return m_scene.IsReadyToDraw(model); }
    std::pair<math::Vector3, math::Vector3> GetBounds(const graphics::AssetModel& model) override
    {
        return m_scene.GetBounds(model);
    }
    bool ForcesOpaque(const graphics::AssetModel& model) override { return m_scene.ForcesOpaque(model); }
    void RenderItem(ModelTarget& target, const ModelSceneDraw& draw) override { m_scene.RenderItem(target, draw); }
    bool AreGroupTexturesReady(const graphics::AssetModel& model) override
    {
        return m_scene.AreGroupTexturesReady(model);
    }
    void Clear(ModelTarget& target) override { m_scene.Clear(target); }
    void DrawTargetOver(ModelTarget& from, ModelTarget& to) override { m_scene.DrawTargetOver(from, to); }
    bool CopyToSprite(ModelTarget& from, std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height,
                      const graphics::Sprite& sprite) override
    {
        return m_scene.CopyToSprite(from, x, y, width, height, sprite);
    }

private:
    ModelSceneStandIn& m_scene;
};

TEST_F(ModelSpritePixelsTest, CompositeCutToTheDrawnPartDrawsThePixelsOfTheWholeViewportComposite)
{
    if (!m_window)
        return;
    // A translucent, premultiplied mesh wider than the component (whose rectangle is 200..600 by
    // 100..400 units), over stripes, at sprite scales that put texels off the pixel grid.
    m_scene->meshColour = {0.5f, 0.25f, 0.0f, 0.5f};
    m_scene->meshCells = 3;
    m_scene->bounds = [](const graphics::AssetModel&) {
        return std::pair<math::Vector3, math::Vector3>{{-310.0f, -37.0f, -10.0f}, {290.0f, 81.0f, 10.0f}};
    };
    Model model(&m_sources, m_renderer.get());
    model.m_modelId = 4;
    model.m_width = 400;
    model.m_height = 300;
    model.m_offsetMode3d = true;
    model.m_orthographic = true;
    model.m_zoom = 512;
    AnywhereSeam anywhere(*m_scene);
    struct Case {
        float scale;
        ModelCanvas::Clip clip;  // in interface units; none by default
    };
    const Case cases[] = {{1.0f, {}}, {0.75f, {}}, {1.3f, {}}, {0.75f, {150, 180, 520, 330}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scale);
        m_owner.scaleA = c.scale;
        const auto frame = [&] {
            return Frame([&] {
                graphics::GUIManager& gui = *m_gui->GetGui();
                for (std::uint32_t stripe = 0; stripe < 8; ++stripe)
                    gui.FillRect(static_cast<std::int32_t>(stripe) * 8, 0, 3, kHeight, 0xC0E02000u | (stripe * 30), 1);
                gui.Flush(nullptr);
                m_canvas->SetClip(c.clip);
                EXPECT_TRUE(m_renderer->DrawModel(model, 200, 100));
                m_canvas->SetClip({});
            });
        };
        m_owner.seam = &anywhere;
        const Picture whole = frame();
        m_owner.seam = m_scene.get();
        EXPECT_TRUE(render::testing::PicturesMatch(frame(), whole, 0));
        // The mesh shows left of the component's rectangle too (pixel 12 is 150 units).
        if (c.clip.x0 == -1) {
            EXPECT_GT(whole.At(12, 18)[0], 100);
        }
    }
}

class ModelGroupPixelsTest : public ModelSpritePixelsTest {
protected:
    void MakeGroup()
    {
        m_group = std::make_unique<ModelGroup>(m_renderer.get());
        m_group->m_width = 800;
        m_group->m_height = 600;
        ModelGroupCamera camera;
        camera.position.endValue = {0.0f, 0.0f, -500.0f};
        camera.clearColour = {0.0f, 0.0f, 1.0f, 1.0f};
        m_group->InsertCamera(1, camera);
        camera.clearColour = {0.0f, 1.0f, 0.0f, 1.0f};
        m_group->InsertCamera(2, camera);
        m_group->m_activeCamera = 1;
    }
    void AddChild(float x)
    {
        auto child = kor::MakeShared<Model>(&m_sources, m_renderer.get());
        child->m_modelId = 4;
        child->m_positionTrack.endValue = {x, 0.0f, 0.0f};
        child->GetTransform(true, 0);
        m_group->AddStaticChild({0, shared_ptr<Component>(child)});
    }

    std::unique_ptr<ModelGroup> m_group;
};

TEST_F(ModelGroupPixelsTest, ActiveCameraMinusOneDrawsNothingAndAClearColourFills)
{
    if (!m_window)
        return;
    MakeGroup();
    m_group->m_activeCamera = -1;
    EXPECT_TRUE(render::testing::PicturesMatch(Frame([&] { m_group->DrawImages(*m_renderer, 0, 0); }),
                                               Picture(kWidth, kHeight, kBackground), 0));
    m_group->m_activeCamera = 1;
    EXPECT_TRUE(render::testing::PicturesMatch(Frame([&] { m_group->DrawImages(*m_renderer, 0, 0); }),
                                               Picture(kWidth, kHeight, 0x0000FFFF), 1));
}

TEST_F(ModelGroupPixelsTest, CrossFadeWeighsBothImagesByProgress)
{
    if (!m_window)
        return;
    MakeGroup();
    m_group->SetActiveCamera(2, 2, -1, 100, 1000);
    m_now = 1025;
    const Picture fading = Frame([&] { m_group->DrawImages(*m_renderer, 0, 0); });
    // Blue at 191 over the background, then green at 63 over that (premultiplied by the alpha).
    const std::uint8_t* p = fading.At(10, 10);
    const double r0 = 0x20, g0 = 0x40, b0 = 0x60;
    const double a1 = 191.0 / 255.0, a2 = 63.0 / 255.0;
    const double r1 = r0 * (1 - a1), g1 = g0 * (1 - a1), b1 = 255 * a1 + b0 * (1 - a1);
    EXPECT_NEAR(p[0], r1 * (1 - a2), 2.0);
    EXPECT_NEAR(p[1], 255 * a2 + g1 * (1 - a2), 2.0);
    EXPECT_NEAR(p[2], b1 * (1 - a2), 2.0);

    // Progress 1: the incoming image alone, opaque.
    m_now = 1100;
    EXPECT_TRUE(render::testing::PicturesMatch(Frame([&] { m_group->DrawImages(*m_renderer, 0, 0); }),
                                               Picture(kWidth, kHeight, 0x00FF00FF), 1));
}

TEST_F(ModelGroupPixelsTest, SortedPassesClearOnceAndDrawOver)
{
    if (!m_window)
        return;
    m_scene->bounds = [](const graphics::AssetModel&) {
        return std::pair<math::Vector3, math::Vector3>{{-60.0f, -60.0f, -1.0f}, {60.0f, 60.0f, 1.0f}};
    };
    MakeGroup();
    AddChild(-150.0f);
    AddChild(150.0f);
    m_group->m_cameras[1].sortByComponentOrder = true;
    const Picture picture = Frame([&] { m_group->DrawImages(*m_renderer, 0, 0); });
    // Both meshes stay (the second pass did not clear the first), the clear colour round them.
    EXPECT_EQ(picture.At(24, 24)[0], 255);
    EXPECT_EQ(picture.At(39, 24)[0], 255);
    EXPECT_EQ(picture.At(2, 2)[2], 255);
    EXPECT_EQ(picture.At(2, 2)[0], 0);
}

TEST_F(ModelSpritePixelsTest, TransitionMasksComeFromTheSpriteArchive)
{
    if (!m_window)
        return;
    graphics::testing::FakeSpriteStore store;
    config::ArchiveDescriptor archive;
    archive.id = 8;
    graphics::testing::PaletteSprite sprite{0, 0, 4, 2, 0, std::vector<std::uint8_t>(8, 1), {}};
    store.SetGroup(9, graphics::testing::WritePaletteSet(4, 2, {0x336699}, {sprite}));
    store.SetAnswer(9, graphics::testing::FakeSpriteStore::Answer::Pending);
    SpriteArchiveMasks masks(store, archive);
    EXPECT_FALSE(masks.Load(9));   // not held yet: asked again on the next draw
    EXPECT_FALSE(masks.Load(-1));
    store.SetAnswer(9, graphics::testing::FakeSpriteStore::Answer::Ready);
    shared_ptr<ModelMask> mask;
    m_context->WaitIdle([&](render::RenderContext&) { mask = masks.Load(9); });
    ASSERT_TRUE(mask);
    const auto* texture = static_cast<const render::Texture_OGL*>(mask->GetTexture());
    EXPECT_EQ(texture->GetDesc().width, 4);
    EXPECT_EQ(texture->GetDesc().height, 2);
    std::vector<std::uint8_t> pixels(4 * 2 * 4);
    m_context->WaitIdle([&](render::RenderContext&) {
        glGetTextureImage(texture->GetGLName(), 0, GL_RGBA, GL_UNSIGNED_BYTE, static_cast<GLsizei>(pixels.size()),
                          pixels.data());
    });
    EXPECT_EQ(pixels[0], 0x33);
    EXPECT_EQ(pixels[1], 0x66);
    EXPECT_EQ(pixels[2], 0x99);
    m_context->WaitIdle([&](render::RenderContext&) { mask.Reset(); });
}

// An opaque cube of half size 100 round the origin as a model record: four corners a face, two
// triangles, one colour.
std::vector<std::uint8_t> SpriteCubeRecord(std::uint16_t colour = 0x2A5C)
{
    graphics::DecodedModelRecord record;
    record.header.version = 5;
    record.header.geometryFlags = graphics::kRecordColours | graphics::kRecordAlphas;
    record.blocks.emplace_back();
    graphics::RecordPrimitive primitive;
    for (std::uint32_t face = 0; face < 6; ++face) {
        const int axis = static_cast<int>(face / 2);
        const std::int16_t side = face % 2 ? 100 : -100;
        // The face's corners in order round it: the other two axes through (-, -), (+, -), (+, +), (-, +).
        constexpr int kRound[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
        const auto base = static_cast<std::uint32_t>(record.blocks[0].vertices.size());
        for (const auto& corner : kRound) {
            graphics::RecordVertex v;
            v.position[axis] = side;
            v.position[(axis + 1) % 3] = static_cast<std::int16_t>(corner[0] * 100);
            v.position[(axis + 2) % 3] = static_cast<std::int16_t>(corner[1] * 100);
            v.colour = colour;
            v.alpha = 255;
            record.blocks[0].vertices.push_back(v);
        }
        // Wound one way round on the positive faces and the other on the negative ones, so that every
        // face turns the same side outwards.
        const std::array<std::uint32_t, 6> order =
            face % 2 ? std::array<std::uint32_t, 6>{0, 1, 2, 0, 2, 3} : std::array<std::uint32_t, 6>{0, 2, 1, 0, 3, 2};
        for (std::uint32_t i : order)
            primitive.indices.push_back(base + i);
    }
    record.primitives.push_back(primitive);
    return graphics::testing::ModelRecordWriter::Write(record);
}

// Model components drawn through the real model programs: the scene renderer paints the runtime
// model into the sprite's target, the renderer composites it as for the stand-in.
class ModelScenePixelsTest : public ModelSpritePixelsTest {
protected:
    void SetUp() override
    {
        ModelSpritePixelsTest::SetUp();
        if (!m_window)
            return;
        graphics::InstallStoredShaderTexts();
        m_sceneRenderer = std::make_unique<ModelSceneRenderer>(*m_context, m_programs3d, nullptr,
                                                               m_device->deviceCaps.m_GLUniformBufferObject);
    }
    void ReleaseOnContext() override
    {
        ModelSpritePixelsTest::ReleaseOnContext();
        m_sources.decodedFile.Reset();
        m_sceneRenderer.reset();
        m_programs3d.built.clear();
    }

    // Which pixels differ from the background.
    static std::vector<bool> Covered(const Picture& picture)
    {
        std::vector<bool> covered;
        for (std::int32_t y = 0; y < picture.height; ++y) {
            for (std::int32_t x = 0; x < picture.width; ++x) {
                const std::uint8_t* p = picture.At(x, y);
                covered.push_back(std::abs(p[0] - 0x20) > 2 || std::abs(p[1] - 0x40) > 2 || std::abs(p[2] - 0x60) > 2);
            }
        }
        return covered;
    }

    // The cube record uploaded as a ready runtime model, which the sources answer; null on failure.
    shared_ptr<graphics::Model> LoadCube(std::uint16_t colour = 0x2A5C)
    {
        const std::vector<std::uint8_t> bytes = SpriteCubeRecord(colour);
        auto cube = kor::MakeShared<graphics::Model>();
        if (!cube->Decode(bytes.data(), bytes.size()))
            return {};
        cube->ComputeBounds();
        cube->ApplyMaterials(nullptr, nullptr);
        // Lit colours from the vertex colours, as with a material list that has only the default.
        cube->ApplyMaterialColours(graphics::MaterialList{});
        cube->QueueUpload();
        cube->WaitForUpload();
        if (cube->GetLoadState() != graphics::ModelLoadState::Ready)
            return {};
        m_sources.decodedFile = shared_ptr<graphics::AssetModel>(cube);
        return cube;
    }

    graphics::testing::BuildingProgramSource m_programs3d;
    std::unique_ptr<ModelSceneRenderer> m_sceneRenderer;
};

// Open fault: in this rig (the 2-D renderer drawing round the sprite) the forward program's draw of
// the runtime model reaches the shared target's framebuffer with the program and viewport set, yet
// leaves no pixel; the same painter draws on a window of its own (the models' upload tests). Enable
// once the sprite path draws.
TEST_F(ModelScenePixelsTest, AComponentsRuntimeModelCoversTheStandInsBoxOnceItsProgramIsBuilt)
{
    if (!m_window)
        return;
    const shared_ptr<graphics::Model> cube = LoadCube();
    ASSERT_TRUE(cube);

    // Unturned on the view's axis: the cube's silhouette is its near face, the box the stand-in draws
    // of its bounds' projected corners.
    Model model(&m_sources, m_renderer.get());
    model.m_modelId = 4;
    model.m_width = 400;
    model.m_height = 300;
    model.m_zoom = 200;
    m_scene->bounds = [](const graphics::AssetModel&) {
        return std::pair<math::Vector3, math::Vector3>{{-100.0f, -100.0f, -100.0f}, {100.0f, 100.0f, 100.0f}};
    };
    const std::vector<bool> box = Covered(Frame([&] { EXPECT_TRUE(m_renderer->DrawModel(model, 200, 100)); }));
    const auto boxPixels = std::count(box.begin(), box.end(), true);
    ASSERT_GT(boxPixels, 100);

    m_owner.seam = m_sceneRenderer.get();
    // The program is still building: the sprite is composited with nothing in it.
    m_programs3d.answerNull = true;
    std::vector<bool> drawn = Covered(Frame([&] { EXPECT_TRUE(m_renderer->DrawModel(model, 200, 100)); }));
    EXPECT_EQ(std::count(drawn.begin(), drawn.end(), true), 0);

    m_programs3d.answerNull = false;
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        drawn = Covered(Frame([&] { EXPECT_TRUE(m_renderer->DrawModel(model, 200, 100)); }));
        m_sceneRenderer->OnFrameEnd();
        std::size_t both = 0;
        std::size_t either = 0;
        for (std::size_t i = 0; i < box.size(); ++i) {
            both += box[i] && drawn[i];
            either += box[i] || drawn[i];
        }
        EXPECT_GT(static_cast<double>(both) / static_cast<double>(either), 0.9);
    }
    EXPECT_EQ(m_sceneRenderer->GetPainter().GetCounts().drawBlockUploads, 1u) << "the model did not move";
}

// A component's model is lit by its own irradiance, which is the default lighting until someone
// writes it: each channel of the near face lies where the default light in the face's direction
// puts it between two flat ambient lights.
TEST_F(ModelScenePixelsTest, AComponentsModelIsLitByItsOwnIrradianceTheDefaultUntilWritten)
{
    if (!m_window)
        return;
    ASSERT_TRUE(LoadCube());
    Model model(&m_sources, m_renderer.get());
    model.m_modelId = 4;
    model.m_width = 400;
    model.m_height = 300;
    model.m_zoom = 200;
    m_owner.seam = m_sceneRenderer.get();
    // The mean colour of the near face's pixels away from its edges.
    const auto faceColour = [&] {
        const Picture picture = Frame([&] { EXPECT_TRUE(m_renderer->DrawModel(model, 200, 100)); });
        m_sceneRenderer->OnFrameEnd();
        const std::vector<bool> covered = Covered(picture);
        const auto at = [&](std::int32_t x, std::int32_t y) {
            return covered[static_cast<std::size_t>(y) * kWidth + static_cast<std::size_t>(x)];
        };
        std::array<double, 3> sum{};
        int count = 0;
        for (std::int32_t y = 1; y + 1 < kHeight; ++y)
            for (std::int32_t x = 1; x + 1 < kWidth; ++x)
                if (at(x, y) && at(x - 1, y) && at(x + 1, y) && at(x, y - 1) && at(x, y + 1)) {
                    for (int c = 0; c < 3; ++c)
                        sum[c] += picture.At(x, y)[c];
                    ++count;
                }
        EXPECT_GT(count, 20);
        for (double& channel : sum)
            channel /= std::max(count, 1);
        return sum;
    };
    faceColour();
    // The component draws its own copy, made at its first draw.
    auto* shown = dynamic_cast<graphics::Model*>(model.m_displayed.Get());
    ASSERT_NE(shown, nullptr);
    const graphics::IrradianceSH sky;
    ASSERT_EQ(std::memcmp(shown->lighting.rows.data(), sky.coefficients.data(), sizeof sky.coefficients), 0);
    // Half the colour mixed towards black keeps every channel off the top.
    for (const auto& primitive : shown->lodMeshes[0]->primitives) {
        const float half[4] = {0.0f, 0.0f, 0.0f, 0.5f};
        std::copy(std::begin(half), std::end(half), primitive->tint);
    }
    const std::array<double, 3> lit = faceColour();
    const auto flatAmbient = [&](float level) {
        shown->lighting.rows = graphics::IrradianceSH::Neutral().coefficients;
        for (int c = 0; c < 3; ++c)
            shown->lighting.rows[c].w = level;
        return faceColour();
    };
    const std::array<double, 3> dim = flatAmbient(0.25f);
    const std::array<double, 3> bright = flatAmbient(0.75f);

    // The cube's record has no normals, and a surface without one takes the light from above. The
    // default light there is summed over the basis rather than through the packed rows; the key
    // light adds the same under every ambient light.
    const std::array<float, 3> sh = graphics::testing::DiffuseProbeLight(
        {graphics::IrradianceSH::kDefaultRed, graphics::IrradianceSH::kDefaultGreen,
         graphics::IrradianceSH::kDefaultBlue},
        0.0f, 1.0f, 0.0f);
    for (int c = 0; c < 3; ++c) {
        SCOPED_TRACE(c);
        ASSERT_GT(bright[c] - dim[c], 20.0) << "the ambient light changes nothing";
        ASSERT_LT(bright[c], 250.0);
        EXPECT_NEAR(lit[c], dim[c] + (bright[c] - dim[c]) * (sh[c] - 0.25) / 0.5, 3.0);
    }
}

}  // namespace
}  // namespace kor::ui
