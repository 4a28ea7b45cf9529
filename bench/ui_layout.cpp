// Interface layout and lookup: building a 5,000-component interface and laying it out at the window
// size through the interface manager, and the relayout alone, against the same size and position
// arithmetic over a flat array of the same boxes in the same order (relayouts count their heap
// allocations, which must be 0), with the floor a build from records cannot go below (reading every
// record with the checked reader, making and taking down a pooled component per record, linking
// each child into its parent's list and unlinking it, and the flat pass: in one round as a build
// takes them, and each alone); finding dynamic components
// by sub-index among 10,000 nested dynamic children through the registry against
// std::unordered_map<uint64_t, handle>::find over their keys.
// Prints the speed ratios ours / reference (above 1 = ours faster).
#include "AllocationScope.h"
#include "RatioReport.h"
#include "core/io/ByteReader.h"
#include "ui/InterfaceManager.h"
#include "ui/components/ComponentFactory.h"
#include "ui/components/ComponentHeader.h"
#include "ui/components/HookProperties.h"
#include "ui/components/Interface.h"
#include "ui/components/Layer.h"
#include "ui/components/testing/ComponentRecordWriter.h"
#include "ui/testing/InterfaceFakes.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <cstdio>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

constexpr int kLayoutComponents = 5000;
constexpr std::int32_t kInterfaceId = 3;

// Layers in a tree a few levels deep, every size and position mode, margins on some.
std::vector<kor::ui::testing::ComponentRecord> LayoutRecords()
{
    std::vector<kor::ui::testing::ComponentRecord> made;
    std::mt19937 random(5);
    for (int i = 0; i < kLayoutComponents; ++i) {
        kor::ui::testing::ComponentRecord r;
        r.typeByte = 0;
        r.parentIndex = i < 8 ? 0xffff : static_cast<std::uint16_t>(random() % (i / 4 + 1));
        r.widthMode = static_cast<std::uint8_t>(random() % 3);
        r.heightMode = static_cast<std::uint8_t>(random() % 3);
        r.widthValue = static_cast<std::uint16_t>(r.widthMode == 2 ? 4096 + random() % 8192 : random() % 100);
        r.heightValue = static_cast<std::uint16_t>(r.heightMode == 2 ? 4096 + random() % 8192 : random() % 100);
        r.xMode = static_cast<std::uint8_t>(random() % 6);
        r.yMode = static_cast<std::uint8_t>(random() % 6);
        r.x = static_cast<std::int16_t>(r.xMode >= 3 ? random() % 16384 : random() % 50);
        r.y = static_cast<std::int16_t>(r.yMode >= 3 ? random() % 16384 : random() % 50);
        const std::uint8_t margin = i % 3 == 0 ? 4 : 0;
        r.classData = {0, 0, 0, 0, margin, margin, margin, margin};
        made.push_back(r);
    }
    return made;
}

struct LayoutWorld {
    kor::ui::testing::FakeInterfaceClient client;
    kor::ui::testing::RecordingHookRunner hooks;
    kor::ui::testing::FakeRecordSource records;
    kor::ui::InterfaceManager manager{client, hooks, records, nullptr, [] { return std::int64_t{0}; }};

    LayoutWorld()
    {
        client.m_mainState = kor::ui::kStateLoginScreen;
        auto& bytes = records.m_interfaces[kInterfaceId];
        for (const auto& record : LayoutRecords())
            bytes.push_back(kor::ui::testing::WriteComponentRecord(record));
    }
};

// Made on first use and released before main returns: pooled objects may not outlive their pools,
// which go at exit.
std::unique_ptr<LayoutWorld> g_layoutWorld;

LayoutWorld& World()
{
    if (!g_layoutWorld)
        g_layoutWorld = std::make_unique<LayoutWorld>();
    return *g_layoutWorld;
}

