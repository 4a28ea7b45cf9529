/*
 * Runs a PostProcessController on a live GL context and checks which effects draw, into which
 * target, with which inputs, and what the destination holds afterwards. The recording effects log
 * each draw into one vector owned by the fixture and then copy source to viewport, so a chain of
 * them must give the same pixels as a single plain blit, which BlitReference makes without the
 * controller. The fixture also owns the render target pool, which lets tests look through its
 * entries and count targets still held once Process has returned. The pool must exist before the
 * controller, which is given a raw pointer to it.
 */
#include "graphics/view/postprocess/PostProcessController.h"
#include "graphics/view/postprocess/PostProcessPictures.h"
#include "graphics/view/testing/ViewGLFixture.h"
#include "hal/render/RenderContext.h"
#include "hal/render/TextureFormat.h"
#include "hal/render/rendertargets/OGL/RenderTarget_OGL.h"
#include "hal/render/rendertargets/RenderTargetPool.h"
#include "hal/render/textures/OGL/Texture_OGL.h"

#include <GL/glew.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kor::graphics {
namespace {

// Used for the reference blit alone. The recording effect passes 1, so the two option words differ
// only in bit 29.
constexpr std::uint32_t kRecordedOptions = (1u << 29) | 1u;

// What one effect draw was given.
struct RecordedDraw {
    std::string effect;
    // The target's name tells where a draw went: "ViewTest" is the fixture's own target, the
    // "PostProcessEffect..." names are intermediates.
    std::string destination;
    // Non-owning, kept mainly for identity checks against the textures a test passed in.
    render::Texture_OGL* source = nullptr;
    render::Texture_OGL* depth = nullptr;
    render::Viewport viewport;
    // Each of these three flags needs levels 0 and 1 of its chain to be present; one level alone
    // records false.
    bool hadDownsample = false;
    bool hadDepthMin = false;
    bool hadDepthMax = false;
};

// An effect that records its draws and passes the picture through: the source copied into the
// viewport of the destination.
class RecordingPostEffect final : public PostProcessEffect {
public:
    // The log is held by reference and must outlive the effect's draws. The effect starts enabled,
    // so it takes part as soon as it is added, unless a settings record switches it off later.
    RecordingPostEffect(std::string name, std::int32_t kind, std::int32_t orderKey, std::vector<RecordedDraw>& log,
                        std::uint32_t inputs = 0)
        : PostProcessEffect(kind, orderKey), m_name(std::move(name)), m_log(log), m_inputs(inputs)
    {
        m_enabled = true;
    }
    const char* GetName() const override { return m_name.c_str(); }
    // Two independent switches: m_enabled can be changed by a settings record, while
    // resourcesMissing is touched by tests alone and imitates an effect that is wanted but cannot
    // run.
    bool IsEnabled() const override { return m_enabled && !resourcesMissing; }
    std::uint32_t GetInputFlags() const override { return m_inputs; }
    // Logs first, then copies. The chain levels are queried here, during the draw, because that is
    // when an effect would use them. The destination and source must not be null, since both are
    // dereferenced.
    void Render(render::RenderContext& context, render::RenderTarget_OGL* destination, render::Texture_OGL* source,
                render::Texture_OGL* depth, const render::Viewport& viewport, ViewRenderTargets*,
                PostProcessController& controller) override
    {
        m_log.push_back({m_name, destination->GetName(), source, depth, viewport,
                         bool(controller.GetDownsampleLevel(0)) && bool(controller.GetDownsampleLevel(1)),
                         bool(controller.GetDepthMinLevel(0)) && bool(controller.GetDepthMinLevel(1)),
                         bool(controller.GetDepthMaxLevel(0)) && bool(controller.GetDepthMaxLevel(1))});
        // A blit reads from a framebuffer, not from a bare texture, so a target without textures
        // of its own is made on the first draw and reused to wrap whichever source comes in.
        if (!m_holder) {
            m_holder = kor::MakeShared<render::RenderTarget_OGL>();
            render::TextureDesc none;
            m_holder->Initialise("RecordingSource", GL_TEXTURE_2D, nullptr, 0, none, 0);
        }
        m_holder->SetColourTextures(&source, 1);
        // Blit rectangles are two corners, not origin and size: viewport {8, 4, 40, 52} becomes
        // {8, 4, 48, 56}. The whole source is always read, so a viewport of another size scales
        // the picture.
        const std::int32_t from[4] = {0, 0, source->GetDesc().width, source->GetDesc().height};
        const std::int32_t to[4] = {viewport.x, viewport.y, viewport.x + viewport.width,
                                    viewport.y + viewport.height};
        context.BlitRenderTarget(m_holder.Get(), destination, 0x4000, 1, from, to);
        // The holder outlives this draw, while the source may be an intermediate that a later step
        // renders into, so the attachment is dropped at once.
        m_holder->DetachAll();
    }

