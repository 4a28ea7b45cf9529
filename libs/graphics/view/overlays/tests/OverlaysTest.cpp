/*
 * Exercises the sample graph, the panel manager with its FPS, disk cache and memory panels, and
 * the parsing of process memory figures. The panel tests pass their own clock values to the
 * manager's Update, which moves animations and refreshes along, then compare the recorded text,
 * rectangles and panel fields. The panels pull their data through callbacks, so a test changes a
 * fake or nulls a pointer between updates to simulate new readings or a lost source. Times are in
 * milliseconds.
 */
#include "graphics/view/overlays/DiskCacheOverlay.h"
#include "graphics/view/overlays/FpsCounterOverlay.h"
#include "graphics/view/overlays/MemoryOverlay.h"
#include "graphics/view/overlays/OverlayManager.h"
#include "graphics/view/overlays/testing/RecordingOverlayRenderer.h"

#include "core/math/Colour.h"

#include <gtest/gtest.h>

#include <memory>

namespace kor::graphics {
namespace {

using Call = RecordingGuiCanvas::Call;

// Plain public fields stand behind the getters, so a test sets the rates directly. The resets
// counter shows whether a panel passed its reset on.
class FakeFrameRates final : public FrameRateSource {
public:
    float GetSmoothedFps() const override { return fps; }
    std::uint32_t GetMeanFps() const override { return mean; }
    std::uint32_t GetBestFps() const override { return best; }
    std::uint32_t GetWorstFps() const override { return worst; }
    std::uint64_t GetLastFrameNs() const override { return frameNs; }
    std::uint32_t GetSampleCount() const override { return samples; }
    void SetSampleCount(std::uint32_t count) override { samples = count; }
    std::uint32_t GetMeanSampleTimeMs() const override { return meanMs; }
    void SetMeanSampleTimeMs(std::uint32_t ms) override { meanMs = ms; }
    void Reset() override { ++resets; }

    float fps = 60.0f;
    std::uint32_t mean = 0, best = 0, worst = 0;
    std::uint64_t frameNs = 16'000'000;
    std::uint32_t samples = 15, meanMs = 5000;
    int resets = 0;
};

class FakeDiskCache final : public DiskCacheCounters {
public:
    std::uint64_t GetStoredBytes() const override { return bytes; }
    // Hands out the pending activity and zeroes it in one step. A test can therefore tell from the
    // field alone whether the panel has taken it.
    std::int32_t TakeActivity() override { return std::exchange(activity, 0); }
    std::uint32_t GetQueueSize() const override { return queue; }

    std::uint64_t bytes = 0;
    std::int32_t activity = 0;
    std::uint32_t queue = 0;
};

// Shared setup: a visible manager whose panels hang from the top at x 800, their right edge. The
// renderer is declared before the manager because members are built in that order and the
// manager's constructor receives it.
class OverlaysTest : public ::testing::Test {
protected:
    static constexpr std::int32_t kLine = 10;  // collapsed 12, expanded 38

    OverlaysTest() : manager(renderer, kLine)
    {
        manager.m_shown = true;
        manager.m_anchorX = 800;
        manager.m_anchorY = 0;
    }

    kor::shared_ptr<FpsCounterOverlay> AddFps()
    {
        // Captures the fixture, so the panel sees later changes to rates without being rebuilt.
        auto panel = kor::MakeShared<FpsCounterOverlay>(manager, "Main", false, [this] { return &rates; });
        manager.AddPanel(panel);
        return panel;
    }

    // Returns the first line, in draw order, that begins with the given text, or null. The pointer
    // leads into renderer.texts, so it must not be used after a Clear or another Update.
    const RecordingOverlayRenderer::Text* FindText(std::string_view start) const
    {
        for (const auto& text : renderer.texts) {
            // Searching backwards from position 0 can match just at the start, which makes this a
            // prefix test.
            if (text.text.rfind(start, 0) == 0)
                return &text;
        }
        return nullptr;
    }

