// Two script commands against plain references on the same data: the edit distance of two
// 2,000-character texts (mixed one-, two- and three-byte characters) against a two-row dynamic
// program over code points decoded beforehand (goal: at most 1.5), and the parallel-array sort of
// 5,000 ints with many duplicates against std::sort of (priority, parallel) pairs (goal: at most 2).
#include "RatioReport.h"

#include "core/text/Cp1252.h"
#include "core/text/ScriptText.h"
#include "sk2client/commands/opcodes/ArraySort.h"

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace kor;

// The seed fixes the text, as the output of mt19937 is set by the standard; each run measures the
// same data.
std::string RandomText(std::uint32_t seed)
{
    // Five characters of one byte, two of two and one of three average 1.5 bytes, so 2000
    // characters take about 3000 bytes.
    static const char* const kCharacters[] = {"a", "b", "c", "d", "e", "\xC3\xA9", "\xC3\xBC", "\xE2\x82\xAC"};
    std::mt19937 random(seed);
    std::string text;
    for (int i = 0; i < 2000; ++i)
        text += kCharacters[random() % 8];
    return text;
}

const std::string& TextA()
{
    static const std::string text = RandomText(1);
    return text;
}
const std::string& TextB()
{
    static const std::string text = RandomText(2);
    return text;
}

// Makes one element per character, so a two-byte character counts as one edit and not two. The
// call moves the position on; the loop has no step of its own.
std::vector<std::uint32_t> Decode(const std::string& text)
{
    std::vector<std::uint32_t> out;
    for (std::size_t at = 0; at < text.size();)
        out.push_back(text::NextCodePointLenient(text, at));
    return out;
}

// previous[j] is the distance from the first j characters of a to the first i - 1 of b. For a =
// "ab" and b = "b" the rows are 0 1 2 and then 1 1 1, so the answer is 1.
std::int32_t PlainDistance(const std::vector<std::uint32_t>& a, const std::vector<std::uint32_t>& b)
{
    std::vector<std::int32_t> previous(a.size() + 1);
    std::vector<std::int32_t> current(a.size() + 1);
    // Against an empty b, the first j characters cost j removals; if b is empty this row is
    // already the answer.
    std::iota(previous.begin(), previous.end(), 0);
    for (std::size_t i = 1; i <= b.size(); ++i) {
        current[0] = static_cast<std::int32_t>(i);
        for (std::size_t j = 0; j < a.size(); ++j)
            current[j + 1] = std::min({previous[j] + (a[j] == b[i - 1] ? 0 : 1), previous[j + 1] + 1, current[j] + 1});
        // The finished row becomes previous, which is why the result is read from there after the
        // last swap.
        previous.swap(current);
    }
    return previous[a.size()];
}

void BM_EditDistance(benchmark::State& run)
{
    // The command's function gets the texts as UTF-8, while the reference below decodes them
    // before its timed loop.
    for (auto _ : run)
        benchmark::DoNotOptimize(text::EditDistance(TextA(), TextB()));
}

void BM_PlainEditDistance(benchmark::State& run)
{
    const std::vector<std::uint32_t> a = Decode(TextA());
    const std::vector<std::uint32_t> b = Decode(TextB());
    for (auto _ : run)
        benchmark::DoNotOptimize(PlainDistance(a, b));
}

std::vector<std::int32_t> SortInput()
{
    std::mt19937 random(3);
    std::vector<std::int32_t> values(5000);
    // 5000 values from 0 to 49, so each occurs about 100 times.
    for (std::int32_t& value : values)
        value = static_cast<std::int32_t>(random() % 50);
    return values;
}

void BM_ArraySort(benchmark::State& run)
{
    const std::vector<std::int32_t> input = SortInput();
    std::vector<std::int32_t> priority;
    std::vector<std::int32_t> parallel(input.size());
    for (auto _ : run) {
        // The sort works in place, so both arrays are refilled each time; otherwise every pass
        // after the first would get sorted input. The reference refills its pairs inside the timed
        // loop as well.
        priority = input;
        std::iota(parallel.begin(), parallel.end(), 0);
        // The bounds are inclusive, so the last index is 4999.
        opcode::SortParallelArrays(priority.data(), parallel.data(), 0, static_cast<std::int32_t>(input.size()) - 1);
        benchmark::DoNotOptimize(parallel.data());
    }
}

void BM_StdSortPairs(benchmark::State& run)
{
    const std::vector<std::int32_t> input = SortInput();
    std::vector<std::pair<std::int32_t, std::int32_t>> pairs(input.size());
    for (auto _ : run) {
        for (std::size_t i = 0; i < input.size(); ++i)
            pairs[i] = {input[i], static_cast<std::int32_t>(i)};
        // Pairs compare by value and then by index, so equal values stay in input order: (7, 3)
        // comes before (7, 12).
        std::sort(pairs.begin(), pairs.end());
        benchmark::DoNotOptimize(pairs.data());
    }
}

BENCHMARK(BM_EditDistance)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PlainEditDistance)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ArraySort)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StdSortPairs)->Unit(benchmark::kMicrosecond);

void PrintRatios(const bench::RecordedRuns& runs)
{
    bench::PrintRatioTable(runs, "time, command / reference (goals: edit distance at most 1.5, sort at most 2):",
                           {{"BM_EditDistance", "BM_PlainEditDistance"}, {"BM_ArraySort", "BM_StdSortPairs"}});
}

}  // namespace

int main(int argc, char** argv)
{
    return bench::RunBenchmarks(argc, argv, PrintRatios);
}
