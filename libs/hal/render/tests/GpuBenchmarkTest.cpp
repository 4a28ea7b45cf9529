/*
 * Drives GpuBenchmark with scripted tests and a hand-advanced clock, so that measured times are
 * exact. Tests are registered after Reserve has set the room for them; RunTests then runs them in
 * the order they were added and files the outcome of each in a GpuBenchmarkResults, sorted by id.
 * The result container is also exercised directly through its insertion hint.
 */
#include "hal/render/bench/GpuBenchmark.h"

#include <gtest/gtest.h>

#include <vector>

namespace kor::render {
namespace {

// A clock the tests advance: each Run takes runMs milliseconds.
struct FakeGpuTimer {
    std::uint64_t now = 1000;
    // The returned clock captures this, so the timer must stay in place and outlive the benchmark
    // using it. The tests declare the timer first, which destroys it last.
    GpuBenchmark::MillisecondClock Clock()
    {
        return [this] { return now; };
    }
};

class ScriptedTest final : public GpuBenchmark::Test {
public:
    ScriptedTest(std::int32_t id, FakeGpuTimer* timer, std::uint64_t runMs, std::int32_t state)
        : m_timer(timer), m_runMs(runMs)
    {
        // Both members belong to the base class and so cannot appear in this constructor's
        // initialiser list.
        m_id = id;
        m_state = state;
    }

    void Run(std::int32_t& runValue) override
    {
        ++runs;
        runValue = 30;
        // A null timer is for tests that bring their own clock or do not run at all.
        if (m_timer)
            m_timer->now += m_runMs;
        order.push_back(m_id);
    }
    void OnFinished(GpuBenchmarkResult&) override { ++finished; }
    void OnStateOne(GpuBenchmarkResult&) override { ++stateOne; }