    RecordingOverlayRenderer renderer;
    OverlayManager manager;
    FakeFrameRates rates;
};

TEST(SampleGraphTest, RepeatsAreDroppedAndOrderSurvivesThePoolsEnd)
{
    auto graph = std::make_unique<SampleGraph>();
    graph->AddSample(0, 5);  // time 0: ignored
    graph->AddSample(10, 30);
    graph->AddSample(20, 30);
    // The second 30 repeats the previous value and is not stored, and the sample at time 0 was
    // refused, so one sample is left.
    EXPECT_EQ(graph->GetSize(), 1u);
    graph->m_window = 1'000'000;  // nothing expires
    const std::size_t total = SampleGraph::kInlineNodes + 200;
    // Even steps add 100000 + i and odd steps add i, so neighbours always differ and none is
    // dropped as a repeat. Times grow by one, which the order check below relies on.
    for (std::size_t i = 0; graph->GetSize() < total; ++i)
        graph->AddSample(100 + i, static_cast<std::int32_t>(i % 2 ? i : 100000 + i));
    // The first sample already took an inline node; the total is 200 above the inline count, so
    // 200 nodes must come from the heap.
    EXPECT_EQ(graph->GetHeapNodeCount(), 200u);
    const std::vector<SampleGraph::Sample> samples = graph->GetSamples();
    ASSERT_EQ(samples.size(), total);
    for (std::size_t i = 1; i < samples.size(); ++i)
        ASSERT_LT(samples[i - 1].time, samples[i].time) << i;
    EXPECT_EQ(samples.front().value, 30);
    graph->Clear();
    EXPECT_EQ(graph->GetSize(), 0u);
    EXPECT_EQ(graph->GetHeapNodeCount(), 0u);
    graph->AddSample(5, 1);
    // A Sample lists the value first and the time second, the reverse of AddSample's arguments:
    // AddSample(5, 1) is stored as {1, 5}.
    EXPECT_EQ(graph->GetSamples(), (std::vector<SampleGraph::Sample>{{1, 5}}));
}

TEST(SampleGraphTest, ExpiryKeepsTheNewestExpiredSampleAndScaleRises)
{
    auto graph = std::make_unique<SampleGraph>();
    graph->m_window = 1;  // 1,100 ms kept
    graph->AddSample(1000, 1);
    graph->AddSample(1500, 2);
    graph->AddSample(2000, 3);
    graph->AddSample(3000, 40);  // cut-off 1,900: 1,000 goes, 1,500 stays as the newest expired
    // Since a sample's value holds until the next one, the expired sample at 1,500 still supplies
    // the value 2 for the part of the window before 2,000.
    EXPECT_EQ(graph->GetSamples(), (std::vector<SampleGraph::Sample>{{2, 1500}, {3, 2000}, {40, 3000}}));
    EXPECT_EQ(graph->m_fullScale, 40);
}

TEST(SampleGraphTest, DrawHoldsEachSampleUntilTheNextAndMergesRuns)
{
    auto graph = std::make_unique<SampleGraph>();
    RecordingGuiCanvas canvas;
    graph->m_window = 100;
    graph->m_colourMode = true;
    graph->AddSample(1000, 10);
    graph->AddSample(6000, 20);
    // Fixes the scale so that heights are easy to follow: in a graph 20 high, the value 20 fills
    // it and 10 fills half.
    graph->m_fullScale = 20;
    // 10 columns of 1 s each at now 10,000: 20 from column 6 (4 s old) on, 10 from column 1 (9 s
    // old) up to it.
    graph->Draw(canvas, 100, 50, 10, 20, 10000, 10, 200);
    ASSERT_EQ(canvas.entries.size(), 3u);
    EXPECT_EQ(canvas.entries[0].call, Call::FillRect);
    EXPECT_EQ(canvas.entries[0].colour, 200u);  // black at the panel alpha
    const auto& low = canvas.entries[1];
    // x1 and y1 hold a width and a height here. The run starts at 100 + column 1 = 101 and is 5
    // columns wide, up to column 6; its top is 50 + 20 - 10 = 60.
    EXPECT_EQ((std::array{low.x0, low.y0, low.x1, low.y1}), (std::array{101, 60, 5, 10}));
    const auto& high = canvas.entries[2];
    EXPECT_EQ((std::array{high.x0, high.y0, high.x1, high.y1}), (std::array{106, 50, 4, 20}));
    std::uint32_t heat = 0;
    HeatColour(heat, 20, 0, 20);
    // The heat colour supplies red, green and blue, while the low byte is replaced by the panel's
    // alpha.
    EXPECT_EQ(high.colour, (heat & 0xFFFFFF00u) | 200u);
    EXPECT_EQ(graph->m_minimum, 10);
    EXPECT_EQ(graph->m_maximum, 20);
    // The mean is (10 + 20) / 2. Weighting by drawn columns would give (5 x 10 + 4 x 20) / 9,
    // about 14.4.
    EXPECT_EQ(graph->m_mean, 15);

    // A sample past the left edge is drawn from column 0 and ends the walk; older ones go.
    graph->AddSample(20000, 5);
    graph->AddSample(21000, 6);
    graph->Draw(canvas, 0, 0, 10, 20, 40000, 10, 255);
    // These are the samples at 21,000 and 20,000. The ones at 1,000 and 6,000 are removed by Draw.
    EXPECT_EQ(graph->GetSize(), 2u);  // the edge sample and its older neighbour
}

TEST_F(OverlaysTest, HoverExpandsAndLeavingShrinksOverHalfASecond)
{
    kor::shared_ptr<FpsCounterOverlay> panel = AddFps();
    manager.Update(1000);
    EXPECT_EQ(panel->m_height, 12);
    EXPECT_EQ(panel->m_alpha, 128);
    // One unit inside the rectangle that the previous Update laid out, so an Update has to come
    // before the hover.
    renderer.mouse = {panel->m_rectX + 1, panel->m_rectY + 1};
    // The clock stands still: this update just notices the hover and starts the growth, which is
    // complete 500 ms later.
    manager.Update(1000);
    EXPECT_EQ(panel->m_expanded, 1);
    manager.Update(1500);
    EXPECT_EQ(panel->m_height, 38);
    EXPECT_EQ(panel->m_alpha, 255);
    EXPECT_NE(FindText("Peak Main FPS"), nullptr);

    renderer.mouse = {-1000, -1000};
    manager.Update(2000);  // leaves: the animations start here
    EXPECT_EQ(panel->m_expanded, 0);
    struct Step {
        std::uint64_t now;
        std::int32_t height, alpha;
    };
    // At 2,250 half the time has passed: the height is 38 - 26 / 2 = 25 and the alpha is (255 +
    // 128) / 2 = 191 after truncation.
    for (const Step step : {Step{2000, 38, 255}, Step{2250, 25, 191}, Step{2500, 12, 128}}) {
        manager.Update(step.now);
        EXPECT_EQ(panel->m_height, step.height) << step.now;
        EXPECT_EQ(panel->m_alpha, step.alpha) << step.now;
    }
    // Lines of the expanded frames are still recorded; without this the search below could find an
    // old one.
    renderer.Clear();
    manager.Update(2600);
    EXPECT_EQ(FindText("Lowest"), nullptr);  // one line left

    // Pinning expands the panel although the mouse is away, again over 500 ms.
    panel->m_pinned = true;
    manager.Update(3000);
    manager.Update(3500);
    EXPECT_EQ(panel->m_height, 38);
    // Turning hover expansion off collapses even a pinned panel.
    manager.m_hoverExpansion = false;
    manager.Update(3600);
    EXPECT_EQ(panel->m_expanded, 0);
}

TEST_F(OverlaysTest, PanelsStackDownFromTheAnchorAndHiddenOnesTakeNoRoom)
{
    kor::shared_ptr<FpsCounterOverlay> main = AddFps();
    FakeDiskCache cache;
    auto disk = kor::MakeShared<DiskCacheOverlay>(manager, [&cache] { return &cache; });
    auto memory = kor::MakeShared<MemoryOverlay>(manager, [](ProcessMemory& out) {
        // 3 MB in use now and a peak of 5 MB, in bytes.
        out = {3 << 20, 5 << 20};
        return true;
    });
    manager.AddPanel(memory);
    manager.AddPanel(disk);
    manager.Update(1000);
    EXPECT_EQ(main->m_rectY, 0);
    EXPECT_EQ(memory->m_rectY, 12);
    EXPECT_EQ(disk->m_rectY, 24);
    const std::int32_t ids[] = {OverlayManager::kMainFps, OverlayManager::kDiskCache};
    // The memory panel is left out of the list, so the disk panel moves up from 24 to 12.
    manager.ShowOnly(ids, std::size(ids));
    manager.Update(1100);
    EXPECT_EQ(disk->m_rectY, 12);
    // A line is right-aligned left of the graph: graph 5 x 12 = 60 wide.
    const auto* line = FindText("Disk Cache");
    ASSERT_NE(line, nullptr);
    // The text ends at 738: the right edge 800, less the graph's 60 and a gap of 2.
    EXPECT_EQ(line->x, 800 - 60 - 2);
    EXPECT_EQ(line->alignment, 2);
    EXPECT_EQ(disk->m_rectX, 800 - disk->m_width);

    manager.m_showGraphs = false;
    renderer.Clear();
    manager.Update(1200);
    // Without a graph the 60 units are given back and just the gap of 2 remains.
    EXPECT_EQ(FindText("Disk Cache")->x, 800 - 2);
    for (const auto& entry : renderer.canvas.entries)
        EXPECT_NE(entry.call, Call::FillRect);
}

TEST_F(OverlaysTest, DiskCacheSizesInTheLineAndTheSummary)
{
    FakeDiskCache cache;
    DiskCacheCounters* present = &cache;
    // Captures the pointer by reference, so setting it to null later makes the source disappear
    // for the existing panel.
    auto disk = kor::MakeShared<DiskCacheOverlay>(manager, [&present] { return present; });
    manager.AddPanel(disk);
    struct Case {
        std::uint64_t bytes;
        const char* line;
        const char* usage;
    };
    // The line and the summary choose units differently: 512 bytes are printed as bytes in the
    // line but as 0.500KB in the summary. Neither goes beyond MB, so 6 GB reads 6144.000MB.
    for (const Case c : {Case{512, "Disk Cache : 512 bytes", "Usage:0.500KB"},
                         Case{2048, "Disk Cache : 2.000KB", "Usage:2.000KB"},
                         Case{6ull << 30, "Disk Cache : 6144.000MB", "Usage:6144.000MB"}}) {
        cache.bytes = c.bytes;
        renderer.Clear();
        manager.Update(1000);
        ASSERT_FALSE(renderer.texts.empty());
        EXPECT_EQ(renderer.texts[0].text, c.line);
        EXPECT_EQ(disk->GetText().rfind(c.usage, 0), 0u) << disk->GetText();
    }
    EXPECT_EQ(disk->GetText(), "Usage:6144.000MB Quota:5120.000MB QueueSize:0 ActivityTick:0.000");

    // Every tenth tick takes the activity into the graph.
    cache.activity = 250;
    for (int i = 0; i < 9; ++i)
        disk->Tick(100 + i);
    EXPECT_EQ(disk->GetGraph().GetSize(), 0u);
    // The tenth call empties the counter; 250 spread over ten ticks is 25 per tick.
    disk->Tick(200);
    EXPECT_EQ(cache.activity, 0);
    EXPECT_FLOAT_EQ(disk->GetActivityPerTick(), 25.0f);
    EXPECT_EQ(disk->GetGraph().m_fullScale, 1000);

    present = nullptr;
    renderer.Clear();
    manager.Update(1000);
    // A missing cache leaves the panel on screen with a red message, whereas the FPS panel hides
    // when its source is gone.
    EXPECT_EQ(renderer.texts[0].text, "Disk Cache Not Available");
    EXPECT_EQ(renderer.texts[0].colour, 0xFF0000FFu);
    EXPECT_EQ(disk->GetText(), "[DiskCache] Unavailable");
}

TEST_F(OverlaysTest, FpsColoursAndTheirMarkup)
{
    EXPECT_EQ(FpsCounterOverlay::FpsColour(30), 0xFFFE40FFu);
    EXPECT_EQ(FpsCounterOverlay::FpsColour(0), 0xFF0040FFu);
    EXPECT_EQ(FpsCounterOverlay::FpsColour(60), 0x00FF40FFu);
    // The markup writes the zero red byte as 01, so the text differs from the colour value by one
    // step of red. The other bytes are unchanged.
    EXPECT_EQ(ColourMarkup(FpsCounterOverlay::FpsColour(60)), "01FF40FF");

    AddFps();
    rates.fps = 60.0f;
    rates.mean = 58;
    rates.best = 61;
    rates.worst = 30;
    manager.Update(1000);
    // The duration is 1000 / 60 = 16.67 ms. Each of the four rates has its own colour tag, so the
    // 30 appears in the same yellow as checked above.
    EXPECT_EQ(renderer.texts.at(0).text,
              "Main FPS: <col=01FF40FF>60.0 (16.67ms)</col> [Mean:<col=13FF40FF>58</col>, "
              "Best:<col=05F74CFF>61</col>, Worst:<col=FFFE40FF>30</col>]");
    EXPECT_EQ(renderer.texts[0].colour, FpsCounterOverlay::kLineColour);
}

TEST_F(OverlaysTest, ZeroFpsPrintsZeroMillisecondsAndAMissingHistoryHidesThePanel)
{
    FrameRateSource* source = &rates;
    auto panel = kor::MakeShared<FpsCounterOverlay>(manager, "Render", true, [&source] { return source; });
    manager.AddPanel(panel);
    EXPECT_EQ(panel->GetId(), OverlayManager::kRenderFps);
    rates.fps = 0.0f;
    manager.Update(1000);
    // A rate of 0 has no frame time; 0.00 is printed instead of the result of 1000 / 0.
    EXPECT_EQ(renderer.texts.at(0).text, "Render FPS: <col=FF0040FF>0.0 (0.00ms)");
    EXPECT_EQ(panel->GetText(), "FPS:0.0 Duration:0.00ms");

    source = nullptr;
    renderer.Clear();
    // The sample is there to show that losing the source empties the graph as well as hiding the
    // panel.
    panel->GetGraph().AddSample(5, 3);
    manager.Update(1100);
    EXPECT_FALSE(panel->m_visible);
    EXPECT_EQ(panel->GetGraph().GetSize(), 0u);
    EXPECT_TRUE(renderer.texts.empty());
}

TEST_F(OverlaysTest, UpdateDelayOfOneSecondRefreshesTheShownRateOnceASecond)
{
    kor::shared_ptr<FpsCounterOverlay> panel = AddFps();
    EXPECT_FLOAT_EQ(panel->GetUpdateDelaySeconds(), 0.25f);
    panel->SetUpdateDelaySeconds(1.0f);
    rates.frameNs = 100'000'000;  // ten frames a second
    std::vector<float> shown;
    for (int frame = 1; frame <= 25; ++frame) {
        // The rate equals the frame number, so the cached value tells on which frame it was last
        // refreshed. Frame n is stored at shown[n - 1].
        rates.fps = static_cast<float>(frame);
        manager.Update(1000 + 100 * frame);
        shown.push_back(panel->GetCachedFps());
    }
    // The countdown drops below 1 on frames 10 and 20 (it starts at one second).
    EXPECT_EQ(shown[8], 0.0f);
    EXPECT_EQ(shown[9], 10.0f);
    EXPECT_EQ(shown[18], 10.0f);
    EXPECT_EQ(shown[19], 20.0f);
    EXPECT_EQ(shown[24], 20.0f);

    // A reset reaches both the source and the panel's own graph.
    panel->ResetCounter();
    EXPECT_EQ(rates.resets, 1);
    EXPECT_EQ(panel->GetGraph().GetSize(), 0u);
}

TEST_F(OverlaysTest, MemoryPanelHidesUntilAReadingSucceeds)
{
    bool readable = false;
    int reads = 0;
    auto memory = kor::MakeShared<MemoryOverlay>(manager, [&](ProcessMemory& out) {
        ++reads;
        if (!readable)
            return false;
        // 512 MB now and a peak of 3 GB. The peak needs the 64-bit literal because 3 << 30 does
        // not fit in an int.
        out = {512 << 20, 3ull << 30};
        return true;
    });
    manager.AddPanel(memory);
    manager.Update(1000);
    EXPECT_TRUE(renderer.texts.empty());
    manager.Update(1100);  // within 200 ms: no new read
    // The wait applies after a failed reading too, so an unreadable source is not queried on every
    // frame.
    EXPECT_EQ(reads, 1);
    readable = true;
    manager.Update(1200);
    ASSERT_EQ(renderer.texts.size(), 1u);
    EXPECT_EQ(renderer.texts[0].text, "Memory: 512.000MB");
    EXPECT_EQ(memory->GetText(), "Current:512.000MB Peak:3072.000MB");
    // Graph values are in KB: 512 x 1024 = 524,288 stands for 512 MB.
    EXPECT_EQ(memory->GetGraph().GetSamples().back().value, 512 * 1024);
}

TEST(ProcessStatusTest, ReadsResidentAndPeakSizes)
{
    ProcessMemory memory;
    // The peak line comes before the current one here, and spaces and tabs precede the numbers.
    // The kB figures are turned into bytes.
    EXPECT_TRUE(ParseProcessStatus("Name:\tx\nVmHWM:\t    2048 kB\nVmRSS:\t  1024 kB\n", memory));
    EXPECT_EQ(memory.current, 1024u * 1024);
    EXPECT_EQ(memory.peak, 2048u * 1024);
    // The sevens reveal whether a failed parse writes to its output. The three inputs lack the
    // peak, have no number, and use a longer key that merely begins with the wanted one.
    ProcessMemory untouched{7, 7};
    EXPECT_FALSE(ParseProcessStatus("VmRSS:\t1024 kB\n", untouched));
    EXPECT_FALSE(ParseProcessStatus("VmRSS:\tlots\nVmHWM:\t1 kB\n", untouched));
    EXPECT_FALSE(ParseProcessStatus("VmRSSX:\t1 kB\nVmHWM:\t1 kB\n", untouched));
    EXPECT_EQ(untouched.current, 7u);
    // This reads the running test process, whose size varies, so just a nonzero result can be
    // expected.
    EXPECT_TRUE(ReadProcessMemory(memory));
    EXPECT_GT(memory.current, 0u);
}

}  // namespace
}  // namespace kor::graphics
