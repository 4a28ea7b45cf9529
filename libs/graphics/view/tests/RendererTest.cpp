/*
 * Checks the renderer's choices, set-up, per-frame state and teardown, then the pools, hash,
 * arrays and staging holder that support it. The renderer tests build their objects from a setup
 * with a fixed thread count and no device registration, then call into them and read their members
 * directly. Size, passes, particle materials and shutdown are exercised separately, so each test
 * performs just the bring-up it needs. The rest pose is the one piece of state that renderers
 * share, and its test therefore follows two renderers alive at once. The support tests compare
 * addresses and live counts to tell reused storage from new storage.
 */
#include "graphics/view/postprocess/PostProcessEffects.h"
#include "graphics/view/Renderer.h"
#include "graphics/view/ForwardLightingPass.h"
#include "graphics/view/RendererSupport.h"
#include "graphics/view/SharedRestPose.h"
#include "graphics/animation/SkeletalPose.h"
#include "graphics/shaders/ShaderManager.h"
#include "graphics/shaders/effects/EffectRegistry.h"
#include "graphics/ui/textures/TextureManager.h"
#include "hal/render/DeviceCaps.h"
#include "hal/render/TextureFormat.h"
#include "hal/render/buffers/ContentHashCache.h"

#include "core/threadpool/ThreadPool.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

namespace kor::graphics {
namespace {

// The thread count is passed in rather than read from the machine, so pool sizes come out the same
// wherever the tests run.
RendererSetup QuietSetup(std::uint32_t threads = 2)
{
    RendererSetup setup;
    setup.hardwareThreads = threads;
    setup.registerWithDevice = false;
    return setup;
}

TEST(RendererTest, ImmediatePoolSizeFollowsHardwareThreads)
{
    // The pairs fit half the hardware threads, rounded down and held between 2 and 8: 7 gives 3,
    // 15 gives 7, 1 is raised to 2 and 64 is cut to 8. They sit on both sides of each step, so a
    // change in rounding or limits shows up.
    const struct {
        std::uint32_t hardware;
        std::int32_t workers;
    } cases[] = {{1, 2}, {5, 2}, {6, 3}, {7, 3}, {14, 7}, {15, 7}, {16, 8}, {64, 8}};
    for (const auto& c : cases)
        EXPECT_EQ(Renderer::ImmediateThreadCount(c.hardware), c.workers) << c.hardware;
    // The renderer's pool is made that size.
    Renderer renderer(QuietSetup(14));
    ASSERT_TRUE(renderer.m_immediateTP);
    EXPECT_EQ(renderer.m_immediateTP->GetThreadCount(), 7);
    EXPECT_EQ(renderer.m_immediateTP->GetName(), "ImmediateTP");
    EXPECT_EQ(renderer.workerPool, renderer.m_immediateTP.get());
    // Its workers run below normal priority (a higher nice value than this thread's).
    const int own = ::getpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()));
    // The count is atomic because several workers may run the lambda at once. Reading it right
    // after RunOnEachWorker relies on that call returning only when the workers have finished,
    // which the by-reference capture needs too.
    std::atomic<int> lowered{0};
    renderer.m_immediateTP->RunOnEachWorker([&lowered, own] {
        if (::getpriority(PRIO_PROCESS, static_cast<id_t>(::gettid())) > own)
            ++lowered;
    });
    // Nice values have an upper limit, so a process started at an already high value may leave the
    // workers no room to go higher. The count is checked only when this thread starts near normal
    // priority.
    if (own < 2) {
        EXPECT_EQ(lowered.load(), 7);
    }
}

