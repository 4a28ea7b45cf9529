/*
 * Tests the forward lighting pass and the culling done by the geometry pass without drawing
 * anything real. For the forward pass, probe items and hooks for copying and blurring write to one
 * log, so bucket order, state presets, targets and copies can be compared as a list of strings.
 * For the geometry pass, a hand-made occlusion grid hides the left half of the view, and the tests
 * look at which forward entries remain and how often items were released. The bucket tables hold
 * raw pointers, so they are emptied before the items die.
 */
#include "core/math/Matrix.h"
#include "graphics/shaders/Feature.h"
#include "graphics/shaders/effects/EffectRegistry.h"
#include "graphics/view/DrawList.h"
#include "graphics/view/ForwardLightingPass.h"
#include "graphics/view/GeometryPass.h"
#include "graphics/view/OcclusionReprojector.h"
#include "graphics/view/Renderer.h"
#include "graphics/view/testing/RecordingKit.h"
#include "hal/render/RenderStateLibrary.h"
#include "hal/render/TextureFormat.h"
#include "hal/render/rendertargets/OGL/RenderTarget_OGL.h"
#include "hal/render/state/DrawState.h"

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace kor::graphics {
namespace {

using testing::DescribedTarget;
using testing::RecordingDrawItem;

// Draws log "<name> b<blend> d<depth-stencil> <target>" with the preset numbers of the library
// entries the draw state points at and "main" or "refraction" for the output target.
class PresetProbeItem final : public DrawObject {
public:
    PresetProbeItem(std::string name, std::vector<std::string>* log, render::RenderTarget_OGL* refraction)
        : m_name(std::move(name)), m_log(log), m_refraction(refraction)
    {
    }
    void Release() override { ++m_releases; }
    void Draw(Renderer&, render::DrawState& state, const RenderList&, std::uint32_t, EffectRegistry&) override
    {
        const render::RenderStateLibrary* library = render::RenderStateLibrary::Get();
        const render::PipelineState* pipeline = state.m_pipelineState;
        // The preset number is the distance from the start of the library's array, so it has a
        // meaning only for states that point into that array. -1 stands for no pipeline or no
        // blend state.
        const long blend = pipeline != nullptr && pipeline->m_blend ? pipeline->m_blend - library->m_blendStates : -1;
        const long depth =
            pipeline != nullptr && pipeline->m_depthStencil ? pipeline->m_depthStencil - library->m_depthStencilStates : -1;
        // The null check keeps a probe without a refraction target from matching an output whose
        // target is null as well.
        const bool refraction = state.m_outputState != nullptr && state.m_outputState->m_renderTarget == m_refraction &&
                                m_refraction != nullptr;
        m_log->push_back(m_name + " b" + std::to_string(blend) + " d" + std::to_string(depth) +
                         (refraction ? " refraction" : " main"));
    }

    std::string m_name;
    std::vector<std::string>* m_log;
    render::RenderTarget_OGL* m_refraction;
    int m_releases = 0;
};

// Keeps the shared state library alive for the length of a test. Creation and deletion both happen
// under the library's own mutex, as the instance is reached globally through Get.
class ScopedStateLibrary {
public:
    ScopedStateLibrary()
    {
        std::lock_guard<std::mutex> lock(render::RenderStateLibrary::GetMutex());
        // The pointer is not kept, because the library registers itself on construction and the
        // destructor finds it again through Get.
        new render::RenderStateLibrary();
    }
    ~ScopedStateLibrary()
    {
        std::lock_guard<std::mutex> lock(render::RenderStateLibrary::GetMutex());
        delete render::RenderStateLibrary::Get();
    }
};

class ForwardLightingPassTest : public ::testing::Test {
protected:
    // Gives the list a 64 x 64 viewport and the main target, and replaces the scene copy by a log
    // line.
    ForwardLightingPassTest()
    {
        m_list.m_viewports.push_back(render::Viewport{0, 0, 64, 64, 0.0f, 1.0f});
        m_list.m_target = m_main.target.Get();
        // Names a target only if it is the expected one, so a copy between wrong targets changes
        // the text and fails the comparison. A null rectangle is logged as "whole", any other as
        // "viewport".
        m_pass.sceneCopy = [this](render::RenderTarget_OGL* from, render::RenderTarget_OGL* to, const std::int32_t* rect) {
            m_log.push_back(std::string("copy") + (from == m_main.target.Get() ? " main" : "") +
                            (to == m_refraction.target.Get() ? " to refraction" : "") + (rect ? " viewport" : " whole"));
        };
    }
    // m_items is declared after m_tables and so is destroyed first. The buckets have to be emptied
    // here, while the probes still exist.
    ~ForwardLightingPassTest() override { DrawList::ClearBuckets(m_tables); }

    // One probe in every bucket the pass draws, named after its bucket.
    void FillBuckets()
    {
        for (std::uint32_t b : ForwardLightingPass::kDrawOrder) {
            // m_items owns the probes and the buckets only point at them. A second call adds new
            // probes and leaves the earlier ones alive, so entries not yet cleared stay valid.
            m_items.push_back(std::make_unique<PresetProbeItem>(std::to_string(b), &m_log, m_refraction.target.Get()));
            m_tables[PassType_ForwardLighting][b].Add(0, m_items.back().get(), nullptr);
        }
    }
    void RenderPass()
    {
        render::DrawState state;
        // Begin has to succeed before Render may run. A failure leaves just this helper, and the
        // test then also fails on its incomplete log.
        ASSERT_TRUE(m_pass.Begin(state, nullptr, m_registry, m_list, m_tables));
        m_pass.Render(m_renderer, state, m_registry, m_list, m_tables);
        state.Release();
    }

    // Declared first, so it is built before the renderer, registry and pass and destroyed after
    // them.
    ScopedStateLibrary m_library;
    std::vector<std::string> m_log;
    Renderer m_renderer;
    // Answers any effect id with a new placeholder, which is enough because the probes log instead
    // of drawing.
    EffectRegistry m_registry{[](std::uint32_t) { return std::make_unique<PlaceholderEffect>(); }, false};
    RenderList m_list;
    BucketTable m_tables[kBucketTableCount];
    DescribedTarget m_main{64, 64};
    DescribedTarget m_refraction{64, 64, 1, 0, 3};
    ForwardLightingPass m_pass;
    std::vector<std::unique_ptr<PresetProbeItem>> m_items;
};

TEST_F(ForwardLightingPassTest, BucketsDrawInOrderWithTheirPresets)
{
    // One set-up of the pass with the log it must give. An entry such as "3 b2 d4 main" means the
    // probe of bucket 3, blend preset 2, depth-stencil preset 4, drawn into the main target.
    struct Case {
        const char* what;
        bool prepared;
        bool transparentWrites;
        std::vector<std::string> expected;
    };
    const std::vector<Case> cases = {
        {"plain", false, true, {"0 b0 d0 main", "1 b0 d0 main", "3 b2 d0 main", "7 b0 d0 main", "8 b0 d0 main",
                                "4 b5 d0 main", "2 b2 d0 main", "5 b5 d0 main"}},
        // Depth-prepared: opaque buckets test less-or-equal without writes.
        {"prepared", true, true, {"0 b0 d7 main", "1 b0 d7 main", "3 b2 d0 main", "7 b0 d0 main", "8 b0 d0 main",
                                  "4 b5 d0 main", "2 b2 d0 main", "5 b5 d0 main"}},
        // Transparent depth writes off: buckets 2 and 3 keep out of depth.
        {"no transparent writes", false, false, {"0 b0 d0 main", "1 b0 d0 main", "3 b2 d4 main", "7 b0 d0 main",
                                                 "8 b0 d0 main", "4 b5 d0 main", "2 b2 d4 main", "5 b5 d0 main"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        m_log.clear();
        FillBuckets();
        m_list.m_depthPrepared = c.prepared;
        m_pass.transparentDepthWrite = c.transparentWrites;
        RenderPass();
        // Bucket 6 samples the refraction copy: without REFRACTION it is not drawn.
        EXPECT_EQ(m_log, c.expected);
        // Empties the buckets so that the next case does not draw these probes a second time.
        DrawList::ClearBuckets(m_tables);
    }
}

TEST_F(ForwardLightingPassTest, RefractionCopiesTheSceneAndDrawsIntoItsTargetOnlyWithBucketEight)
{
    m_registry.SetFeature(static_cast<std::uint32_t>(Feature::REFRACTION), true);
    m_pass.refractionTarget = m_refraction.target;
    FillBuckets();
    // With bucket 8 empty, the extra draws of buckets 7 and 2 into the refraction target must not
    // happen. The second half of the test leaves it filled.
    m_tables[PassType_ForwardLighting][8].Clear();
    RenderPass();
    // The whole copy comes after bucket 5 and directly before bucket 6, so bucket 6 samples a
    // scene with the earlier buckets in it.
    EXPECT_EQ(m_log, (std::vector<std::string>{"0 b0 d0 main", "1 b0 d0 main", "3 b2 d0 main", "copy main to refraction viewport",
                                               "copy main to refraction viewport", "7 b0 d0 main", "4 b5 d0 main",
                                               "2 b2 d0 main", "5 b5 d0 main", "copy main to refraction whole",
                                               "6 b2 d0 main"}));
    EXPECT_TRUE(m_registry.IsEnabled(static_cast<std::uint32_t>(Feature::REFRACTION)));
    DrawList::ClearBuckets(m_tables);

    // With bucket 8: buckets 7 and 2 are drawn into the refraction target with REFRACTION off, then
    // each transblurency layer is blurred from the one before with sigma 2 i.
    m_log.clear();
    m_registry.SetFeature(static_cast<std::uint32_t>(Feature::TRANSBLURENCY), true);
    // Logs the blur instead of running it. Sigma is cut to a whole number to give a stable text,
    // and the slice is the layer that is read.
    m_pass.layerBlur = [this](render::RenderContext*, render::RenderTarget_OGL* to, render::Texture_OGL*, float sigma,
                              std::int32_t slice) {
        m_log.push_back("blur sigma " + std::to_string(static_cast<int>(sigma)) + " from " + std::to_string(slice) +
                        (to == m_refraction.target.Get() ? " into refraction" : ""));
    };
    FillBuckets();
    RenderPass();
    // Buckets 7 and 2 appear twice, once for each target. Their refraction draws and both blurs
    // must be finished before bucket 8 is drawn: the first blur reads slice 0 with sigma 2, the
    // second slice 1 with sigma 4.
    const std::vector<std::string> expected = {"0 b0 d0 main", "1 b0 d0 main", "3 b2 d0 main",
                                               "copy main to refraction viewport", "copy main to refraction viewport",
                                               "7 b0 d0 main", "7 b0 d0 refraction", "2 b2 d0 refraction",
                                               "blur sigma 2 from 0 into refraction",
                                               "blur sigma 4 from 1 into refraction", "8 b0 d0 main", "4 b5 d0 main",
                                               "2 b2 d0 main", "5 b5 d0 main", "copy main to refraction whole",
                                               "6 b2 d0 main"};
    EXPECT_EQ(m_log, expected);
    // REFRACTION was off during the draws into the refraction target, so this checks that the pass
    // switched it on again.
    EXPECT_TRUE(m_registry.IsEnabled(static_cast<std::uint32_t>(Feature::REFRACTION)));
}

TEST_F(ForwardLightingPassTest, SubmitVisitsTheDrawOrderOnly)
{
    testing::RecordingObject source("s");
    RecordingDrawItem items[13] = {
        RecordingDrawItem("0"), RecordingDrawItem("1"), RecordingDrawItem("2"),  RecordingDrawItem("3"),
        RecordingDrawItem("4"), RecordingDrawItem("5"), RecordingDrawItem("6"),  RecordingDrawItem("7"),
        RecordingDrawItem("8"), RecordingDrawItem("9"), RecordingDrawItem("10"), RecordingDrawItem("11"),
        RecordingDrawItem("12")};
    // Fills all 13 buckets, including 9 to 12, which are not in the draw order and must be missing
    // from the result.
    for (std::uint32_t b = 0; b < kBucketsPerTable; ++b)
        m_tables[PassType_ForwardLighting][b].Add(0, &items[b], &source);
    // Each item is handed to its source object, which records it, so m_submitted shows the order
    // of the visits.
    m_pass.SubmitBuckets(m_tables);
    std::vector<std::string> order;
    for (const auto& [type, item] : source.m_submitted)
        order.push_back(static_cast<RecordingDrawItem*>(item)->m_name);
    EXPECT_EQ(order, (std::vector<std::string>{"0", "1", "3", "7", "8", "4", "2", "5", "6"}));
    // The items are locals and die before the fixture's destructor runs, so the tables must let go
    // of them here.
    DrawList::ClearBuckets(m_tables);
}

// A grid drawn by a camera at the origin looking along +z with a near wall over the left half.
void FeedLeftWall(OcclusionBuffer& buffer, RenderList& list, std::uint32_t frame)
{
    buffer.Resize(96, 54);
    std::vector<float> grid(96 * 54, 0.0f);
    for (std::size_t cell = 0; cell < grid.size(); ++cell) {
        // The column is cell % 96, and columns 0 to 47 form the wall. Cell 100 is column 4 of row
        // 1 and gets 0.9, while cell 50 is in the open half and stays 0.
        if (cell % 96 < 48)
            grid[cell] = 0.9f;
    }
    // Stores the grid together with its frame number, from which its age is judged later.
    buffer.ConvertReadback(grid.data(), grid.size() * sizeof(float), render::TextureFormat_R32F, frame);
    math::Matrix4 view, projection;
    math::LookAtMatrix(view, {0, 0, 0}, {0, 0, 1}, {0, 1, 0}, 1.0f);
    math::PerspectiveMatrix(projection, 1.0f, 1.0f, 1.0f, 100.0f, true);
    // Replaces the whole list, so calling this again does not pile up viewports.
    list = testing::CameraList(view, projection);
    list.m_occlusion = true;
    list.m_viewports.push_back(render::Viewport{0, 0, 64, 64, 0.0f, 1.0f});
}

class GeometryPassTest : public ::testing::Test {
protected:
    ~GeometryPassTest() override { DrawList::ClearBuckets(m_tables); }

    // A reprojector that saw a fresh source, so that the pass may test.
    void MakeReprojectorReady()
    {
        auto reprojector = std::make_unique<OcclusionReprojector>(1, false);
        RenderList camera;
        FeedLeftWall(m_source, camera, 100);
        m_scratch.Resize(96, 54);
        OcclusionReprojector::Inputs in;
        in.target = &m_scratch;
        in.source = &m_source;
        // m_list must already hold the camera, which is why the test feeds it before calling this
        // helper.
        in.list = &m_list;
        // The same number as the source's frame, so the source has age 0 and the reprojector
        // becomes ready.
        in.frameNumber = 100;
        reprojector->Run(in);
        ASSERT_TRUE(reprojector->IsReady());
        // From here on the pass owns the reprojector.
        m_pass.SetReprojector(std::move(reprojector));
    }

    Renderer m_renderer;
    EffectRegistry m_registry{nullptr, false};
    RenderList m_list;
    BucketTable m_tables[kBucketTableCount];
    OcclusionBuffer m_source;
    OcclusionBuffer m_scratch;
    GeometryPass m_pass;
    std::vector<std::string> m_log;
};

// Buckets 0-3 hold [a open, b hidden, c hidden but never tested, d hidden]; the forward buckets
// hold the same objects (and the geometry buckets 0 and 1 too). A fresh grid drops b and d from
// every forward bucket in order; a grid exactly 5 frames old removes nothing.
TEST_F(GeometryPassTest, RenderCullsTheForwardBucketsWhileTheGridIsFresh)
{
    // The camera looks along +z from the origin, so the box with negative x falls in the left half
    // behind the wall, and its mirror image on the right is in the open.
    const math::AABB behindWall{{-3, -1, 20}, {-1, 1, 25}};
    const math::AABB inOpenView{{1, -1, 20}, {3, 1, 25}};
    // The grid is from frame 100. At 101 it is one frame old and culls; at 105 its age is 105 -
    // 100 = 5, which is already too old.
    for (const std::uint32_t frame : {101u, 105u}) {
        SCOPED_TRACE(frame);
        FeedLeftWall(m_pass.GetOcclusionBuffer(), m_list, 100);
        m_pass.SetEnabled(true);
        // Fed again after enabling, so the grid of frame 100 is in place whatever SetEnabled does
        // to the buffer.
        FeedLeftWall(m_pass.GetOcclusionBuffer(), m_list, 100);
        MakeReprojectorReady();
        m_renderer.frameNumber = frame;
        std::vector<std::unique_ptr<RecordingDrawItem>> items;
        for (std::uint32_t b = 0; b < 4; ++b) {
            for (const std::uint32_t table : {std::uint32_t{PassType_Geometry}, std::uint32_t{PassType_ForwardLighting}}) {
                if (table == PassType_Geometry && b >= 2)
                    continue;
                for (const char* name : {"a", "b", "c", "d"}) {
                    // c shares the hidden box with b and d, so this flag alone explains why it
                    // survives at frame 101.
                    const std::uint8_t flags = name[0] == 'c' ? kDrawFlag_NeverOcclusionTested : 0;
                    items.push_back(std::make_unique<RecordingDrawItem>(name, nullptr, flags));
                    items.back()->m_bounds = name[0] == 'a' ? inOpenView : behindWall;
                    // Keys run from 0 for a to 3 for d. Each round makes 24 items: four for each
                    // of the four forward buckets and four for each of the two geometry buckets.
                    m_tables[table][b].Add(static_cast<std::uint64_t>(name[0] - 'a'), items.back().get(), nullptr);
                }
            }
        }
        render::DrawState state;
        m_pass.Render(m_renderer, state, m_registry, m_list, m_tables);
        for (std::uint32_t b = 0; b < 4; ++b) {
            std::vector<std::string> kept;
            for (const DrawEntry& entry : m_tables[PassType_ForwardLighting][b].entries)
                kept.push_back(static_cast<RecordingDrawItem*>(entry.item)->m_name);
            const std::vector<std::string> culled = {"a", "c"};
            const std::vector<std::string> all = {"a", "b", "c", "d"};
            EXPECT_EQ(kept, frame == 101 ? culled : all) << "bucket " << b;
        }
        // Must come before the items go out of scope at the end of the round. It also releases the
        // entries that were kept, so culled and kept items alike should now count exactly one
        // release.
        DrawList::ClearBuckets(m_tables);
        for (const auto& item : items)
            EXPECT_EQ(item->m_releases, 1) << item->m_name;
        // Switches the pass off, so that the next round goes through enabling again.
        m_pass.SetEnabled(false);
    }
}

TEST_F(GeometryPassTest, CullForwardBucketKeepsOrderAndReleasesTheRest)
{
    RecordingDrawItem a("a"), b("b"), c("c"), d("d"), e("e");
    for (RecordingDrawItem* item : {&a, &b, &c, &d, &e})
        m_tables[PassType_ForwardLighting][2].Add(0, item, nullptr);
    // The callback returns true for entries to keep. b and c are neighbours, so d and e have to
    // close a gap of two without changing places.
    GeometryPass::CullForwardBucket(m_tables, 2, [](RenderObject*, DrawObject* item) {
        const std::string& name = static_cast<RecordingDrawItem*>(item)->m_name;
        return name != "b" && name != "c";
    });
    std::vector<std::string> kept;
    for (const DrawEntry& entry : m_tables[PassType_ForwardLighting][2].entries)
        kept.push_back(static_cast<RecordingDrawItem*>(entry.item)->m_name);
    EXPECT_EQ(kept, (std::vector<std::string>{"a", "d", "e"}));
    // The kept items are still held by the bucket, so none of them may have been released yet.
    EXPECT_EQ(a.m_releases + d.m_releases + e.m_releases, 0);
    EXPECT_EQ(b.m_releases + c.m_releases, 2);
    // Releases a, d and e while these locals are alive, ahead of the fixture's own clearing.
    DrawList::ClearBuckets(m_tables);
}

}  // namespace
}  // namespace kor::graphics