void BuildAndLayout(benchmark::State& state)
{
    LayoutWorld& world = World();
    for (auto _ : state) {
        world.manager.GetInterfaceList().Unload(kInterfaceId);
        world.manager.SetRootInterface(kInterfaceId);
        world.manager.OpenRootInterface();
        benchmark::DoNotOptimize(world.manager.GetRootInterface().Get());
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kLayoutComponents);
    // One more round, untimed, with its heap requests counted (the child lists and tables reuse
    // storage kept from the last build).
    kor::bench::AllocationScope scope;
    world.manager.GetInterfaceList().Unload(kInterfaceId);
    world.manager.SetRootInterface(kInterfaceId);
    world.manager.OpenRootInterface();
    state.counters["allocations_per_build"] = static_cast<double>(scope.Count());
}

void Relayout(benchmark::State& state)
{
    LayoutWorld& world = World();
    world.manager.SetRootInterface(kInterfaceId);
    world.manager.OpenRootInterface();
    std::uint64_t allocations = 0;
    {
        kor::bench::AllocationScope scope;
        for (auto _ : state) {
            world.manager.ResizeRoot();
            benchmark::DoNotOptimize(world.manager.GetRootInterface()->m_components.data());
        }
        allocations = scope.Count();
    }
    state.counters["allocations_per_relayout"] =
        static_cast<double>(allocations) / static_cast<double>(state.iterations());
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kLayoutComponents);
}

// The reference: the same boxes in a flat array in the pass's visiting order, each with the index
// of its parent's entry (-1: the window), and the same arithmetic: the size modes, the aspect step
// and the margin flag against the viewport margins (with the changed answer), the position modes,
// and each box's content box for its children (scroll size in place of the size when set, the four
// margin bytes with 255 unset, summed to 8 bits, taken off both axes or neither).
struct FlatBox {
    std::uint8_t widthMode, heightMode, xMode, yMode;
    bool subtractMargins;
    std::int32_t widthValue, heightValue, xValue, yValue;
    std::int32_t aspectWidth, aspectHeight;
    std::int32_t parent;
    std::int32_t scrollWidth, scrollHeight;
    std::uint32_t margins;  // left in the low byte, then top, right, bottom
    std::int32_t x, y, width, height;
    std::int32_t contentWidth, contentHeight;  // the box its children lay out in
};

std::vector<FlatBox> FlatBoxes()
{
    // Visit order of the pass: each root, then its subtree depth first.
    const auto records = LayoutRecords();
    std::vector<std::vector<int>> children(records.size());
    std::vector<int> roots;
    for (int i = 0; i < kLayoutComponents; ++i) {
        if (records[i].parentIndex == 0xffff)
            roots.push_back(i);
        else
            children[records[i].parentIndex].push_back(i);
    }
    std::vector<FlatBox> flat;
    std::vector<std::int32_t> slotOf(records.size(), -1);
    std::vector<std::pair<int, int>> stack;
    for (int root : roots) {
        stack.push_back({root, -1});
        while (!stack.empty()) {
            const auto [index, parentSlot] = stack.back();
            stack.pop_back();
            const auto& r = records[static_cast<std::size_t>(index)];
            slotOf[static_cast<std::size_t>(index)] = static_cast<std::int32_t>(flat.size());
            const auto& c = r.classData;
            flat.push_back({r.widthMode, r.heightMode, r.xMode, r.yMode, false, r.widthValue, r.heightValue, r.x, r.y,
                            r.aspectWidth, r.aspectHeight, parentSlot, c[0] << 8 | c[1], c[2] << 8 | c[3],
                            std::uint32_t{c[4]} | std::uint32_t{c[5]} << 8 | std::uint32_t{c[6]} << 16 |
                                std::uint32_t{c[7]} << 24,
                            0, 0, 0, 0, 0, 0});
            const auto& kids = children[static_cast<std::size_t>(index)];
            for (auto it = kids.rbegin(); it != kids.rend(); ++it)
                stack.push_back({*it, slotOf[static_cast<std::size_t>(index)]});
        }
    }
    return flat;
}

std::int32_t FlatMargin(std::uint32_t margins, int side)
{
    const std::uint32_t byte = (margins >> (side * 8)) & 0xff;
    return byte == 255 ? 0 : static_cast<std::int32_t>(byte);
}