TEST(RendererTest, FormatsAndSamplesFollowTheCapabilities)
{
    render::DeviceCaps all;
    all.m_renderableR11G11B10F = all.m_renderableRGBA16F = all.m_renderableRGBA32F = true;
    all.m_renderableDepth32F = all.m_renderableDepth24 = all.m_renderableDepth24Stencil8 = true;
    all.m_renderableR8 = true;
    EXPECT_EQ(Renderer::ChooseHdrFormat(all), render::TextureFormat_R11G11B10F);
    EXPECT_EQ(Renderer::ChooseDepthFormat(all), render::TextureFormat_D32F);
    EXPECT_EQ(Renderer::ChooseSsaoFormat(all), render::TextureFormat_R8);

    // Taking away the preferred format one step at a time exposes the fallback order. Colour goes
    // from R11G11B10F to RGBA16F to RGBA32F, and depth from D32F to D24 to D24S8.
    render::DeviceCaps some = all;
    some.m_renderableR11G11B10F = false;
    some.m_renderableDepth32F = false;
    EXPECT_EQ(Renderer::ChooseHdrFormat(some), render::TextureFormat_RGBA16F);
    EXPECT_EQ(Renderer::ChooseDepthFormat(some), render::TextureFormat_D24);
    some.m_renderableRGBA16F = false;
    some.m_renderableDepth24 = false;
    EXPECT_EQ(Renderer::ChooseHdrFormat(some), render::TextureFormat_RGBA32F);
    EXPECT_EQ(Renderer::ChooseDepthFormat(some), render::TextureFormat_D24S8);

    // Default capabilities claim no support, so these are the last resorts, returned without a
    // capability to back them.
    const render::DeviceCaps none;
    EXPECT_EQ(Renderer::ChooseHdrFormat(none), render::TextureFormat_RGBA8);
    EXPECT_EQ(Renderer::ChooseDepthFormat(none), render::TextureFormat_D16);
    EXPECT_EQ(Renderer::ChooseSsaoFormat(none), render::TextureFormat_RGB565);

    render::DeviceCaps multi;
    multi.m_GLTextureMultisample = true;
    multi.m_maxColourTextureSamples = 8;
    multi.m_maxDepthTextureSamples = 4;
    // The smallest of the request and the two limits wins: 8 requested, 8 for colour and 4 for
    // depth give 4. A request of 2 is under both limits and stays 2, while missing multisample
    // support gives 1.
    EXPECT_EQ(Renderer::ChooseSampleCount(multi, 8), 4);
    EXPECT_EQ(Renderer::ChooseSampleCount(multi, 2), 2);
    EXPECT_EQ(Renderer::ChooseSampleCount(none, 8), 1);
}

TEST(RendererTest, RenderSizeIsScaledTruncatedAndNeverZero)
{
    Renderer plain(QuietSetup());
    EXPECT_FALSE(plain.CreateRenderTargets(1));  // no render size yet
    // The result says whether the size changed. Zero is raised to 1 by 1, so the first call
    // reports a change and the identical call below does not.
    EXPECT_TRUE(plain.SetRenderSize(0, 0));
    EXPECT_EQ(plain.GetRenderWidth(), 1u);
    EXPECT_EQ(plain.GetRenderHeight(), 1u);
    EXPECT_FALSE(plain.SetRenderSize(0, 0));

    // The callback captures this variable by reference, so later assignments change the factor
    // that the next SetRenderSize sees. It is declared before the renderer so that it outlives it.
    float scale = 0.5f;
    RendererSetup setup = QuietSetup();
    setup.renderScale = [&scale] { return scale; };
    Renderer scaled(std::move(setup));
    // 1919 times 0.5 is 959.5, which is cut to 959 rather than rounded to 960.
    EXPECT_TRUE(scaled.SetRenderSize(1919, 1080));
    EXPECT_EQ(scaled.GetRenderWidth(), 959u);
    EXPECT_EQ(scaled.GetRenderHeight(), 540u);
    // A factor of 0 or below counts as 1, not as a one-pixel world.
    for (float bad : {0.0f, -2.0f}) {
        scale = bad;
        scaled.SetRenderSize(1280, 720);
        EXPECT_EQ(scaled.GetRenderWidth(), 1280u) << bad;
        EXPECT_EQ(scaled.GetRenderHeight(), 720u) << bad;
    }
    // Without a window factor the renderer's own one (the render-scale option) applies from the
    // next size on.
    plain.SetRenderScale(1.5f);
    // 320 by 180 times 1.5 is 480 by 270. Repeating the same size with the same factor reports no
    // change.
    EXPECT_TRUE(plain.SetRenderSize(320, 180));
    EXPECT_EQ(plain.GetRenderWidth(), 480u);
    EXPECT_EQ(plain.GetRenderHeight(), 270u);
    EXPECT_FALSE(plain.SetRenderSize(320, 180));
}