    bool resourcesMissing = false;

private:
    std::string m_name;
    // Refers to the fixture's m_draws. Sharing one vector between effects is what makes the order
    // of entries the order of draws.
    std::vector<RecordedDraw>& m_log;
    std::uint32_t m_inputs;
    kor::shared_ptr<render::RenderTarget_OGL> m_holder;
};

// The chain passes as calls: which chain each call was given.
class RecordingChainPasses final : public PostProcessChainPasses {
public:
    // Nothing is rendered by these overrides, so chain textures have no meaningful contents in
    // tests that install them; only presence and call order can be checked.
    void Downsample(render::RenderContext&, render::Texture_OGL*,
                    const std::array<kor::shared_ptr<render::RenderTarget_OGL>, 2>& chain) override
    {
        calls.push_back("downsample " + chain[0]->GetName() + " " + chain[1]->GetName());
    }
    void DepthDownsample(render::RenderContext&, render::Texture_OGL* depth,
                         const std::array<kor::shared_ptr<render::RenderTarget_OGL>, 2>& chain, bool minimum) override
    {
        // Logs the first level's name only, plus whether a depth texture arrived at all.
        calls.push_back(std::string(minimum ? "depth min " : "depth max ") + chain[0]->GetName() +
                        (depth ? " with depth" : " without depth"));
    }
    void Adapt(render::RenderContext&, render::Texture_OGL* quarter, float frameSeconds, float speed) override
    {
        // std::to_string prints floats with six decimals, so a frame time of 0.25f appears as
        // "0.250000" in the expected strings.
        calls.push_back("adapt " + std::to_string(quarter->GetDesc().width) + " " + std::to_string(frameSeconds) +
                        " " + std::to_string(speed));
    }
    std::vector<std::string> calls;
};

class PostProcessControllerTest : public testing::ViewGLFixture {
protected:
    void SetUp() override
    {
        ViewGLFixture::SetUp();
        // Without a window the base fixture gave no context to work with, so pool and controller
        // stay null; the resets in TearDown do nothing on null pointers.
        if (!m_window)
            return;
        m_pool = std::make_unique<render::RenderTargetPool>("GlobalRTManager", 32, -1, false);
        m_controller = std::make_unique<PostProcessController>(m_pool.get());
        // A clock stuck at zero keeps results independent of how long a test takes.
        m_controller->SetClock([] { return std::uint64_t{0}; });
    }
    void TearDown() override
    {
        // Reverse order of creation: effects, then the controller that uses the pool, then the
        // pool. All of them go before the base teardown because they own GL objects, which need
        // the context to be deleted.
        m_effects.clear();
        m_controller.reset();
        m_pool.reset();
        ViewGLFixture::TearDown();
    }