// One flat pass over the boxes at the window size; the count of boxes whose size changed.
[[gnu::always_inline]] inline std::int32_t FlatPass(std::vector<FlatBox>& boxes, const kor::ui::ContentMargins& viewport,
                                                    std::int32_t windowWidth, std::int32_t windowHeight)
{
    std::int32_t changed = 0;
    for (FlatBox& box : boxes) {
        std::int32_t w = windowWidth;
        std::int32_t h = windowHeight;
        if (box.parent >= 0) {
            const FlatBox& parent = boxes[static_cast<std::size_t>(box.parent)];
            w = parent.contentWidth;
            h = parent.contentHeight;
        }
        const std::int32_t oldWidth = box.width;
        const std::int32_t oldHeight = box.height;
        box.width = kor::ui::ResolveSizeMode(box.widthMode, box.widthValue, w);
        box.height = kor::ui::ResolveSizeMode(box.heightMode, box.heightValue, h);
        if (box.widthMode == 4)
            box.width = kor::ui::ScaleAspect(box.height, box.aspectWidth, box.aspectHeight);
        if (box.heightMode == 4)
            box.height = kor::ui::ScaleAspect(box.width, box.aspectHeight, box.aspectWidth);
        if (box.subtractMargins) {
            box.width -= viewport.right + viewport.left;
            box.height -= viewport.bottom + viewport.top;
        }
        changed += box.width != oldWidth || box.height != oldHeight;
        box.x = kor::ui::ResolvePositionMode(box.xMode, box.xValue, box.width, w);
        box.y = kor::ui::ResolvePositionMode(box.yMode, box.yValue, box.height, h);
        if (box.subtractMargins) {
            box.x += viewport.left;
            box.y += viewport.top;
        }
        std::int32_t contentWidth = box.scrollWidth ? box.scrollWidth : box.width;
        std::int32_t contentHeight = box.scrollHeight ? box.scrollHeight : box.height;
        const std::int32_t horizontal = (FlatMargin(box.margins, 0) + FlatMargin(box.margins, 2)) & 0xff;
        const std::int32_t vertical = (FlatMargin(box.margins, 1) + FlatMargin(box.margins, 3)) & 0xff;
        if (contentWidth >= horizontal && contentHeight >= vertical) {
            contentWidth -= horizontal;
            contentHeight -= vertical;
        }
        box.contentWidth = contentWidth;
        box.contentHeight = contentHeight;
    }
    return changed;
}

// The boxes and what the flat pass lays them out in: the window and viewport margins, known to the
// pass only at run time.
struct FlatLayout {
    std::vector<FlatBox> boxes = FlatBoxes();
    kor::ui::ContentMargins viewport;
    std::int32_t windowWidth = 1280;
    std::int32_t windowHeight = 720;

    FlatLayout()
    {
        benchmark::DoNotOptimize(viewport);
        benchmark::DoNotOptimize(windowWidth);
        benchmark::DoNotOptimize(windowHeight);
    }
    std::int32_t Pass() { return FlatPass(boxes, viewport, windowWidth, windowHeight); }
};

void FlatArithmetic(benchmark::State& state)
{
    FlatLayout flat;
    for (auto _ : state) {
        const std::int32_t changed = flat.Pass();
        benchmark::DoNotOptimize(flat.boxes.data());
        benchmark::DoNotOptimize(changed);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kLayoutComponents);
}

