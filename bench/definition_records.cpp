// Definition record decoding and database filters. 10^6 mixed records (effect animations, overhead
// bars, floor underlays and overhead marks) through DecodeAll on the bounded reader against an
// unchecked pointer decoder filling the same objects, with the same pointer decoder plus the bounds
// checks that records from outside need, reached through a virtual call as every definition's
// decoder is, as the floor; GREATER_THAN_OR_EQUAL_TO over half of a sorted
// index of 10^6 rows against std::lower_bound and inserting the same ids into a reserved
// std::unordered_set<int32_t>. Prints ours / reference time ratios.
#include "RatioReport.h"
#include "core/io/ByteReader.h"
#include "core/text/Cp1252.h"
#include "game/forgeline5/config/CompareOperator.h"
#include "game/forgeline5/config/DbTypes.h"
#include "game/forgeline5/config/SmallDefinitionTypes.h"
#include "game/forgeline5/config/ValueTypeHandler.h"
#include "game/forgeline5/config/testing/RecordWriter.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <unordered_set>
#include <vector>

namespace {

using kor::config::EffectAnimType;
using kor::config::FloorUnderlayType;
using kor::config::OverheadBarType;
using kor::config::OverheadMarkType;
using kor::config::testing::RecordWriter;

constexpr std::size_t kRecords = 1000000;
constexpr std::size_t kDistinct = 1024;

struct RecordSet {
    std::vector<std::vector<std::uint8_t>> records;
    std::unique_ptr<EffectAnimType> effect = std::make_unique<EffectAnimType>(nullptr, 1);
    std::unique_ptr<OverheadBarType> bar = std::make_unique<OverheadBarType>(nullptr, 2);
    std::unique_ptr<FloorUnderlayType> underlay = std::make_unique<FloorUnderlayType>(nullptr, 3);
    std::unique_ptr<OverheadMarkType> mark = std::make_unique<OverheadMarkType>(nullptr, 4);

    RecordSet()
    {
        for (std::size_t i = 0; i < kDistinct; ++i) {
            const auto v = static_cast<std::int32_t>(i);
            RecordWriter w;
            switch (i % 4) {
            case 0:
                w.U8(1).SmartId(v * 40).U8(2).SmartId(v).U8(4).U16(128 + v).U8(7).I8(v % 50).U8(40).RecolourList({{1, 2}, {3, 4}});
                break;
            case 1:
                w.U8(2).U8(v).U8(5).U16(v).U8(7).SmartId(v).U8(8).SmartId(v + 1).U8(14).SmartId(v + 2).U8(16);
                break;
            case 2:
                w.U8(2).U16(v).U8(3).U16(256).U8(4);
                break;
            default:
                w.U8(8).VersionedString("Amount %1").U8(7).I16(-v).U8(19).I16(3).U8(20).I16(2).U8(3).SmartId(v);
                break;
            }
            records.push_back(w.End().Take());
        }
    }
};

const RecordSet& Records()
{
    static const RecordSet s_records;
    return s_records;
}

// The reference: the same opcodes read through a raw pointer, no bounds kept.
struct Raw {
    const std::uint8_t* p;
    std::uint8_t Opcode() { return *p++; }
    std::uint8_t U8() { return *p++; }
    std::uint16_t U16()
    {
        const std::uint16_t v = static_cast<std::uint16_t>((p[0] << 8) | p[1]);
        p += 2;
        return v;
    }
    std::int32_t SmartId()
    {
        if (*p < 0x80) {
            const std::uint16_t v = U16();
            return v == 0x7FFF ? -1 : v;
        }
        const std::uint32_t v = (static_cast<std::uint32_t>(p[0]) << 24) | (p[1] << 16) | (p[2] << 8) | p[3];
        p += 4;
        return static_cast<std::int32_t>(v & 0x7FFFFFFF);
    }
    void Recolours(kor::config::RecolourList& list)
    {
        const std::uint8_t n = U8();
        list.from.assign(n, 0);
        list.to.assign(n, 0);
        for (std::size_t i = 0; i < n; ++i) {
            list.from[i] = U16();
            list.to[i] = U16();
        }
    }
    // The text after its version byte, as the same UTF-8 text as the bounded reader makes.
    void Text(std::string& out)
    {
        const std::size_t length = std::strlen(reinterpret_cast<const char*>(p));
        kor::text::Cp1252ToUtf8(p, length, out);
        p += length + 1;
    }
};

// The floor: the reference's decoders with what records from outside need and the reference skips,
// done plainly: each read checks the bytes left, a short one fails the record (and ends it), a string
// must end inside the record, and the record's answer is looked at.
struct Checked {
    const std::uint8_t* p;
    const std::uint8_t* end;
    bool failed = false;