TEST(RendererTest, QueryModeFollowsTheHeldBatches)
{
    std::vector<kor::shared_ptr<OcclusionQueryBatch>> batches;
    batches.push_back(kor::MakeShared<OcclusionQueryBatch>());
    batches.push_back(kor::MakeShared<OcclusionQueryBatch>());
    EXPECT_EQ(Renderer::QueryModeOf(batches), 0);  // only the renderer holds them
    // This second reference is what makes the batch count as held elsewhere; batches[0] still has
    // the vector as its only owner.
    kor::shared_ptr<OcclusionQueryBatch> other = batches[1];
    EXPECT_EQ(Renderer::QueryModeOf(batches), 2);  // held elsewhere, no active queries
    other->m_active = true;
    EXPECT_EQ(Renderer::QueryModeOf(batches), 2);  // active but without queries
    other->m_queries.Initialise(render::GpuQuery::AnySamplesPassed, 1);
    EXPECT_EQ(Renderer::QueryModeOf(batches), 1);

    Renderer renderer(QuietSetup());
    // Copying the vector gives both batches an owner outside the renderer, so the first now counts
    // as held without active queries. The mode is still 1, which shows that one active batch with
    // queries outweighs the others.
    renderer.m_queryBatches = batches;
    renderer.BeginFrame(0.016);
    EXPECT_EQ(renderer.GetQueryMode(), 1);
    other.Reset();
    // The new batch has the renderer's list as its sole owner, and BeginFrame works the mode out
    // afresh, so the earlier 1 does not linger.
    renderer.m_queryBatches = {kor::MakeShared<OcclusionQueryBatch>()};
    renderer.BeginFrame(0.016);
    EXPECT_EQ(renderer.GetQueryMode(), 0);
}

TEST(RendererTest, PassSetUpOrdersThePostEffectsWithOnlyToneMappingOn)
{
    Renderer renderer(QuietSetup());
    ASSERT_TRUE(renderer.InitPasses());
    std::vector<std::string> names;
    std::vector<bool> enabled;
    for (const kor::shared_ptr<PostProcessEffect>& effect : renderer.m_postProcess->GetEffects()) {
        names.push_back(effect->GetName());
        enabled.push_back(effect->m_enabled);
    }
    // Names and flags are collected in step, so index 2 in both lists is tone mapping, the one
    // effect that starts enabled.
    EXPECT_EQ(names, (std::vector<std::string>{"equirectangular", "depth of field", "tone mapping", "FXAA",
                                               "outline and shadow"}));
    EXPECT_EQ(enabled, (std::vector<bool>{false, false, true, false, false}));
    // Adding a held effect again changes nothing.
    renderer.m_postProcess->AddEffect(renderer.m_postEffects[1]);
    EXPECT_EQ(renderer.m_postProcess->GetEffects().size(), 5u);
    // The forward pass blurs its refraction layers with the controller's blur; the console's
    // 360-degree switch is there, off.
    ASSERT_NE(renderer.m_forwardPass, nullptr);
    EXPECT_TRUE(renderer.m_forwardPass->layerBlur);
    ASSERT_NE(renderer.m_capture, nullptr);
    EXPECT_FALSE(renderer.m_capture->IsEnabled());
}