// One record read field by field with the checked reader; a sum of the values, and the parent index.
[[gnu::always_inline]] inline std::uint32_t ReadRecordFields(kor::io::ByteReader& reader, kor::ui::ComponentPrefix& prefix,
                                                             std::string& text, std::uint16_t& parentIndex)
{
    std::uint32_t sum = 0;
    kor::ui::ReadComponentPrefix(reader, prefix);
    sum += static_cast<std::uint16_t>(reader.ReadInt16()) + static_cast<std::uint16_t>(reader.ReadInt16());
    sum += reader.ReadUInt16() + reader.ReadUInt16();
    const std::uint8_t widthMode = reader.ReadUInt8();
    const std::uint8_t heightMode = reader.ReadUInt8();
    sum += widthMode + heightMode + reader.ReadUInt8() + reader.ReadUInt8();
    if (widthMode == 4 || heightMode == 4)
        sum += reader.ReadUInt16() + reader.ReadUInt16();
    parentIndex = reader.ReadUInt16();
    sum += parentIndex + reader.ReadUInt8();
    sum += reader.ReadUInt16() + reader.ReadUInt16();  // the layer's scroll size and margins
    for (int margin = 0; margin < 4; ++margin)
        sum += reader.ReadUInt8();
    sum += reader.ReadUInt32() + reader.ReadUInt8() + reader.ReadUInt32();
    while (reader.ReadUInt8() != 0)
        sum += reader.ReadUInt8() + reader.ReadUInt8() + reader.ReadUInt8();
    reader.ReadString(text);
    sum += reader.ReadUInt8();  // no option texts or cursors in these records
    reader.ReadString(text);
    sum += reader.ReadUInt8() + reader.ReadUInt8() + reader.ReadUInt8();
    reader.ReadString(text);
    sum += reader.ReadUInt16() + reader.ReadUInt8() + reader.ReadUInt8();
    sum += kor::game::HookProperties::SkipEmptyBlock(reader, prefix.version) ? 1 : 0;
    sum += reader.HasFailed() ? 1 : 0;
    return sum;
}

