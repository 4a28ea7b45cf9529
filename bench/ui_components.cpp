// Interface components: decoding a synthetic interface of 10,000 component records (prefix, factory
// with its class pools, common header and class data) against the same decoding with every component
// made by std::make_shared; and the stylesheet lookup on a 64-property sheet against std::lower_bound
// over the same sorted properties. Prints the speed ratios ours / reference (above 1 = ours faster).
#include "RatioReport.h"
#include "core/io/ByteReader.h"
#include "ui/components/ComponentFactory.h"
#include "ui/components/ComponentHeader.h"
#include "ui/components/Layer.h"
#include "ui/components/Stylesheet.h"
#include "ui/components/testing/ComponentRecordWriter.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <random>
#include <vector>

namespace {

constexpr int kComponentCount = 10000;

// Layer records as an interface holds them: one root, the rest in a few levels under it, with the
// fields a typical definition carries (position, size modes, options, a hook on some).
const std::vector<std::vector<std::uint8_t>>& Records()
{
    static const std::vector<std::vector<std::uint8_t>> records = [] {
        std::vector<std::vector<std::uint8_t>> made;
        std::mt19937 random(11);
        for (int i = 0; i < kComponentCount; ++i) {
            kor::ui::testing::ComponentRecord r;
            r.version = 9;
            r.typeByte = 0;
            r.x = static_cast<std::int16_t>(random() % 500);
            r.y = static_cast<std::int16_t>(random() % 500);
            r.widthValue = static_cast<std::uint16_t>(random() % 300);
            r.heightValue = static_cast<std::uint16_t>(random() % 300);
            r.widthMode = static_cast<std::uint8_t>(random() % 3);
            r.parentIndex = i == 0 ? 0xffff : static_cast<std::uint16_t>(random() % i);
            r.classData = {0x01, 0x00, 0x00, 0x80, 2, 2, 2, 2};  // scroll size, margins
            if (i % 4 == 0)
                r.options = {"Select"};
            if (i % 8 == 0)
                r.hooks[15] = {1000 + i, {}};
            made.push_back(kor::ui::testing::WriteComponentRecord(r));
        }
        return made;
    }();
    return records;
}

void DecodeInterfacePooled(benchmark::State& state)
{
    const auto& records = Records();
    const kor::ui::ComponentEnvironment environment;
    std::vector<kor::shared_ptr<kor::ui::Component>> components(records.size());
    for (auto _ : state) {
        for (std::size_t i = 0; i < records.size(); ++i)
            components[i] = kor::ui::MakeComponentFromRecord(environment, 1, static_cast<std::uint16_t>(i), records[i]);
        benchmark::DoNotOptimize(components.data());
        for (auto& component : components)
            component.Reset();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kComponentCount);
}

void DecodeInterfaceMakeShared(benchmark::State& state)
{
    const auto& records = Records();
    std::vector<std::shared_ptr<kor::ui::Component>> components(records.size());
    for (auto _ : state) {
        for (std::size_t i = 0; i < records.size(); ++i) {
            kor::io::ByteReader reader(records[i].data(), records[i].size());
            const auto prefix = kor::ui::ReadComponentPrefix(reader);
            auto component = std::make_shared<kor::ui::Layer>(nullptr);
            component->m_interfaceId = 1;
            component->m_componentIndex = static_cast<std::uint16_t>(i);
            if (prefix && kor::ui::DecodeComponentHeader(*component, reader, prefix->version))
                components[i] = std::move(component);
        }
        benchmark::DoNotOptimize(components.data());
        for (auto& component : components)
            component.reset();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kComponentCount);
}

struct Lookups {
    kor::ui::Stylesheet sheet{1, -1, {}};
    std::vector<kor::ui::StyleProperty> sorted;
    std::vector<std::uint32_t> keys;  // three of four present
};

const Lookups& StyleLookups()
{
    static const Lookups lookups = [] {
        std::mt19937 random(5);
        std::vector<kor::ui::StyleProperty> properties;
        for (std::uint32_t i = 0; i < 64; ++i)
            properties.push_back({static_cast<std::uint32_t>(random()), i});
        Lookups made{kor::ui::Stylesheet(1, -1, properties), {}, {}};
        made.sorted = made.sheet.Properties();
        for (int i = 0; i < 4096; ++i)
            made.keys.push_back(i % 4 == 3 ? static_cast<std::uint32_t>(random()) : properties[random() % 64].hash);
        return made;
    }();
    return lookups;
}

void FindPropertyOurs(benchmark::State& state)
{
    const Lookups& lookups = StyleLookups();
    std::size_t i = 0;
    std::uint32_t sum = 0;
    for (auto _ : state) {
        const kor::ui::StyleLookup found = lookups.sheet.FindProperty(lookups.keys[i++ & 4095]);
        sum += found ? *found.value : 0;
    }
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}

void FindPropertyStd(benchmark::State& state)
{
    const Lookups& lookups = StyleLookups();
    std::size_t i = 0;
    std::uint32_t sum = 0;
    for (auto _ : state) {
        const std::uint32_t key = lookups.keys[i++ & 4095];
        auto it = std::lower_bound(lookups.sorted.begin(), lookups.sorted.end(), key,
                                   [](const kor::ui::StyleProperty& p, std::uint32_t h) { return p.hash < h; });
        sum += it != lookups.sorted.end() && it->hash == key ? it->value : 0;
    }
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}

// The reference first: the pools' large blocks change how the C heap trims and maps memory, which
// would slow a reference timed after them.
BENCHMARK(DecodeInterfaceMakeShared)->Unit(benchmark::kMillisecond);
BENCHMARK(DecodeInterfacePooled)->Unit(benchmark::kMillisecond);
BENCHMARK(FindPropertyOurs);
BENCHMARK(FindPropertyStd);

void PrintRatios(const kor::bench::RecordedRuns& runs)
{
    kor::bench::PrintRatioTable(runs, "components per second, pooled factory / std::make_shared (goal >= 1.0):",
                                {{"DecodeInterfacePooled", "DecodeInterfaceMakeShared"}}, "items_per_second");
    kor::bench::PrintRatioTable(runs, "lookups per second, FindProperty / std::lower_bound (goal >= 0.8):",
                                {{"FindPropertyOurs", "FindPropertyStd"}}, "items_per_second");
}

}  // namespace

int main(int argc, char** argv)
{
    // Both sides count references atomically, as they must once the game's threads run.
    kor::bench::StartAndJoinThread();
    return kor::bench::RunBenchmarks(argc, argv, PrintRatios);
}
