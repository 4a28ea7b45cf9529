// The interface input walk: ProcessInput over an interface of 5,000 walked components (layers holding
// rectangles, a quarter of them with pointer hooks) with the pointer moving across it, against a flat
// loop over the same components in the walk's order doing the same absolute positions (a container's
// children offset by its scroll position and content margins), clipping by the parent, inside tests,
// the top-down search for the component under the pointer and the hover and press bits of the
// components' flags.
// The walk's heap allocations per tick are counted (they must be 0 once its lists have grown).
// Prints the speed ratio ours / reference (above 1 = ours faster).
#include "AllocationScope.h"
#include "RatioReport.h"
#include "ui/InterfaceManager.h"
#include "ui/components/HookProperties.h"
#include "ui/components/LayerBase.h"
#include "ui/components/Shapes.h"
#include "ui/components/testing/ComponentRecordWriter.h"
#include "ui/testing/InterfaceFakes.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <random>
#include <vector>

namespace {

constexpr int kWalked = 5000;
constexpr int kLayers = 250;
constexpr std::int32_t kWalkInterface = 4;

struct WalkRecord {
    std::uint8_t typeByte;
    std::uint16_t parent;
    std::int16_t x, y;
    std::uint16_t width, height;
};

// Layer 0 is the window; layers 1 to 249 sit in earlier layers; opaque rectangles fill the layers.
std::vector<WalkRecord> WalkRecords()
{
    std::mt19937 random(11);
    std::vector<WalkRecord> records;
    records.push_back({0, 0xffff, 0, 0, 1280, 720});
    for (int i = 1; i < kWalked; ++i) {
        const bool layer = i < kLayers;
        const auto parent = static_cast<std::uint16_t>(random() % static_cast<unsigned>(std::min(i, kLayers)));
        // Layers overlap their parents' top left; rectangles lie inside their layers, so that
        // nearly every component is visible and walked.
        const auto size = static_cast<std::uint16_t>(layer ? 400 + random() % 200 : 10 + random() % 40);
        const auto offset = static_cast<unsigned>(layer ? 60 : 340);
        records.push_back({static_cast<std::uint8_t>(layer ? 0 : 3), parent, static_cast<std::int16_t>(random() % offset),
                           static_cast<std::int16_t>(random() % offset), size, size});
    }
    return records;
}

struct WalkWorld {
    kor::ui::testing::FakeInterfaceClient client;
    kor::ui::testing::RecordingHookRunner hooks;
    kor::ui::testing::FakeRecordSource records;
    kor::ui::InterfaceManager manager{client, hooks, records, nullptr, [] { return std::int64_t{0}; }};

    WalkWorld()
    {
        client.m_mainState = kor::ui::kStateLoginScreen;
        kor::ui::RegisterShapeClasses();
        auto& bytes = records.m_interfaces[kWalkInterface];
        for (const WalkRecord& w : WalkRecords()) {
            kor::ui::testing::ComponentRecord r;
            r.typeByte = w.typeByte;
            r.parentIndex = w.parent;
            r.x = w.x;
            r.y = w.y;
            r.widthValue = w.width;
            r.heightValue = w.height;
            // A layer: scroll size and margins; a rectangle: colour, filled, transparency.
            r.classData = w.typeByte == 0 ? std::vector<std::uint8_t>{0, 0, 0, 0, 0, 0, 0, 0}
                                          : std::vector<std::uint8_t>{0, 0x80, 0x80, 0x80, 1, 0};
            bytes.push_back(kor::ui::testing::WriteComponentRecord(r));
        }
        manager.SetRootInterface(kWalkInterface);
        manager.OpenRootInterface();
        // Every component takes part: rectangles are made opaque and enabled, a quarter get pointer hooks.
        const auto& components = manager.GetRootInterface()->m_components;
        for (std::size_t i = kLayers; i < components.size(); ++i) {
            kor::ui::Component& c = *components[i].component;
            c.m_flags = kor::ui::Component::kFlagActive;
            if (i % 4 == 0) {
                c.m_hooks = std::make_unique<kor::game::HookProperties>();
                kor::ui::ScriptHook script;
                script.scriptId = 1;
                for (std::uint8_t hook : {4, 5, 6})
                    c.m_hooks->m_table.Set(hook, script);
            }
        }
    }
};

std::unique_ptr<WalkWorld> g_walkWorld;

float PointerX(std::int64_t tick) { return static_cast<float>((tick * 37) % 1280); }
float PointerY(std::int64_t tick) { return static_cast<float>((tick * 23) % 720); }

void WalkOurs(benchmark::State& state)
{
    if (!g_walkWorld)
        g_walkWorld = std::make_unique<WalkWorld>();
    kor::ui::InterfaceManager& manager = g_walkWorld->manager;
    std::int64_t tick = 0;
    const auto step = [&] {
        manager.m_pointerSample.x = PointerX(tick);
        manager.m_pointerSample.y = PointerY(tick);
        ++tick;
        manager.ProcessInput(true);
        manager.m_hookRequests.clear();
        manager.m_hookRequestsSecond.clear();
        manager.m_hookRequestsFirst.clear();
    };
    for (int i = 0; i < 64; ++i)
        step();  // the walk's lists and queues reach their size
    std::uint64_t allocations = 0;
    {
        kor::bench::AllocationScope scope;
        for (auto _ : state)
            step();
        allocations = scope.Count();
    }
    state.counters["allocations_per_tick"] = static_cast<double>(allocations) / static_cast<double>(state.iterations());
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kWalked);
}