    bool Has(std::size_t n)
    {
        if (static_cast<std::size_t>(end - p) >= n) [[likely]]
            return true;
        failed = true;
        p = end;
        return false;
    }
    // The next opcode, or 0 where the bytes end.
    std::uint8_t Opcode() { return p != end ? *p++ : 0; }
    std::uint8_t U8() { return Has(1) ? *p++ : 0; }
    std::uint16_t U16()
    {
        if (!Has(2))
            return 0;
        const std::uint16_t v = static_cast<std::uint16_t>((p[0] << 8) | p[1]);
        p += 2;
        return v;
    }
    std::int32_t SmartId()
    {
        if (p != end && *p < 0x80) {
            const std::uint16_t v = U16();
            return v == 0x7FFF ? -1 : v;
        }
        if (!Has(4))
            return 0;
        const std::uint32_t v = (static_cast<std::uint32_t>(p[0]) << 24) | (p[1] << 16) | (p[2] << 8) | p[3];
        p += 4;
        return static_cast<std::int32_t>(v & 0x7FFFFFFF);
    }
    void Recolours(kor::config::RecolourList& list)
    {
        const std::uint8_t n = U8();
        list.from.assign(n, 0);
        list.to.assign(n, 0);
        if (!Has(n * 4u))
            return;
        for (std::size_t i = 0; i < n; ++i) {
            list.from[i] = static_cast<std::uint16_t>((p[0] << 8) | p[1]);
            list.to[i] = static_cast<std::uint16_t>((p[2] << 8) | p[3]);
            p += 4;
        }
    }
    void Text(std::string& out)
    {
        const auto* zero = static_cast<const std::uint8_t*>(std::memchr(p, 0, static_cast<std::size_t>(end - p)));
        if (!zero) {
            Has(static_cast<std::size_t>(end - p) + 1);
            return;
        }
        kor::text::Cp1252ToUtf8(p, static_cast<std::size_t>(zero - p), out);
        p = zero + 1;
    }
};

// The four record types' opcodes through either reader.
template <class Reader>
void DecodeEffect(Reader& r, EffectAnimType& d)
{
    for (std::uint8_t op; (op = r.Opcode()) != 0;) {
        switch (op) {
        case 1: d.modelId = r.SmartId(); break;
        case 2: d.sequenceId = r.SmartId(); break;
        case 4: d.horizontalScale = static_cast<float>(r.U16()) / 128.0f; break;
        case 7: d.lightness = static_cast<std::int16_t>(static_cast<std::int8_t>(r.U8()) + 64); break;
        case 40: r.Recolours(d.recolours); break;
        default: break;
        }
    }
}

template <class Reader>
void DecodeBar(Reader& r, OverheadBarType& d)
{
    for (std::uint8_t op; (op = r.Opcode()) != 0;) {
        switch (op) {
        case 2: d.settingL = r.U8(); break;
        case 5: d.displayTime = r.U16(); break;
        case 7: d.variants[0].fill = r.SmartId(); break;
        case 8: d.variants[0].background = r.SmartId(); break;
        case 14: d.centreSprite = r.SmartId(); break;
        case 16: d.stretched = true; break;
        default: break;
        }
    }
}

template <class Reader>
void DecodeUnderlay(Reader& r, FloorUnderlayType& d)
{
    for (std::uint8_t op; (op = r.Opcode()) != 0;) {
        switch (op) {
        case 2: {
            const std::uint16_t v = r.U16();
            d.textureId = v == 0xFFFF ? -1 : v;
            break;
        }
        case 3: d.scale = static_cast<float>(r.U16()) / 128.0f; break;
        case 4: d.flagA = false; break;
        default: break;
        }
    }
}

template <class Reader>
void DecodeMark(Reader& r, OverheadMarkType& d)
{
    for (std::uint8_t op; (op = r.Opcode()) != 0;) {
        switch (op) {
        case 3: d.sprites[0] = r.SmartId(); break;
        case 7: d.settingX1 = static_cast<std::int16_t>(r.U16()); break;
        case 8:
            d.text.clear();
            if (r.U8() == 0)
                r.Text(d.text);
            break;
        case 19: d.multiplier = static_cast<std::int16_t>(r.U16()); break;
        case 20: d.divisor = static_cast<std::int16_t>(r.U16()); break;
        default: break;
        }
    }
}

void BM_KorDecodeRecords(benchmark::State& state)
{
    const RecordSet& set = Records();
    kor::config::Definition* targets[] = {set.effect.get(), set.bar.get(), set.underlay.get(), set.mark.get()};
    for (auto _ : state) {
        for (std::size_t i = 0; i < kRecords; ++i) {
            const auto& record = set.records[i % kDistinct];
            kor::io::ByteReader reader(record.data(), record.size());
            benchmark::DoNotOptimize(&targets[i % 4]->DecodeAll(reader));
        }
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kRecords));
}

