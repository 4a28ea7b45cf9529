/*
 * Runs the listed benchmark tests and gathers their measurements in a table sorted by test id. For
 * each test, RunTests times Run, finds or creates the record of the test's id, and hands it to
 * AddSample. The state AddSample returns selects the callback that follows, if any. Records
 * outlive a single pass, so sums build up over frames, and tests with equal ids write to the same
 * record.
 */
#include "hal/render/bench/GpuBenchmark.h"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace kor::render {

std::size_t GpuBenchmarkResults::LowerBound(std::int32_t id) const
{
    const auto it = std::lower_bound(m_records.begin(), m_records.end(), id,
                                     [](const Record& record, std::int32_t value) { return record.id < value; });
    return static_cast<std::size_t>(it - m_records.begin());
}

GpuBenchmarkResult* GpuBenchmarkResults::Find(std::int32_t id)
{
    const std::size_t i = LowerBound(id);
    return i < m_records.size() && m_records[i].id == id ? &m_records[i].data : nullptr;
}

const GpuBenchmarkResult* GpuBenchmarkResults::Find(std::int32_t id) const
{
    return const_cast<GpuBenchmarkResults*>(this)->Find(id);
}

// The reference points into the vector: a later insertion can move or reallocate the records, so
// it must not be kept across calls.
GpuBenchmarkResults::Record& GpuBenchmarkResults::FindOrInsert(std::int32_t id, std::size_t hint)
{
    // A hint is accepted only strictly between its neighbours, which proves the id is absent and
    // keeps the table sorted without duplicates. With ids 256 and 260, hint 1 suits 258, while 260
    // fails there and is found by the search. kNoHint fails the first comparison, before anything
    // is indexed.
    const bool hintFits = hint <= m_records.size() && (hint == m_records.size() || id < m_records[hint].id) &&
                          (hint == 0 || m_records[hint - 1].id < id);
    std::size_t at = hint;
    if (!hintFits) {
        at = LowerBound(id);
        if (at < m_records.size() && m_records[at].id == id)
            return m_records[at];
    }
    if (m_records.size() == m_records.capacity())
        m_records.reserve(m_records.empty() ? 1 : m_records.size() * 2);
    Record record;
    record.id = id;
    return *m_records.insert(m_records.begin() + static_cast<std::ptrdiff_t>(at), record);
}

std::int32_t GpuBenchmark::Test::AddSample(GpuBenchmarkResult& result, float sample, float elapsedSeconds,
                                           std::int32_t runValue)
{
    result.owner = this;
    result.state = m_state;
    result.total += sample;
    result.elapsedSum += elapsedSeconds;
    // Run values accumulate in this root version; an override may store a score in fps instead.
    result.fps += runValue;
    return m_state;
}

void GpuBenchmark::Test::OnFinished(GpuBenchmarkResult&) {}

void GpuBenchmark::Test::OnStateOne(GpuBenchmarkResult&) {}

GpuBenchmark::GpuBenchmark(MillisecondClock clock) : m_clock(std::move(clock))
{
    if (!m_clock) {
        m_clock = [] {
            return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                  std::chrono::steady_clock::now().time_since_epoch())
                                                  .count());
        };
    }
}

void GpuBenchmark::Reserve(std::size_t count)
{
    // The limit only ever rises. It starts at 0, so AddTest drops every test until Reserve has
    // been called.
    m_capacity = std::max(m_capacity, count);
    m_tests.reserve(m_capacity);
}

void GpuBenchmark::AddTest(Test* test)
{
    if (test == nullptr || m_tests.size() >= m_capacity)
        return;
    if (std::find(m_tests.begin(), m_tests.end(), test) != m_tests.end())
        return;
    m_tests.push_back(test);
}

bool GpuBenchmark::RunTests(GpuBenchmarkResults& results, float sample)
{
    // Run and the callbacks must not add or clear tests, since that would invalidate this
    // iteration.
    for (Test* test : m_tests) {
        std::int32_t runValue = 0;
        const std::uint64_t t0 = m_clock();
        test->Run(runValue);
        const std::uint64_t t1 = m_clock();
        // Subtracting the smaller reading from the larger avoids unsigned wrap-around if the clock
        // steps back. Readings of 1000 and 1016 give 0.016 seconds; a Run within one millisecond
        // tick gives 0.
        const double elapsed = static_cast<double>(t1 > t0 ? t1 - t0 : t0 - t1) / 1000.0;

        // The record is looked up after the second clock reading, so the search and a possible
        // insertion are not counted in the test's time.
        auto& record = results.FindOrInsert(test->m_id, GpuBenchmarkResults::kNoHint);
        const std::int32_t state = test->AddSample(record.data, sample, static_cast<float>(elapsed), runValue);
        // A finished test stays in the list, so OnFinished is called again on each later pass for
        // which AddSample returns 2.
        if (state == 1)
            test->OnStateOne(record.data);
        else if (state == 2)
            test->OnFinished(record.data);
    }
    return true;
}

}  // namespace kor::render