    // A size x size RGBA8 texture whose every texel differs from its neighbours.
    kor::shared_ptr<render::Texture_OGL> MakePattern(int size)
    {
        // The cast comes before the multiplication, so the product is computed in size_t rather
        // than int.
        std::vector<std::uint8_t> texels(static_cast<std::size_t>(size) * size * 4);
        for (int y = 0; y < size; ++y) {
            for (int x = 0; x < size; ++x) {
                std::uint8_t* t = &texels[(static_cast<std::size_t>(y) * size + x) * 4];
                // Red encodes the column and green the row. Up to size 64 neither wraps: column 63
                // gives 63 * 4 + 3 = 255 and row 63 gives 253. Flipped or shifted copies therefore
                // change the pixels.
                t[0] = static_cast<std::uint8_t>(x * 4 + 3);
                t[1] = static_cast<std::uint8_t>(y * 4 + 1);
                t[2] = static_cast<std::uint8_t>((x * 7 + y * 13) & 0xFF);
                t[3] = 255;
            }
        }
        auto texture = kor::MakeShared<render::Texture_OGL>(GL_TEXTURE_2D);
        render::TextureDesc desc;
        desc.width = size;
        desc.height = size;
        desc.format = render::TextureFormat_RGBA8;
        // EXPECT rather than ASSERT, because an ASSERT needs a function returning void.
        EXPECT_TRUE(texture->Create(desc, texels.data(), texels.size()));
        return texture;
    }
    kor::shared_ptr<render::RenderTarget_OGL> MakeCleared(std::uint8_t grey)
    {
        kor::shared_ptr<render::RenderTarget_OGL> target = MakeTarget();
        // Dividing by 255 makes the 8-bit target store the given byte again, so grey 77 reads back
        // as 0x4D in each colour channel.
        const float v = static_cast<float>(grey) / 255.0f;
        const render::ClearColourValue colour{{v, v, v, 1.0f}};
        m_context->Clear(target.Get(), &colour, 1, 1.0f, 0, 0x4000);
        return target;
    }
    // The returned reference stays valid until TearDown, since m_effects holds a share of the
    // effect whatever the controller does with its own.
    RecordingPostEffect& AddRecording(const std::string& name, std::int32_t kind, std::int32_t key,
                                      std::uint32_t inputs = 0)
    {
        auto effect = kor::MakeShared<RecordingPostEffect>(name, kind, key, m_draws, inputs);
        m_effects.push_back(effect);
        m_controller->AddEffect(effect);
        return *effect;
    }
    void Process(render::RenderTarget_OGL* destination, render::Texture_OGL* source, render::Viewport viewport,
                 render::Texture_OGL* depth = nullptr)
    {
        // The fixed last argument is the frame time in seconds; it reaches the adaptation pass and
        // shows up in that test's expected call.
        m_controller->Process(*m_context, destination, source, depth, viewport, render::ViewTransforms{}, 0.25f);
    }
    // Pooled targets someone besides the pool holds.
    std::size_t Leased() const
    {
        // The pool's entry accounts for one reference itself, so a use count of 2 or more means
        // another holder.
        std::size_t count = 0;
        for (const render::RenderTargetPool::Entry& entry : m_pool->GetEntries())
            count += entry.target.UseCount() > 1 ? 1 : 0;
        return count;
    }
    // The reference: a framebuffer blit of source into the viewport of a fresh cleared target.
    std::vector<std::uint8_t> BlitReference(render::Texture_OGL* source, const render::Viewport& viewport,
                                            std::uint8_t grey)
    {
        // The target is cleared to the same grey as the tested destination, so a full comparison
        // also covers pixels outside the viewport and catches a draw that spills over.
        kor::shared_ptr<render::RenderTarget_OGL> reference = MakeCleared(grey);
        auto holder = kor::MakeShared<render::RenderTarget_OGL>();
        render::TextureDesc none;
        holder->Initialise("Reference", GL_TEXTURE_2D, nullptr, 0, none, 0);
        holder->SetColourTextures(&source, 1);
        const std::int32_t from[4] = {0, 0, source->GetDesc().width, source->GetDesc().height};
        const std::int32_t to[4] = {viewport.x, viewport.y, viewport.x + viewport.width,
                                    viewport.y + viewport.height};
        m_context->BlitRenderTarget(holder.Get(), reference.Get(), 0x4000, kRecordedOptions, from, to);
        holder->DetachAll();
        return ReadTarget(*reference);
    }