// The reference: the same components in the walk's pre-order, each with its parent's entry, read
// straight from the component objects and written back to them (so both touch the same memory).
struct FlatEntry {
    kor::ui::Component* component;
    std::int32_t parent;  // index in the flat array, -1 for the window
    std::int32_t left, top, right, bottom;  // absolute, clipped
    std::int32_t originX, originY;          // of the children
};

std::vector<FlatEntry> FlatEntries()
{
    if (!g_walkWorld)
        g_walkWorld = std::make_unique<WalkWorld>();
    const auto& components = g_walkWorld->manager.GetRootInterface()->m_components;
    std::vector<std::vector<int>> children(components.size());
    for (std::size_t i = 1; i < components.size(); ++i)
        children[components[i].component->m_parentIndex].push_back(static_cast<int>(i));
    std::vector<FlatEntry> flat;
    const auto visit = [&](auto&& self, int index, int parent) -> void {
        flat.push_back({components[static_cast<std::size_t>(index)].component.Get(), parent, 0, 0, 0, 0, 0, 0});
        const int at = static_cast<int>(flat.size()) - 1;
        for (int child : children[static_cast<std::size_t>(index)])
            self(self, child, at);
    };
    visit(visit, 0, -1);
    return flat;
}

void WalkFlat(benchmark::State& state)
{
    std::vector<FlatEntry> flat = FlatEntries();
    std::int64_t tick = 0;
    for (auto _ : state) {
        const float px = PointerX(tick);
        const float py = PointerY(tick);
        ++tick;
        for (FlatEntry& e : flat) {
            std::int32_t ox = 0, oy = 0, cl = 0, ct = 0, cr = 1280, cb = 720;
            if (e.parent >= 0) {
                const FlatEntry& p = flat[static_cast<std::size_t>(e.parent)];
                ox = p.originX;
                oy = p.originY;
                cl = p.left;
                ct = p.top;
                cr = p.right;
                cb = p.bottom;
            }
            kor::ui::Component& c = *e.component;
            const std::int32_t extra = c.GetType() == 0 ? 1 : 0;
            const std::int32_t left = ox + c.m_layoutX, top = oy + c.m_layoutY;
            e.originX = left;
            e.originY = top;
            if (c.IsContainerBase()) {
                const auto& layer = static_cast<const kor::ui::LayerBase&>(c);
                const std::uint32_t margins = layer.GetContentMargins(0);
                const auto marginLeft = static_cast<std::int32_t>(margins & 0xff);
                const auto marginTop = static_cast<std::int32_t>(margins >> 8 & 0xff);
                e.originX += (marginLeft == 255 ? 0 : marginLeft) - layer.GetScrollX();
                e.originY += (marginTop == 255 ? 0 : marginTop) - layer.GetScrollY();
            }
            e.left = std::max(left, cl);
            e.top = std::max(top, ct);
            e.right = std::min(left + c.m_width + extra, cr);
            e.bottom = std::min(top + c.m_height + extra, cb);
            const bool hovered = e.left < e.right && e.top < e.bottom && px >= static_cast<float>(e.left) &&
                                 py >= static_cast<float>(e.top) && px < static_cast<float>(e.right) &&
                                 py < static_cast<float>(e.bottom);
            c.m_flags = static_cast<std::uint8_t>((c.m_flags & ~0x18) | (hovered ? 0x08 : 0));
        }
        // The component under the pointer: the last visible hit in draw order.
        for (std::size_t i = flat.size(); i-- > 0;) {
            const FlatEntry& e = flat[i];
            if (e.left < e.right && e.top < e.bottom && px >= static_cast<float>(e.left) &&
                py >= static_cast<float>(e.top) && px < static_cast<float>(e.right) && py < static_cast<float>(e.bottom)) {
                e.component->m_flags |= 0x08;
                break;
            }
        }
        benchmark::DoNotOptimize(flat.data());
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kWalked);
}

BENCHMARK(WalkFlat);
BENCHMARK(WalkOurs);

void PrintRatios(const kor::bench::RecordedRuns& runs)
{
    kor::bench::PrintRatioTable(runs, "components per second, ProcessInput / flat loop (goal >= 1/3):",
                                {{"WalkOurs", "WalkFlat"}}, "items_per_second");
}

}  // namespace

int main(int argc, char** argv)
{
    kor::bench::StartAndJoinThread();
    const int result = kor::bench::RunBenchmarks(argc, argv, PrintRatios);
    g_walkWorld.reset();
    return result;
}
