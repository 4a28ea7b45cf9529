#pragma once
// What the benchmark programs share: a console reporter that also records what each run measured,
// a table of ours / reference ratios printed after the runs, and the common main.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace kor::bench {

// One run as measured. Iteration runs that ran and did not fail are recorded, and of the
// repetition summaries only the median, under its benchmark's name and after its repetitions: with
// --benchmark_repetitions the ratios compare medians, which a noisy machine moves far less than
// single runs. Mean and spread are left out.
struct RecordedRun {
    std::string name;      // as in the console table: "BM_Sum/8/real_time"
    std::string function;  // the registered name alone: "BM_Sum"
    std::string args;      // the arguments: "8"; empty without any
    double realTime = 0;   // adjusted real time per iteration, in unit
    benchmark::TimeUnit unit = benchmark::kNanosecond;
    std::map<std::string, double> counters;  // items_per_second, bytes_per_second and user counters

    // 0 when the run has no such counter.
    double Counter(const std::string& counter) const
    {
        const auto it = counters.find(counter);
        return it == counters.end() ? 0.0 : it->second;
    }
};

// In the order the runs finished; a benchmark registered several times appears once per run.
using RecordedRuns = std::vector<RecordedRun>;

// The last run (with repetitions, their median) whose full name is name, else the last whose
// function name, or function name and arguments ("BM_Sum/8"), is name; null when none was recorded.
inline const RecordedRun* FindRun(const RecordedRuns& runs, const std::string& name)
{
    for (auto it = runs.rbegin(); it != runs.rend(); ++it)
        if (it->name == name)
            return &*it;
    for (auto it = runs.rbegin(); it != runs.rend(); ++it)
        if (it->function == name || (!it->args.empty() && it->function + "/" + it->args == name))
            return &*it;
    return nullptr;
}

struct RatioPair {
    std::string ours;
    std::string reference;
};

// Pairs each name that contains ours with the same name with reference in its place
// ("BM_KorCopy/threads:4" with "BM_StdCopy/threads:4"), once per name, in run order; names without
// a partner are left out.
inline std::vector<RatioPair> PairsBySubstitution(const RecordedRuns& runs, const std::string& ours,
                                                  const std::string& reference)
{
    std::vector<RatioPair> pairs;
    for (const RecordedRun& run : runs) {
        const std::size_t at = run.name.find(ours);
        if (at == std::string::npos)
            continue;
        std::string other = run.name;
        other.replace(at, ours.size(), reference);
        const bool paired =
            std::any_of(pairs.begin(), pairs.end(), [&](const RatioPair& pair) { return pair.ours == run.name; });
        if (!paired && FindRun(runs, other))
            pairs.push_back({run.name, other});
    }
    return pairs;
}

// Prints a blank line, title, then "ours / reference  ratio  (ours' value vs the reference's)" for
// each pair where both ran. The values are the named counter, or with no counter the real times per
// iteration (the ratio then allows for different time units). Pairs with a reference of 0 are left out.
inline void PrintRatioTable(const RecordedRuns& runs, const char* title, const std::vector<RatioPair>& pairs,
                            const std::string& counter = {})
{
    std::size_t width = 0;
    for (const RatioPair& pair : pairs)
        width = std::max(width, pair.ours.size() + 3 + pair.reference.size());
    std::printf("\n%s\n", title);
    for (const RatioPair& pair : pairs) {
        const RecordedRun* ours = FindRun(runs, pair.ours);
        const RecordedRun* reference = FindRun(runs, pair.reference);
        if (!ours || !reference)
            continue;
        const std::string label = pair.ours + " / " + pair.reference;
        if (!counter.empty()) {
            const double a = ours->Counter(counter);
            const double b = reference->Counter(counter);
            if (b > 0)
                std::printf("  %-*s  %.3f  (%.4g vs %.4g)\n", int(width), label.c_str(), a / b, a, b);
            continue;
        }
        const double a = ours->realTime / benchmark::GetTimeUnitMultiplier(ours->unit);
        const double b = reference->realTime / benchmark::GetTimeUnitMultiplier(reference->unit);
        if (b > 0)
            std::printf("  %-*s  %.3f  (%.4g %s vs %.4g %s)\n", int(width), label.c_str(), a / b, ours->realTime,
                        benchmark::GetTimeUnitString(ours->unit), reference->realTime,
                        benchmark::GetTimeUnitString(reference->unit));
    }
}

// The median of values (0 when there are none); benchmarks that alternate their sides in rounds
// report the median of the rounds.
inline double Median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// The counter of every run of function, in run order: with benchmarks registered once per round,
// one value per round.
inline std::vector<double> CounterPerRound(const RecordedRuns& runs, const std::string& function,
                                           const std::string& counter)
{
    std::vector<double> values;
    for (const RecordedRun& run : runs) {
        if (run.function == function)
            values.push_back(run.Counter(counter));
    }
    return values;
}

// For pairs registered once per round, a's and b's runs alternating: the rounds' ratios of a's rate
// counter to b's (the n-th run of each make a round), rounds without a rate of b left out.
inline std::vector<double> RoundRatios(const RecordedRuns& runs, const char* a, const char* b,
                                       const char* counter = "items_per_second")
{
    const std::vector<double> as = CounterPerRound(runs, a, counter);
    const std::vector<double> bs = CounterPerRound(runs, b, counter);
    std::vector<double> ratios;
    for (std::size_t i = 0; i < std::min(as.size(), bs.size()); ++i) {
        if (bs[i] > 0)
            ratios.push_back(as[i] / bs[i]);
    }
    return ratios;
}