// The floor of a build from records: every record of the benchmark's interface read field by field
// with the checked reader, as the build must read it (prefix, header, the layer's data, style, event
// mask, option keys, option block, drag bytes, target text, cursor, parameter counts, the empty hook
// block), into plain values; no component made, linked or laid out.
void ReadRecordsAlone(benchmark::State& state)
{
    LayoutWorld& world = World();
    const std::vector<std::vector<std::uint8_t>>& records = world.records.m_interfaces[kInterfaceId];
    kor::io::ByteReader reader;
    kor::ui::ComponentPrefix prefix;
    std::string text;
    std::uint16_t parentIndex = 0;
    for (auto _ : state) {
        std::uint32_t sum = 0;
        for (const std::vector<std::uint8_t>& record : records) {
            reader.Reset(record.data(), record.size());
            sum += ReadRecordFields(reader, prefix, text, parentIndex);
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kLayoutComponents);
}

// The other part of that floor: the components themselves, one pooled layer per record made through
// the factory and taken down again, with neither record nor link nor layout.
void MakeComponentsAlone(benchmark::State& state)
{
    World();  // the same pools, warmed the same way
    std::vector<kor::shared_ptr<kor::ui::Component>> made;
    made.reserve(kLayoutComponents);
    for (auto _ : state) {
        for (int i = 0; i < kLayoutComponents; ++i)
            made.push_back(kor::ui::CreateComponent({}, 0, 0));
        benchmark::DoNotOptimize(made.data());
        made.clear();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kLayoutComponents);
}

// The tree the parent indices give, linked: each parent's children counted, every child appended to
// its parent's static list (made ready by prepare, with the count, at the parent's first child) and
// given its parent link.
template <class PrepareList>
[[gnu::always_inline]] inline void LinkTree(const std::vector<std::uint16_t>& parents,
                                            std::vector<std::uint32_t>& childCounts,
                                            const std::vector<kor::shared_ptr<kor::ui::Component>>& made,
                                            PrepareList&& prepare)
{
    std::fill(childCounts.begin(), childCounts.end(), 0);
    for (std::uint16_t parent : parents) {
        if (parent != 0xffff)
            ++childCounts[parent];
    }
    for (std::size_t i = 0; i < parents.size(); ++i) {
        if (parents[i] == 0xffff)
            continue;
        auto& parent = static_cast<kor::ui::LayerBase&>(*made[parents[i]]);
        if (parent.m_staticChildren.empty())
            prepare(parent, childCounts[parents[i]]);
        parent.m_staticChildren.push_back({0, made[i]});
        made[i]->m_parent = made[parents[i]];
    }
}

// The tree unlinked again: each component's static list emptied and handed to keep, its parent link
// cleared.
template <class KeepList>
[[gnu::always_inline]] inline void UnlinkTree(const std::vector<kor::shared_ptr<kor::ui::Component>>& made,
                                              KeepList&& keep)
{
    for (const kor::shared_ptr<kor::ui::Component>& component : made) {
        auto& list = static_cast<kor::ui::LayerBase&>(*component).m_staticChildren;
        list.clear();
        keep(list);
        component->m_parent = {};
    }
}

// The third part: the tree itself, which the flat pass has as parent indices. Every component with
// a parent is appended to the parent's static children (each list sized once at its first child,
// from counts taken off the records' parent indices) and given its parent link, then the lists are
// emptied and the links cleared again, as taking the build down must; over pooled layers made once.
// The lists keep their storage from one round to the next, as the build keeps its containers'.
void LinkComponentsAlone(benchmark::State& state)
{
    World();  // the same pools, warmed the same way
    std::vector<std::uint16_t> parents;
    for (const auto& record : LayoutRecords())
        parents.push_back(record.parentIndex);
    std::vector<kor::shared_ptr<kor::ui::Component>> made;
    for (int i = 0; i < kLayoutComponents; ++i)
        made.push_back(kor::ui::CreateComponent({}, 0, 0));
    std::vector<std::uint32_t> childCounts(parents.size());
    const auto reserve = [](kor::ui::LayerBase& parent, std::uint32_t count) { parent.ReserveStaticChildren(count); };
    for (auto _ : state) {
        LinkTree(parents, childCounts, made, reserve);
        benchmark::DoNotOptimize(made.data());
        UnlinkTree(made, [](std::vector<kor::ui::ChildEntry>&) {});
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kLayoutComponents);
}

// The floor's steps together, in one round as a build takes them, so that they share the cache as
// the build's do (each alone above runs over data that stays warm): the previous round's tree
// unlinked and its components taken down in index order (their child lists' storage kept for the
// lists of the same size next round, as the build keeps its own), then every record read field by
// field with the checked reader and a pooled component made for it, the tree linked from the
// parent indices read, and the flat pass. Nothing is decoded into a component and nothing is laid
// out through them.
void FloorStepsTogether(benchmark::State& state)
{
    LayoutWorld& world = World();
    const std::vector<std::vector<std::uint8_t>>& records = world.records.m_interfaces[kInterfaceId];
    FlatLayout flat;
    kor::io::ByteReader reader;
    kor::ui::ComponentPrefix prefix;
    std::string text;
    std::vector<std::uint16_t> parents(records.size());
    std::vector<std::uint32_t> childCounts(records.size());
    std::vector<kor::shared_ptr<kor::ui::Component>> made;
    made.reserve(records.size());
    // Kept lists by capacity, up to the capacity the build keeps.
    constexpr std::size_t kKeptCapacity = kor::ui::InterfaceBuildScratch::kKeptListCapacity;
    std::vector<std::vector<std::vector<kor::ui::ChildEntry>>> keptLists(kKeptCapacity + 1);
    const auto keep = [&](std::vector<kor::ui::ChildEntry>& list) {
        if (list.capacity() != 0 && list.capacity() <= kKeptCapacity)
            keptLists[list.capacity()].push_back(std::move(list));
    };
    const auto takeKeptOrReserve = [&](kor::ui::LayerBase& parent, std::uint32_t count) {
        if (count <= kKeptCapacity && !keptLists[count].empty()) {
            parent.m_staticChildren.swap(keptLists[count].back());
            keptLists[count].pop_back();
        }
        parent.ReserveStaticChildren(count);
    };
    for (auto _ : state) {
        UnlinkTree(made, keep);
        made.clear();
        std::uint32_t sum = 0;
        for (std::size_t i = 0; i < records.size(); ++i) {
            reader.Reset(records[i].data(), records[i].size());
            sum += ReadRecordFields(reader, prefix, text, parents[i]);
            made.push_back(kor::ui::CreateComponent({}, 0, 0));
        }
        LinkTree(parents, childCounts, made, takeKeptOrReserve);
        const std::int32_t changed = flat.Pass();
        benchmark::DoNotOptimize(made.data());
        benchmark::DoNotOptimize(flat.boxes.data());
        benchmark::DoNotOptimize(changed);
        benchmark::DoNotOptimize(sum);
    }
    UnlinkTree(made, [](std::vector<kor::ui::ChildEntry>&) {});
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kLayoutComponents);
}