TEST(RendererTest, PassSetUpResetsThePostSettingsAndTheFrameRefreshAppliesTheTop)
{
    Renderer renderer(QuietSetup());
    ASSERT_TRUE(renderer.InitPasses());
    ASSERT_EQ(renderer.m_postSettings.GetDepth(), 1u);
    // Edits to the top settings do not reach the effects by themselves; the Refresh below carries
    // them over, using the controller's own clock.
    PostProcessSettings* top = renderer.m_postSettings.GetTop();
    ASSERT_NE(top, nullptr);
    EXPECT_EQ(top->toneMap.toneMapOperator, 3);
    top->fxaa = true;
    top->fxaaPreset = 3;
    renderer.m_postSettings.Refresh(renderer.m_postProcess->Now());
    // The cast is unchecked and relies on the lookup by kind returning an FxaaEffect. A null
    // result stays null through the cast and is caught by the next line.
    const auto* fxaa = static_cast<const FxaaEffect*>(renderer.m_postProcess->FindEffect(PostProcessKind_Fxaa));
    ASSERT_NE(fxaa, nullptr);
    EXPECT_TRUE(fxaa->m_enabled);
    EXPECT_EQ(fxaa->GetPreset(), 3);
}

TEST(RendererTest, ProgramUnitsComeFromTheTextureUnitTable)
{
    Renderer renderer(QuietSetup());
    // Resetting the table fixes the number of units and clears earlier assignments, so it must
    // come before InitParticleMaterials for the numbers below to start at 0.
    renderer.m_textureUnits.Reset(16);
    ASSERT_TRUE(renderer.InitParticleMaterials());
    EXPECT_EQ(renderer.m_waterUnits.units, (std::vector<std::int32_t>{0, 1, 2, 3, 4, 5}));
    // The same slot ids share their units across programs.
    EXPECT_EQ(renderer.m_particleUnits.units, (std::vector<std::int32_t>{4, 5}));
    EXPECT_EQ(renderer.m_billboardUnits.units, (std::vector<std::int32_t>{4, 5}));

    // A table that runs out: -1 is a failure, never a unit.
    renderer.m_textureUnits.Reset(5);
    // Five units cover 0 to 4, but the water program needs six, so its last slot gets -1. The
    // particle program shares that slot and becomes unusable with it.
    EXPECT_FALSE(renderer.InitParticleMaterials());
    EXPECT_FALSE(renderer.m_particleUnits.usable);
    EXPECT_FALSE(renderer.m_waterUnits.usable);
    EXPECT_EQ(renderer.m_waterUnits.units.back(), -1);
}

TEST(RendererTest, ShutdownTwiceIsHarmless)
{
    Renderer renderer(QuietSetup());
    renderer.SetRenderSize(8, 8);
    renderer.Shutdown();
    renderer.Shutdown();
    EXPECT_TRUE(renderer.IsShutDown());
    // Shutdown lets the G-buffer go while the renderer object itself stays valid to query.
    EXPECT_FALSE(renderer.m_gbuffer);
}

TEST(RendererTest, TheSharedRestPoseLivesFromTheFirstRendererToShutdown)
{
    Renderer first(QuietSetup());
    const game::SkeletalPose* pose = SharedRestPose::Get();
    ASSERT_NE(pose, nullptr);
    EXPECT_EQ(pose->boneCount, 129u);
    EXPECT_EQ(pose->values4Count, 260u);
    EXPECT_EQ(pose->values8Count, 80u);
    // The fixed layout: bones, then the two channel arrays, the tail last inside 7,568 bytes.
    const auto offset = [pose](const float* at) {
        return reinterpret_cast<const char*>(at) - reinterpret_cast<const char*>(pose->bones);
    };
    // Offsets are in bytes: 129 bones of 12 four-byte floats take 6192, 260 floats take 1040 and
    // 80 floats take 320. The tail therefore starts at 7552, leaving 16 of the 7,568 bytes.
    EXPECT_EQ(offset(pose->values4), 6192);
    EXPECT_EQ(offset(pose->values8), 6192 + 1040);
    EXPECT_EQ(offset(pose->tail), 6192 + 1040 + 320);
    // The first and last bones are checked, so a fill that stops one bone short is noticed. Each
    // holds three identity axes followed by three zeros.
    for (std::size_t bone : {std::size_t{0}, std::size_t{128}}) {
        const float* m = pose->Bone(bone);
        EXPECT_EQ(std::vector<float>(m, m + 12), (std::vector<float>{1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0})) << bone;
    }
    {
        // A second renderer finds it and keeps it.
        Renderer second(QuietSetup());
        EXPECT_EQ(SharedRestPose::Get(), pose);
        // The pose is not counted per renderer: this shutdown drops it although the first renderer
        // is still alive. From here on the saved pointer must not be read, and the first
        // renderer's own shutdown has to cope with the pose being gone.
        second.Shutdown();
    }
    EXPECT_EQ(SharedRestPose::Get(), nullptr);
    first.Shutdown();
    EXPECT_EQ(SharedRestPose::Get(), nullptr);
}