    std::unique_ptr<render::RenderTargetPool> m_pool;
    std::unique_ptr<PostProcessController> m_controller;
    std::vector<kor::shared_ptr<RecordingPostEffect>> m_effects;
    std::vector<RecordedDraw> m_draws;
};

TEST_F(PostProcessControllerTest, AllEffectsOffCopiesTheSourceExactlyIntoTheViewport)
{
    RecordingPostEffect& effect = AddRecording("tone map", 1, 1);
    // The effect stays registered but disabled, which tests the filtering of effects and not
    // merely an empty list.
    effect.m_enabled = false;
    kor::shared_ptr<render::Texture_OGL> source = MakePattern(kTargetSize);
    kor::shared_ptr<render::RenderTarget_OGL> destination = MakeCleared(9);
    const render::Viewport viewport{8, 4, 40, 52, 0.0f, 1.0f};
    Process(destination.Get(), source.Get(), viewport);
    EXPECT_EQ(ReadTarget(*destination), BlitReference(source.Get(), viewport, 9));
    EXPECT_TRUE(m_draws.empty());
    EXPECT_TRUE(m_pool->GetEntries().empty()) << "a plain copy takes no intermediate target";

    // Same size, whole viewport: texel for texel.
    kor::shared_ptr<render::RenderTarget_OGL> whole = MakeCleared(0);
    Process(whole.Get(), source.Get(), {0, 0, kTargetSize, kTargetSize, 0.0f, 1.0f});
    // PixelAt packs red into the top byte. Texel (5, 7) has red 23, green 29, blue 35 + 91 = 126
    // and alpha 255, which is 0x171D7EFF.
    const std::vector<std::uint8_t> pixels = ReadTarget(*whole);
    EXPECT_EQ(PixelAt(pixels, 5, 7), (std::uint32_t{5 * 4 + 3} << 24) | (std::uint32_t{7 * 4 + 1} << 16) |
                                          (std::uint32_t{(5 * 7 + 7 * 13) & 0xFF} << 8) | 255u);

    // The source already is the destination's picture: nothing is drawn.
    kor::shared_ptr<render::RenderTarget_OGL> self = MakeCleared(77);
    // Reading and writing the same texture in one blit is undefined where the regions overlap. One
    // of the pixels read below lies outside the viewport, the other inside its 10 to 30 range.
    Process(self.Get(), self->GetColourTextures()[0], {10, 10, 20, 20, 0.0f, 1.0f});
    const std::vector<std::uint8_t> unchanged = ReadTarget(*self);
    EXPECT_EQ(PixelAt(unchanged, 0, 0), 0x4D4D4DFFu);
    EXPECT_EQ(PixelAt(unchanged, 15, 15), 0x4D4D4DFFu);
}

TEST_F(PostProcessControllerTest, TheOnlyEffectDrawsStraightIntoAnEqualSizedDestination)
{
    AddRecording("tone map", 1, 1);
    kor::shared_ptr<render::Texture_OGL> source = MakePattern(kTargetSize);
    kor::shared_ptr<render::RenderTarget_OGL> destination = MakeCleared(0);
    // The viewport is smaller than the target on purpose: the size that matters for drawing
    // directly is the target's, and the effect receives this viewport unchanged.
    const render::Viewport viewport{4, 6, 50, 40, 0.0f, 1.0f};
    Process(destination.Get(), source.Get(), viewport);
    ASSERT_EQ(m_draws.size(), 1u);
    EXPECT_EQ(m_draws[0].destination, "ViewTest");
    EXPECT_EQ(m_draws[0].source, source.Get()) << "no copy is made of a plain source";
    EXPECT_EQ(m_draws[0].viewport, viewport);
    EXPECT_EQ(m_draws[0].depth, nullptr);
    EXPECT_EQ(ReadTarget(*destination), BlitReference(source.Get(), viewport, 0));
    EXPECT_EQ(Leased(), 0u) << "every target goes back to the pool";
}

TEST_F(PostProcessControllerTest, ADestinationOfAnotherSizeGetsTheChainBlittedScaledIntoItsViewport)
{
    // The chain runs at the source's 32 x 32 size and alternates between two intermediates: the
    // first draw goes into the Dst target, the second reads that and writes the Src target.
    // Scaling happens once, in the closing blit.
    AddRecording("FXAA", 2, 0);
    AddRecording("outline", 3, 0);
    kor::shared_ptr<render::Texture_OGL> source = MakePattern(32);
    kor::shared_ptr<render::RenderTarget_OGL> destination = MakeCleared(0);
    const render::Viewport viewport{2, 3, 60, 58, 0.0f, 1.0f};
    Process(destination.Get(), source.Get(), viewport);
    ASSERT_EQ(m_draws.size(), 2u);
    EXPECT_EQ(m_draws[0].effect, "FXAA") << "equal order keys keep insertion order";
    EXPECT_EQ(m_draws[0].destination, "PostProcessEffectDstRT");
    EXPECT_EQ(m_draws[1].destination, "PostProcessEffectSrcRT");
    EXPECT_EQ(m_draws[1].viewport, (render::Viewport{0, 0, 32, 32, 0.0f, 1.0f}));
    // The two passes inside the chain copy texel for texel at equal size, so a single scaled blit
    // from the original source is a valid reference for the whole run.
    EXPECT_EQ(ReadTarget(*destination), BlitReference(source.Get(), viewport, 0));
    EXPECT_EQ(Leased(), 0u);
}

TEST_F(PostProcessControllerTest, AMultisampledSourceIsResolvedByTheCopyStepWithoutDepth)
{
    // Devices below four colour samples cannot create the source target, so the test is skipped
    // there.
    if (m_device->deviceCaps.m_maxColourTextureSamples < 4)
        GTEST_SKIP() << "no 4-sample colour targets";
    AddRecording("tone map", 1, 1);
    auto multisampled = kor::MakeShared<render::RenderTarget_OGL>();
    render::TextureDesc colour;
    colour.width = kTargetSize;
    colour.height = kTargetSize;
    colour.format = render::TextureFormat_RGBA8;
    colour.samples = 4;
    render::TextureDesc none;
    ASSERT_TRUE(multisampled->Initialise("Multisampled", GL_TEXTURE_2D_MULTISAMPLE, &colour, 1, none,
                                         render::RenderTargetFlag_Synchronous));
    const render::ClearColourValue red{{1.0f, 0.0f, 0.0f, 1.0f}};
    m_context->Clear(multisampled.Get(), &red, 1, 1.0f, 0, 0x4000);
    kor::shared_ptr<render::RenderTarget_OGL> destination = MakeCleared(0);
    Process(destination.Get(), multisampled->GetColourTextures()[0], {0, 0, kTargetSize, kTargetSize, 0.0f, 1.0f});
    ASSERT_EQ(m_draws.size(), 1u);
    // The effect must see a different, single-sample texture, because a multisampled one cannot be
    // read through an ordinary 2D sampler.
    EXPECT_NE(m_draws[0].source, multisampled->GetColourTextures()[0]);
    ASSERT_NE(m_draws[0].source, nullptr);
    EXPECT_EQ(m_draws[0].source->GetDesc().samples, 1);
    EXPECT_EQ(m_draws[0].depth, nullptr);
    // No depth was passed to Process, so no intermediate should have been created with a depth
    // attachment.
    for (const render::RenderTargetPool::Entry& entry : m_pool->GetEntries())
        EXPECT_EQ(entry.target->GetDepthStencilTexture(), nullptr) << entry.key.name;
    const std::vector<std::uint8_t> pixels = ReadTarget(*destination);
    EXPECT_EQ(PixelAt(pixels, 0, 0), 0xFF0000FFu);
    EXPECT_EQ(PixelAt(pixels, 63, 63), 0xFF0000FFu);
}

TEST_F(PostProcessControllerTest, InputFlagsPrepareExactlyTheirChains)
{
    RecordingChainPasses passes;
    m_controller->SetChainPasses(&passes);
    kor::shared_ptr<render::Texture_OGL> source = MakePattern(kTargetSize);
    auto depthTarget = kor::MakeShared<render::RenderTarget_OGL>();
    render::TextureDesc depthDesc;
    depthDesc.width = kTargetSize;
    depthDesc.height = kTargetSize;
    depthDesc.format = render::TextureFormat_D24;
    // A depth-only target: no colour descriptions and a colour count of zero.
    ASSERT_TRUE(depthTarget->Initialise("SceneDepth", GL_TEXTURE_2D, nullptr, 0, depthDesc,
                                        render::RenderTargetFlag_Synchronous));
    render::Texture_OGL* depth = depthTarget->GetDepthStencilTexture();
    ASSERT_NE(depth, nullptr);
    struct Case {
        std::uint32_t flags;
        std::vector<std::string> calls;
        bool downsample, depthMin, depthMax, depthCopy;
    };
    // One input bit per row. Bit 2 asks for the depth copy alone; 4 and 8 add a depth chain on top
    // of that copy; 16 needs the colour downsample first, because adaptation reads its
    // quarter-size level, here 16 wide.
    const Case cases[] = {
        {1, {"downsample PostProcessDownsampleRT0 PostProcessDownsampleRT1"}, true, false, false, false},
        {2, {}, false, false, false, true},
        {4, {"depth min PostProcessDownsampleDepthMinRT with depth"}, false, true, false, true},
        {8, {"depth max PostProcessDownsampleDepthMaxRT with depth"}, false, false, true, true},
        {16,
         {"downsample PostProcessDownsampleRT0 PostProcessDownsampleRT1", "adapt 16 0.250000 0.500000"},
         true,
         false,
         false,
         false},
    };
    kor::shared_ptr<render::RenderTarget_OGL> destination = MakeCleared(0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags);
        auto probe = kor::MakeShared<RecordingPostEffect>("probe", 1, 1, m_draws, c.flags);
        m_effects.push_back(probe);
        // Shutdown removes the previous probe; otherwise the draw count below would grow with each
        // case. The chain passes are installed again after it and before the new probe runs.
        m_controller->Shutdown();
        m_controller->SetChainPasses(&passes);
        m_controller->AddEffect(probe);
        // Both logs accumulate, so they are emptied per case to compare this run alone.
        passes.calls.clear();
        m_draws.clear();
        Process(destination.Get(), source.Get(), {0, 0, kTargetSize, kTargetSize, 0.0f, 1.0f}, depth);
        EXPECT_EQ(passes.calls, c.calls);
        ASSERT_EQ(m_draws.size(), 1u);
        EXPECT_EQ(m_draws[0].hadDownsample, c.downsample);
        EXPECT_EQ(m_draws[0].hadDepthMin, c.depthMin);
        EXPECT_EQ(m_draws[0].hadDepthMax, c.depthMax);
        EXPECT_EQ(m_draws[0].depth != nullptr, c.depthCopy);
        if (c.depthCopy) {
            EXPECT_NE(m_draws[0].depth, depth) << "effects get the chain's copy of the depth";
        }
        EXPECT_EQ(Leased(), 0u);
    }
}