    // Shared by all instances, to show the order across several tests. It also keeps entries from
    // earlier cases, so a case that reads it clears it first.
    static inline std::vector<std::int32_t> order;
    int runs = 0;
    int finished = 0;
    int stateOne = 0;

private:
    FakeGpuTimer* m_timer;
    std::uint64_t m_runMs;
};

TEST(GpuBenchmark, EmptyListCreatesNoRecord)
{
    GpuBenchmark bench;
    GpuBenchmarkResults results;
    EXPECT_TRUE(bench.RunTests(results, 0.016f));
    EXPECT_TRUE(results.GetRecords().empty());
}

TEST(GpuBenchmark, FirstRunCreatesTheRecord)
{
    FakeGpuTimer timer;
    GpuBenchmark bench(timer.Clock());
    bench.Reserve(16);
    ScriptedTest test(260, &timer, 3, 0);
    bench.AddTest(&test);
    GpuBenchmarkResults results;
    // Both calls feed one record: total is 0.5 + 0.25 = 0.75, elapsedSum is twice 3 ms = 0.006 s,
    // and fps is 30 + 30 = 60. State 0 triggers neither hook.
    bench.RunTests(results, 0.5f);
    bench.RunTests(results, 0.25f);
    ASSERT_EQ(results.GetRecords().size(), 1u);
    const GpuBenchmarkResult* r = results.Find(260);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->owner, &test);
    EXPECT_EQ(r->state, 0);
    EXPECT_FLOAT_EQ(r->total, 0.75f);
    EXPECT_FLOAT_EQ(r->elapsedSum, 0.006f);
    EXPECT_EQ(r->fps, 60);
    EXPECT_EQ(results.Find(261), nullptr);
    EXPECT_EQ(test.finished + test.stateOne, 0);
}

TEST(GpuBenchmark, RecordsStaySortedById)
{
    FakeGpuTimer timer;
    GpuBenchmark bench(timer.Clock());
    bench.Reserve(16);
    ScriptedTest a(261, &timer, 0, 0), b(256, &timer, 0, 0), c(259, &timer, 0, 0);
    bench.AddTest(&a);
    bench.AddTest(&b);
    bench.AddTest(&c);
    ScriptedTest::order.clear();
    GpuBenchmarkResults results;
    bench.RunTests(results, 0);
    // Execution follows the order of AddTest; only the records are sorted.
    EXPECT_EQ(ScriptedTest::order, (std::vector<std::int32_t>{261, 256, 259}));
    std::vector<std::int32_t> ids;
    for (const auto& record : results.GetRecords())
        ids.push_back(record.id);
    EXPECT_EQ(ids, (std::vector<std::int32_t>{256, 259, 261}));
}

TEST(GpuBenchmark, ElapsedTimeIsWholeMilliseconds)
{
    // The clock reads whole milliseconds, so a short run measures 0 or 0.001 s.
    struct StepClock {
        std::vector<std::uint64_t> ticks;
        std::size_t i = 0;
        // Successive reads step through ticks and wrap around. The pair {5001, 5000} runs
        // backwards and still expects 0.001 s, so the size of the difference counts; a plain
        // unsigned subtraction would give a huge value.
        std::uint64_t operator()() { return ticks[i++ % ticks.size()]; }
    };
    for (const auto& [ticks, expected] : std::vector<std::pair<std::vector<std::uint64_t>, float>>{
             {{5000, 5000}, 0.0f}, {{5000, 5001}, 0.001f}, {{5001, 5000}, 0.001f}}) {
        GpuBenchmark bench(StepClock{ticks});
        bench.Reserve(1);
        ScriptedTest test(1, nullptr, 0, 0);
        bench.AddTest(&test);
        GpuBenchmarkResults results;
        bench.RunTests(results, 0);
        EXPECT_FLOAT_EQ(results.Find(1)->elapsedSum, expected);
    }
}

TEST(GpuBenchmark, AddTestIgnoresNullDuplicatesAndAFullList)
{
    GpuBenchmark bench;
    bench.Reserve(16);
    std::vector<ScriptedTest> tests;
    tests.reserve(17);
    for (int i = 0; i < 17; ++i)
        tests.emplace_back(i, nullptr, 0, 0);
    // Pointers are taken only now that the vector is complete, since growth could move the tests.
    bench.AddTest(nullptr);
    bench.AddTest(&tests[0]);
    bench.AddTest(&tests[0]);
    EXPECT_EQ(bench.GetTests().size(), 1u);
    // tests[0] is already listed and is skipped again. Numbers 1 to 15 fill the 16 reserved
    // places, and tests[16] is dropped without growing the list.
    for (auto& t : tests)
        bench.AddTest(&t);
    EXPECT_EQ(bench.GetTests().size(), 16u);
    EXPECT_EQ(bench.GetTests().back(), &tests[15]);
    GpuBenchmark unreserved;
    // Without Reserve there is no room at all, so even a valid test is ignored.
    unreserved.AddTest(&tests[0]);
    EXPECT_TRUE(unreserved.GetTests().empty());
}

TEST(GpuBenchmark, StateHooks)
{
    FakeGpuTimer timer;
    GpuBenchmark bench(timer.Clock());
    bench.Reserve(4);
    // State 2 leads to OnFinished and state 1 to OnStateOne; 0 and 7 call neither.
    ScriptedTest done(1, &timer, 0, 2), one(2, &timer, 0, 1), plain(3, &timer, 0, 0), other(4, &timer, 0, 7);
    for (auto* t : {&done, &one, &plain, &other})
        bench.AddTest(t);
    GpuBenchmarkResults results;
    bench.RunTests(results, 0);
    EXPECT_EQ(done.finished, 1);
    EXPECT_EQ(done.stateOne, 0);
    EXPECT_EQ(one.stateOne, 1);
    EXPECT_EQ(one.finished, 0);
    EXPECT_EQ(plain.finished + plain.stateOne, 0);
    EXPECT_EQ(other.finished + other.stateOne, 0);
    EXPECT_EQ(results.Find(1)->state, 2);
}

TEST(GpuBenchmarkResults, FindOrInsertHonoursAGoodHintOnly)
{
    GpuBenchmarkResults results;
    results.FindOrInsert(10, 0);
    results.FindOrInsert(30, 1);
    results.FindOrInsert(20, 1);               // right place
    // Index 3 would put 5 behind 30 and break the order, so the hint is discarded and 5 lands at
    // the front.
    results.FindOrInsert(5, 3);                // wrong hint: searched
    auto& again = results.FindOrInsert(20, 0);  // present: returned unchanged
    again.data.fps = 9;
    std::vector<std::int32_t> ids;
    for (const auto& record : results.GetRecords())
        ids.push_back(record.id);
    EXPECT_EQ(ids, (std::vector<std::int32_t>{5, 10, 20, 30}));
    EXPECT_EQ(results.Find(20)->fps, 9);
    // A record made by insertion alone keeps its defaults, state -1 and no owner, until something
    // fills it in.
    EXPECT_EQ(results.Find(20)->state, -1);
    EXPECT_EQ(results.Find(20)->owner, nullptr);
}

}  // namespace
}  // namespace kor::render