TEST(RendererTest, MembersAreMadeInTheirOrderAndGoInTheReverseOrder)
{
    // Both lists live outside the inner block because the hook still writes to them while the
    // renderer is being destroyed at the block's end.
    std::vector<RendererMember> made;
    std::vector<RendererMember> gone;
    {
        RendererSetup setup = QuietSetup();
        setup.shaderManager = std::make_unique<ShaderManager>();
        setup.effectRegistry = std::make_unique<EffectRegistry>([](std::uint32_t) { return std::unique_ptr<Effect>(); });
        setup.textureDefinitionLoader = std::make_unique<TextureDefinitionLoader>(ContentDefinitionFiles({}, {}));
        setup.memberHook = [&](RendererMember member, bool isMade) { (isMade ? made : gone).push_back(member); };
        Renderer renderer(std::move(setup));
        // Bring-up and shutdown make and drop no member.
        renderer.SetRenderSize(16, 16);
        ASSERT_TRUE(renderer.InitPasses());
        renderer.Shutdown();
        EXPECT_TRUE(gone.empty());
    }
    using M = RendererMember;
    // Every owned member, in declaration order (the content client, sizes, flags and tuning are
    // plain values; the interface renderer needs a render device).
    const std::vector<RendererMember> owned = {
        M::ImmediateTP, M::TargetPool, M::PostProcessController, M::GeometryPass, M::WaterDepthPass,
        M::QueryPass, M::ForwardLightingPass, M::ObjectHighlightPass, M::SsaoPass, M::ReflectionPass,
        M::DepthDownsamplePass, M::CausticsPass, M::Programs, M::ShaderManager, M::MaterialList,
        M::TextureManager, M::TextureDefinitionLoader, M::ParticleSystemManager, M::BindingTables,
        M::QueryBatches, M::SkyManager, M::EffectRegistry};
    // Comparing whole lists catches a missing, extra or repeated member as well as a wrong order.
    // A new owned member that reports to the hook has to be added to the list above at its
    // declared position.
    EXPECT_EQ(made, owned);
    EXPECT_EQ(gone, std::vector<RendererMember>(owned.rbegin(), owned.rend()));
}

TEST(RendererTest, TheTextureManagerIsTheRenderersAndLetsItsTexturesGoAtShutdown)
{
    Renderer renderer(QuietSetup());
    ASSERT_NE(renderer.m_textureManager, nullptr);
    TextureManager* textures = renderer.textureManager();
    ASSERT_EQ(textures, renderer.m_textureManager.get());
    // It places the materials of the renderer's own list.
    EXPECT_EQ(&textures->GetMaterialDefinitions(), &renderer.m_materials.GetRenderMaterials());
    // The entry is found before shutdown, so its absence afterwards proves that it was dropped.
    // The manager itself survives Shutdown, which is why the pointer can still be used.
    textures->GetDataCache().Insert(7, kor::MakeShared<TextureData>());
    ASSERT_TRUE(textures->GetDataCache().Find(7));
    renderer.Shutdown();
    EXPECT_FALSE(textures->GetDataCache().Find(7));
}