TEST_F(PostProcessControllerTest, ATargetThePoolCannotProvideEndsProcessAndHandsEveryTargetBack)
{
    // A 1 x 1 scene has no half-size level for its downsample chain.
    AddRecording("tone map", 1, 1, PostProcessInput_SceneDownsample);
    kor::shared_ptr<render::Texture_OGL> source = MakePattern(1);
    kor::shared_ptr<render::RenderTarget_OGL> destination = MakeCleared(33);
    const std::size_t before = Leased();
    // Many repeats, so that a target kept on the early exit would add up in the pool instead of
    // passing unnoticed.
    for (int i = 0; i < 1000; ++i)
        Process(destination.Get(), source.Get(), {0, 0, kTargetSize, kTargetSize, 0.0f, 1.0f});
    EXPECT_EQ(Leased(), before);
    EXPECT_TRUE(m_draws.empty());
    EXPECT_EQ(PixelAt(ReadTarget(*destination), 0, 0), 0x212121FFu) << "the destination keeps its contents";
}

TEST_F(PostProcessControllerTest, AnEffectMissingItsResourcesIsSkippedAndNeverTheFinalEffect)
{
    AddRecording("tone map", 1, 1);
    RecordingPostEffect& broken = AddRecording("FXAA", 2, 0);
    // The unusable effect sorts last. If it were still picked as the final one, the tone map would
    // draw into an intermediate and the destination would keep its clear colour.
    broken.resourcesMissing = true;
    kor::shared_ptr<render::Texture_OGL> source = MakePattern(kTargetSize);
    kor::shared_ptr<render::RenderTarget_OGL> destination = MakeCleared(0);
    const render::Viewport viewport{0, 0, kTargetSize, kTargetSize, 0.0f, 1.0f};
    Process(destination.Get(), source.Get(), viewport);
    ASSERT_EQ(m_draws.size(), 1u);
    EXPECT_EQ(m_draws[0].effect, "tone map");
    EXPECT_EQ(m_draws[0].destination, "ViewTest") << "the last working effect is the final one";
    EXPECT_EQ(ReadTarget(*destination), BlitReference(source.Get(), viewport, 0));
}