void BM_RawDecodeRecords(benchmark::State& state)
{
    const RecordSet& set = Records();
    for (auto _ : state) {
        for (std::size_t i = 0; i < kRecords; ++i) {
            Raw raw{set.records[i % kDistinct].data()};
            switch (i % 4) {
            case 0: DecodeEffect(raw, *set.effect); break;
            case 1: DecodeBar(raw, *set.bar); break;
            case 2: DecodeUnderlay(raw, *set.underlay); break;
            default: DecodeMark(raw, *set.mark); break;
            }
            benchmark::DoNotOptimize(raw.p);
        }
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kRecords));
}

// Every definition's opcode loop is reached through the definition's virtual DecodeAll, which takes
// the reader and answers a result: the floor's decoders are reached the same way, one class per
// record type behind one virtual operation taking the cursor and answering whether it held.
struct CheckedDecoder {
    virtual ~CheckedDecoder() = default;
    virtual bool DecodeAll(Checked& r) = 0;
};

template <class Def, void (*Decode)(Checked&, Def&)>
struct CheckedDecoderOf final : CheckedDecoder {
    explicit CheckedDecoderOf(Def& target) : target(target) {}
    bool DecodeAll(Checked& r) override
    {
        Decode(r, target);
        return !r.failed;
    }
    Def& target;
};

void BM_FloorDecodeRecords(benchmark::State& state)
{
    const RecordSet& set = Records();
    CheckedDecoderOf<EffectAnimType, DecodeEffect<Checked>> effect(*set.effect);
    CheckedDecoderOf<OverheadBarType, DecodeBar<Checked>> bar(*set.bar);
    CheckedDecoderOf<FloorUnderlayType, DecodeUnderlay<Checked>> underlay(*set.underlay);
    CheckedDecoderOf<OverheadMarkType, DecodeMark<Checked>> mark(*set.mark);
    CheckedDecoder* decoders[] = {&effect, &bar, &underlay, &mark};
    // Known to the loop only at run time, as the definitions' classes are.
    benchmark::DoNotOptimize(decoders);
    for (auto _ : state) {
        for (std::size_t i = 0; i < kRecords; ++i) {
            const auto& record = set.records[i % kDistinct];
            Checked checked{record.data(), record.data() + record.size()};
            benchmark::DoNotOptimize(decoders[i % 4]->DecodeAll(checked));
        }
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kRecords));
}