// ---- support utilities ----

struct PooledItem {
    // Counting constructions and destructions lets the test see that Take builds an item and
    // Release destroys it, rather than merely marking the slot.
    explicit PooledItem(int* live) : m_live(live) { ++*m_live; }
    ~PooledItem() { --*m_live; }
    int* m_live;
};

TEST(RendererSupportTest, DrawItemPoolsGrowByTheirWholeCapacity)
{
    for (std::uint32_t first : {kSkyDrawItemBlock, kLightProbeDrawItemBlock}) {
        // The counter is declared before the pool and the stray item, so it is still there when
        // their destructors run.
        int live = 0;
        DrawItemPool<PooledItem> pool(first);
        std::vector<PooledItem*> items;
        // With a first block of 8 this takes 33 items. Blocks of 8, 8 and 16 hold 32, and the
        // extra one opens a fourth block of 32, as large as all the earlier ones together.
        for (std::uint32_t i = 0; i < first * 4 + 1; ++i)
            items.push_back(pool.Take(&live));
        EXPECT_EQ(pool.GetBlockCapacities(), (std::vector<std::uint32_t>{first, first, first * 2, first * 4}));
        EXPECT_EQ(live, static_cast<int>(first * 4 + 1));
        // Releasing the only used item of the last block empties it, and the slot is taken again.
        EXPECT_TRUE(pool.Release(items.back()));
        EXPECT_EQ(pool.GetBlockUsedCounts().back(), 0u);
        EXPECT_EQ(live, static_cast<int>(first * 4));
        PooledItem* again = pool.Take(&live);
        EXPECT_EQ(again, items.back());
        EXPECT_EQ(pool.GetBlockCapacities().size(), 4u);
        // A released middle item's slot is filled by the last used one, then reused.
        EXPECT_TRUE(pool.Release(items[0]));
        // Releasing the same pointer twice is refused and reported by the result, as is a pointer
        // the pool did not hand out.
        EXPECT_FALSE(pool.Release(items[0]));
        EXPECT_EQ(pool.Take(&live), items[0]);
        PooledItem stranger(&live);
        EXPECT_FALSE(pool.Release(&stranger));
    }
}

TEST(RendererSupportTest, ContentHashTakesWholeWordsThenBytes)
{
    // 13 bytes: one 8-byte word and five single bytes (computed by hand from the formula).
    std::uint8_t data[13];
    for (int i = 0; i < 13; ++i)
        data[i] = static_cast<std::uint8_t>(i + 1);
    // The expected value is pinned, so any change to the word size, byte order or mixing shows
    // here, even if the new hash were just as good.
    EXPECT_EQ(ContentHash(data, 13), 0x0F60695F0542158Bull);
}