// Lookup: a static layer with 40 nested dynamic layers, 250 children each (sub-indices across
// categories 0 and 1 to 23), found through the owner's index.
constexpr int kDynamicChildren = 10000;

struct LookupWorld {
    kor::ui::testing::FakeRecordSource records;
    kor::ui::InterfaceRegistry registry{&records, nullptr, [](std::uint8_t typeByte, std::int32_t contentKind) {
                                            return kor::ui::CreateComponent({}, typeByte, contentKind);
                                        }};
    std::vector<std::uint16_t> subIndexes;
    std::vector<std::uint64_t> keys;
    std::unordered_map<std::uint64_t, kor::shared_ptr<kor::ui::Component>> map;
    std::int32_t packedId = kInterfaceId << 16;

    LookupWorld()
    {
        kor::ui::testing::ComponentRecord root;
        root.classData = {0, 0, 0, 0, 0, 0, 0, 0};
        records.m_interfaces[kInterfaceId].push_back(kor::ui::testing::WriteComponentRecord(root));
        const kor::shared_ptr<kor::ui::Component>& owner = registry.FindComponent(packedId);
        auto& ownerLayer = static_cast<kor::ui::LayerBase&>(*owner);
        std::uint16_t next = 0;
        for (int group = 0; group < 40; ++group) {
            auto nested = kor::MakeShared<kor::ui::Layer>(nullptr);
            nested->AttachToParent(owner, static_cast<std::uint16_t>(60000 + group));
            ownerLayer.AddDynamicChild({0, nested}, true);
            for (int i = 0; i < kDynamicChildren / 40; ++i) {
                auto child = kor::MakeShared<kor::ui::Layer>(nullptr);
                child->AttachToParent(nested, next);
                nested->AddDynamicChild({0, child}, true);
                subIndexes.push_back(next);
                keys.push_back(kor::ui::PackComponentKey(packedId, next));
                map.emplace(keys.back(), child);
                ++next;
            }
        }
        std::mt19937 random(9);
        std::shuffle(subIndexes.begin(), subIndexes.end(), random);
        std::shuffle(keys.begin(), keys.end(), random);
    }
};

std::unique_ptr<LookupWorld> g_lookupWorld;

LookupWorld& Lookups()
{
    if (!g_lookupWorld)
        g_lookupWorld = std::make_unique<LookupWorld>();
    return *g_lookupWorld;
}