// For pairs registered once per round, ours and reference alternating: the median of the rounds'
// ratios of a rate counter (load from elsewhere on the machine falls on both sides of a round),
// printed under title with the goal (at least) and whether the median meets it. With a floor side in
// the same rounds (the steps the Parts require beyond the reference, done plainly; how, in
// floorWhat), a miss also gives the floor / reference and ours / floor on the same line. Returns the
// median (0 when no round has a reference rate).
inline double PrintRoundRateRatio(const RecordedRuns& runs, const char* title, const char* ours,
                                  const char* reference, double goal, const char* counter = "items_per_second",
                                  const char* floor = nullptr, const char* floorWhat = nullptr)
{
    std::printf("\n%s (goal: %.2f at least):\n", title, goal);
    const std::vector<double> ratios = RoundRatios(runs, ours, reference, counter);
    if (ratios.empty())
        return 0;
    const double median = Median(ratios);
    const auto [low, high] = std::minmax_element(ratios.begin(), ratios.end());
    std::printf("  %s / %s  %.3f  (%.4g vs %.4g per second; median of %zu rounds, %.3f to %.3f)  ", ours, reference,
                median, Median(CounterPerRound(runs, ours, counter)), Median(CounterPerRound(runs, reference, counter)),
                ratios.size(), *low, *high);
    const std::vector<double> floorRatios = floor ? RoundRatios(runs, floor, reference, counter) : std::vector<double>{};
    const std::vector<double> oursToFloor = floor ? RoundRatios(runs, ours, floor, counter) : std::vector<double>{};
    if (median >= goal || floorRatios.empty() || oursToFloor.empty()) {
        std::printf("%s\n", median >= goal ? "met" : "below the goal");
        return median;
    }
    std::printf("below the goal; floor (%s, %s) / %s %.3f, ours / floor %.3f (ours takes %.2fx the floor's time)\n",
                floor, floorWhat ? floorWhat : "", reference, Median(floorRatios), Median(oursToFloor),
                1.0 / Median(oursToFloor));
    return median;
}

// Prints "summary: <row>: <ratio>, goal <= <goal>: met" (">=" for a goal the ratio must reach), or on
// a miss "not met" and, when given, "; " and what stands in the way. scripts/bench collects these lines.
inline void PrintSummaryRow(const char* row, double ratio, double goal, bool atLeast, const std::string& shortfall = {})
{
    const bool met = atLeast ? ratio >= goal : ratio <= goal;
    std::printf("summary: %s: %.2f, goal %s %g: %s%s%s\n", row, ratio, atLeast ? ">=" : "<=", goal,
                met ? "met" : "not met", !met && !shortfall.empty() ? "; " : "", met ? "" : shortfall.c_str());
}

// Prints to the console as usual and records every run (see RecordedRun).
class RecordingReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            if ((run.run_type != Run::RT_Iteration && !median) || run.error_occurred || run.iterations <= 0)
                continue;
            RecordedRun& recorded = m_runs.emplace_back();
            recorded.name = run.run_name.str();
            recorded.function = run.run_name.function_name;
            recorded.args = run.run_name.args;
            recorded.realTime = run.GetAdjustedRealTime();
            recorded.unit = run.time_unit;
            for (const auto& [counter, value] : run.counters)
                recorded.counters[counter] = value.value;
        }
    }

    const RecordedRuns& Runs() const { return m_runs; }

private:
    RecordedRuns m_runs;
};

// The C library and libstdc++ skip their atomic instructions (mutexes, std::shared_ptr counts)
// until the process starts its first thread. The game always runs threads, so a reference timed
// before any thread exists would be unfairly cheap: mains whose references take such fast paths call
// this before timing anything.
inline void StartAndJoinThread()
{
    std::thread([] {}).join();
}

// The common main: reads the arguments (an unknown one ends the program with 1), calls prepare when
// given (false ends it with 1), runs the selected benchmarks, hands what they measured to
// printRatios and shuts the library down. Returns the program's exit code.
inline int RunBenchmarks(int argc, char** argv, const std::function<void(const RecordedRuns&)>& printRatios,
                         const std::function<bool()>& prepare = {})
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    if (prepare && !prepare())
        return 1;
    RecordingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    printRatios(reporter.Runs());
    benchmark::Shutdown();
    return 0;
}

// RunBenchmarks with the repetitions of ours and the reference interleaved, unless the command line
// says otherwise (a later flag wins).
inline int RunInterleavedBenchmarks(int argc, char** argv, const std::function<void(const RecordedRuns&)>& printRatios,
                                    const std::function<bool()>& prepare = {})
{
    std::vector<char*> args(argv, argv + argc);
    static char interleave[] = "--benchmark_enable_random_interleaving=true";
    args.insert(args.begin() + 1, interleave);
    const int count = static_cast<int>(args.size());
    args.push_back(nullptr);
    return RunBenchmarks(count, args.data(), printRatios, prepare);
}

}  // namespace kor::bench