TEST_F(PostProcessControllerTest, APictureRunsWithItsRecordPushedAndTheTopIsBackAfter)
{
    RecordingPostEffect& fxaa = AddRecording("FXAA", PostProcessKind_Fxaa, 0);
    PostProcessSettingsStack stack;
    // Must follow AddRecording: the reset applies the default record to effects the controller
    // already knows, turning off the FXAA effect that had enabled itself.
    stack.Reset(m_controller.get());
    ASSERT_FALSE(fxaa.m_enabled) << "the default record has FXAA off";
    kor::shared_ptr<render::Texture_OGL> source = MakePattern(kTargetSize);
    kor::shared_ptr<render::RenderTarget_OGL> destination = MakeCleared(0);
    const render::Viewport viewport{0, 0, kTargetSize, kTargetSize, 0.0f, 1.0f};
    // Derived from the current top record, so settings the interface picture does not change carry
    // over.
    const PostProcessSettings record = MakeInterfaceModelRecord(*stack.GetTop(), {1.0f, 0.0f, 2.0f, 1.0f});
    ProcessPicture(stack, *m_controller, record, *m_context, destination.Get(), source.Get(), nullptr, viewport,
                   render::ViewTransforms{}, 0.0f);
    ASSERT_EQ(m_draws.size(), 1u) << "the interface record switches FXAA on for its picture";
    EXPECT_EQ(m_draws[0].destination, "ViewTest");
    // These three checks show the record was popped again: the effect is off, one record is left
    // on the stack, and the exposure key heads for the default 0.55 once more.
    EXPECT_FALSE(fxaa.m_enabled);
    EXPECT_EQ(stack.GetDepth(), 1u);
    EXPECT_EQ(m_controller->m_transitions[PostProcessController::Transition_ExposureKey].endValue, 0.55f);
    EXPECT_EQ(ReadTarget(*destination), BlitReference(source.Get(), viewport, 0));
}

}  // namespace
}  // namespace kor::graphics