constexpr std::int32_t kRows = 1000000;

struct SortedRows {
    kor::config::DbIndex index;
    std::vector<std::int32_t> values;
    std::vector<std::int32_t> rows;

    SortedRows()
    {
        kor::config::MakeValueTypeHandlers();
        kor::config::MakeCompareOperators();
        RecordWriter w;
        w.U8(255).U8(2).Varint(1).U8(0).Varint(0);
        w.U8(0).Varint(1).U8(0).Varint(kRows).Varint(kRows);
        for (std::int32_t i = 0; i < kRows; ++i)
            w.I32(i * 2);
        // Row ids in a scattered order, as tables give them.
        for (std::int32_t i = 0; i < kRows; ++i)
            w.Varint(static_cast<std::uint32_t>((std::int64_t{i} * 7919) % kRows));
        for (std::int32_t i = 0; i < kRows; ++i)
            w.Varint(1);
        if (!index.Decode(w.Bytes()))
            std::abort();
        for (std::int32_t i = 0; i < kRows; ++i) {
            values.push_back(i * 2);
            rows.push_back(static_cast<std::int32_t>((std::int64_t{i} * 7919) % kRows));
        }
    }
};

const SortedRows& Rows()
{
    static const SortedRows s_rows;
    return s_rows;
}

void BM_KorFilterHalf(benchmark::State& state)
{
    const SortedRows& data = Rows();
    const kor::config::CompareOperator* op = kor::config::CompareOperator::ById(4);
    const kor::Variant value(std::int32_t{kRows});
    for (auto _ : state) {
        kor::config::DbRowSet set;
        op->FilterColumn(set, data.index, value, 0);
        benchmark::DoNotOptimize(set.size());
    }
    state.SetItemsProcessed(state.iterations() * (kRows / 2));
}

void BM_StdFilterHalf(benchmark::State& state)
{
    const SortedRows& data = Rows();
    for (auto _ : state) {
        const auto at = std::lower_bound(data.values.begin(), data.values.end(), kRows);
        const auto first = static_cast<std::size_t>(at - data.values.begin());
        std::unordered_set<std::int32_t> set;
        set.reserve(data.rows.size() - first);
        for (std::size_t i = first; i < data.rows.size(); ++i)
            set.insert(data.rows[i]);
        benchmark::DoNotOptimize(set.size());
    }
    state.SetItemsProcessed(state.iterations() * (kRows / 2));
}

BENCHMARK(BM_KorFilterHalf)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StdFilterHalf)->Unit(benchmark::kMillisecond);

void PrintRatios(const kor::bench::RecordedRuns& runs)
{
    // Decoding alternates with its reference in rounds: rates, so its time goal of at most 1.25 is a
    // rate goal of at least 0.8.
    kor::bench::PrintRoundRateRatio(runs, "records per second, DecodeAll / unchecked decoder (time at most 1.25x)",
                                    "BM_KorDecodeRecords", "BM_RawDecodeRecords", 0.8, "items_per_second",
                                    "BM_FloorDecodeRecords", "bounds-checked pointer decoder behind a virtual call");
    kor::bench::PrintRatioTable(runs, "ours / reference (time; filter: goal at most 1.11):",
                                {{"BM_KorFilterHalf", "BM_StdFilterHalf"}});
}

}  // namespace

constexpr int kDecodeRounds = 5;

int main(int argc, char** argv)
{
    for (int round = 0; round < kDecodeRounds; ++round) {
        benchmark::RegisterBenchmark("BM_KorDecodeRecords", BM_KorDecodeRecords)->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark("BM_RawDecodeRecords", BM_RawDecodeRecords)->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark("BM_FloorDecodeRecords", BM_FloorDecodeRecords)->Unit(benchmark::kMillisecond);
    }
    kor::bench::StartAndJoinThread();
    return kor::bench::RunBenchmarks(argc, argv, PrintRatios);
}