TEST(RendererSupportTest, OrderArrayResizeOptions)
{
    using Entry = OrderArray::Entry;
    OrderArray array;
    EXPECT_EQ(array.GetCount(), 32u);
    EXPECT_EQ(array[31], Entry{});

    const struct {
        std::uint32_t count;
        std::uint32_t options;
        std::uint32_t expectCount;
        bool firstKept;   // entry 0 keeps (7, 9)
        bool sameArray;   // the storage stays
    } cases[] = {
        {4, 0, 4, false, false},  // equal count: re-initialised in place
        {4, 2, 4, true, true},    // equal count with option 2: kept
        {4, 4, 4, true, true},    // equal count with option 4: kept
        {8, 0, 4, true, true},    // without option 1 the existing array stays as it is
        {8, 1, 8, false, false},  // a new array, filled with (0, 0)
        {8 + 2, 1 | 2, 10, true, false},  // copied
        {2, 1 | 2, 2, true, false},       // copied up to the smaller count
    };
    // Each case starts with a fresh array of four and a marker in entry 0, so surviving contents
    // can be told from refilled ones. Option 1 is needed here to leave the default count of 32.
    for (const auto& c : cases) {
        OrderArray a;
        a.Resize(4, 1);
        a[0] = {7, 9};
        Entry* before = a.GetData();
        a.Resize(c.count, c.options);
        EXPECT_EQ(a.GetCount(), c.expectCount) << c.count << "/" << c.options;
        EXPECT_EQ(a[0] == (Entry{7, 9}), c.firstKept) << c.count << "/" << c.options;
        // Only kept storage is compared by address. A new allocation may land at any address, so a
        // difference is not asserted.
        if (c.sameArray) {
            EXPECT_EQ(a.GetData(), before) << c.count << "/" << c.options;
        }
        // Bitwise and binds tighter than logical and, so this reads as count above 4 with option 1
        // set. The 8/0 case must stay out, since its array still has four entries and index 7
        // would be past the end. For 10 entries, the first four are copied and entry 9 is (0, 0).
        if (c.count > 4 && c.options & 1) {
            EXPECT_EQ(a[c.count - 1], Entry{}) << c.count << "/" << c.options;
        }
    }
    // A count of zero frees the storage even without option 1, unlike other changes of count.
    array.Resize(0, 0);
    EXPECT_EQ(array.GetCount(), 0u);
    EXPECT_EQ(array.GetData(), nullptr);

    TripleArray triple;
    triple.Resize(3);
    triple.GetData()[1].words[2] = 5;
    TripleArray::Entry* storage = triple.GetData();
    // An equal count clears the entries in place: the address stays, but the 5 written above is
    // gone.
    triple.Resize(3);
    EXPECT_EQ(triple.GetData(), storage);
    EXPECT_EQ(triple.GetData()[1], TripleArray::Entry{});
    triple.Resize(6);  // an array exists: kept
    EXPECT_EQ(triple.GetCount(), 3u);
    triple.Resize(0);
    EXPECT_EQ(triple.GetData(), nullptr);
}

// The clear count tells an object cleared in place from a replaced one, and the marker shows that
// a retired object keeps its contents.
struct RecordingStage {
    void Clear() { ++clears; }
    int clears = 0;
    int marker = 0;
};

TEST(RendererSupportTest, StagingHolderRetiresUsedObjectsOffTheRenderThread)
{
    StagingHolder<RecordingStage> holder;
    std::vector<kor::shared_ptr<RecordingStage>> retired;
    // Keeping the reference holds the old object in memory, so its address cannot be reused and
    // the later comparison with the new object is sound.
    auto retain = [&retired](const kor::shared_ptr<RecordingStage>& old) { retired.push_back(old); };

    RecordingStage* first = &holder.Get();
    // Unused since the last reset: the same object stays.
    holder.ResetForFrame(false, retain);
    EXPECT_EQ(&holder.Get(), first);
    EXPECT_TRUE(retired.empty());

    // Used: handed to the recording frame, a fresh object takes its place.
    holder.Get().marker = 3;
    holder.MarkUsed();
    holder.ResetForFrame(false, retain);
    ASSERT_EQ(retired.size(), 1u);
    EXPECT_EQ(retired[0].Get(), first);
    EXPECT_EQ(retired[0]->marker, 3);
    EXPECT_NE(&holder.Get(), first);
    EXPECT_FALSE(holder.WasUsed());
    EXPECT_EQ(holder.GetUseCount(), 0u);

    // On the render thread: cleared in place.
    RecordingStage* second = &holder.Get();
    holder.MarkUsed();
    // With true the holder calls Clear once and skips the retain callback, so the retired list
    // stays at one entry. The use flag is reset on this path too.
    holder.ResetForFrame(true, retain);
    EXPECT_EQ(&holder.Get(), second);
    EXPECT_EQ(second->clears, 1);
    EXPECT_FALSE(holder.WasUsed());
    EXPECT_EQ(retired.size(), 1u);
}

}  // namespace
}  // namespace kor::graphics