void FindDynamicOurs(benchmark::State& state)
{
    LookupWorld& world = Lookups();
    std::size_t i = 0;
    for (auto _ : state) {
        const kor::shared_ptr<kor::ui::Component>& found =
            world.registry.FindDynamicComponent(world.packedId, world.subIndexes[i]);
        benchmark::DoNotOptimize(found.Get());
        i = i + 1 == world.subIndexes.size() ? 0 : i + 1;
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}

void FindDynamicStd(benchmark::State& state)
{
    LookupWorld& world = Lookups();
    std::size_t i = 0;
    for (auto _ : state) {
        const auto it = world.map.find(world.keys[i]);
        benchmark::DoNotOptimize(it->second.Get());
        i = i + 1 == world.keys.size() ? 0 : i + 1;
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}

BENCHMARK(FlatArithmetic);
BENCHMARK(ReadRecordsAlone);
BENCHMARK(MakeComponentsAlone);
BENCHMARK(LinkComponentsAlone);
BENCHMARK(FloorStepsTogether);
BENCHMARK(Relayout);
BENCHMARK(BuildAndLayout)->Unit(benchmark::kMillisecond);
BENCHMARK(FindDynamicStd);
BENCHMARK(FindDynamicOurs);

void PrintRatios(const kor::bench::RecordedRuns& runs)
{
    kor::bench::PrintRatioTable(runs, "components per second, relayout / flat arithmetic (goal >= 0.33):",
                                {{"Relayout", "FlatArithmetic"}}, "items_per_second");
    kor::bench::PrintRatioTable(runs, "time, build + layout / flat arithmetic (goal <= 3, build included):",
                                {{"BuildAndLayout", "FlatArithmetic"}});
    const kor::bench::RecordedRun* build = kor::bench::FindRun(runs, "BuildAndLayout");
    const kor::bench::RecordedRun* flat = kor::bench::FindRun(runs, "FlatArithmetic");
    const kor::bench::RecordedRun* read = kor::bench::FindRun(runs, "ReadRecordsAlone");
    const kor::bench::RecordedRun* make = kor::bench::FindRun(runs, "MakeComponentsAlone");
    const kor::bench::RecordedRun* link = kor::bench::FindRun(runs, "LinkComponentsAlone");
    const kor::bench::RecordedRun* together = kor::bench::FindRun(runs, "FloorStepsTogether");
    const kor::bench::RecordedRun* relayout = kor::bench::FindRun(runs, "Relayout");
    const auto seconds = [](const kor::bench::RecordedRun& run) {
        return run.realTime / benchmark::GetTimeUnitMultiplier(run.unit);
    };
    if (build && flat && flat->realTime > 0) {
        const double ratio = seconds(*build) / seconds(*flat);
        std::string floorText = "floor not measured (FloorStepsTogether, ReadRecordsAlone, MakeComponentsAlone, "
                                "LinkComponentsAlone and Relayout did not run)";
        if (together && read && make && link && relayout) {
            // The least a build and layout from records can cost: reading them, making a component
            // per record and taking the last build's down, linking the tree and unlinking it, then
            // the flat pass, all in one round as the build takes them. Beside it the same steps each
            // alone over warm data, and the layout through the component tree alone.
            const double alone = seconds(*read) + seconds(*make) + seconds(*link) + seconds(*flat);
            char line[720];
            std::snprintf(line, sizeof line,
                          "floor %.2f (in one round as a build takes them: reading the records with the checked "
                          "reader, making a pooled component per record and taking the last round's down, linking "
                          "each child into its parent's list and unlinking it, and the flat pass; build + layout is "
                          "%.2fx that floor: decoding into the components, the layout through them and the "
                          "build's own steps. Each step alone over warm data: reading %.2fx the flat pass, making "
                          "%.2fx, linking %.2fx, with the flat pass %.2f in all (build + layout %.2fx that); laying "
                          "out the component tree alone %.2fx)",
                          seconds(*together) / seconds(*flat), seconds(*build) / seconds(*together),
                          seconds(*read) / seconds(*flat), seconds(*make) / seconds(*flat),
                          seconds(*link) / seconds(*flat), alone / seconds(*flat), seconds(*build) / alone,
                          seconds(*relayout) / seconds(*flat));
            floorText = line;
        }
        std::printf("  build + layout: %.1fx the flat pass, goal <= 3: %s\n", ratio,
                    ratio <= 3.0 ? "met" : ("not met; " + floorText).c_str());
        kor::bench::PrintSummaryRow("interface build + layout / flat arithmetic (time)", ratio, 3.0, false, floorText);
    }
    kor::bench::PrintRatioTable(runs, "lookups per second, registry by sub-index / std::unordered_map (goal >= 0.8):",
                                {{"FindDynamicOurs", "FindDynamicStd"}}, "items_per_second");
}

}  // namespace

int main(int argc, char** argv)
{
    kor::bench::StartAndJoinThread();
    const int result = kor::bench::RunBenchmarks(argc, argv, PrintRatios);
    g_layoutWorld.reset();
    g_lookupWorld.reset();
    return result;
}
