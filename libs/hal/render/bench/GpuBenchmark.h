#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace kor::render {

// The result data block of one benchmark test: what the tests write and the graphics options read.
struct GpuBenchmarkResult {
    // The test (a GpuBenchmark::Test) that last wrote the block; null until the first sample.
    const void* owner = nullptr;
    std::int32_t state = -1;      // the state the test's AddSample returned; 2 means finished
    float total = 0.0f;           // sum of the samples
    float elapsedSum = 0.0f;      // sum of the measured CPU seconds
    std::int32_t fps = 0;         // the test's score
    std::uint32_t warmupCount = 0;  // for the tests' own use
};

// The table of result records, one per test id, sorted by ascending id. Main thread (the client's
// frame update); no lock.
class GpuBenchmarkResults {
public:
    struct Record {
        std::int32_t id = 0;
        GpuBenchmarkResult data;
    };

    // A hint that is never the right place: FindOrInsert searches.
    static constexpr std::size_t kNoHint = static_cast<std::size_t>(-1);

    virtual ~GpuBenchmarkResults() = default;

    void Reserve(std::size_t count) { m_records.reserve(count); }

    // The data block of the record with that id, or null.
    GpuBenchmarkResult* Find(std::int32_t id);
    const GpuBenchmarkResult* Find(std::int32_t id) const;

    // The record with that id, created (id set, owner null, state -1, the rest 0) in its sorted
    // place when missing. hint is an index where the caller expects it; it is used when it is the
    // right place, else a binary search decides.
    Record& FindOrInsert(std::int32_t id, std::size_t hint);

    const std::vector<Record>& GetRecords() const { return m_records; }

private:
    std::size_t LowerBound(std::int32_t id) const;

    std::vector<Record> m_records;
};

// The list of active benchmark tests, run once per frame and each timed on the CPU in whole
// milliseconds. The list does not own its tests.
class GpuBenchmark {
public:
    // The root of the benchmark tests.
    class Test {
    public:
        virtual ~Test() = default;

        // Draws this frame's work; runValue is preset to 0.
        virtual void Run(std::int32_t& runValue) = 0;

        // Folds one sample into the result block and returns the new state: the root sets the
        // owner and the state (m_state), adds the sample, the elapsed seconds and the run value,
        // and returns m_state.
        virtual std::int32_t AddSample(GpuBenchmarkResult& result, float sample, float elapsedSeconds,
                                       std::int32_t runValue);

        // Called when AddSample returns 2 (finished) or 1.
        virtual void OnFinished(GpuBenchmarkResult& result);
        virtual void OnStateOne(GpuBenchmarkResult& result);

        std::int32_t m_id = 0;
        std::int32_t m_state = -1;
    };

    // The fixed GPU workloads of the graphics auto-configuration (GpuBenchmarkTests.h).
    class DeviceTest;
    class FillRateTest;
    class AluPerfTest;
    class TextureUploadTest;
    class TextureTest;
    class DriverPerfTest;

    // Milliseconds of a monotonic clock.
    using MillisecondClock = std::function<std::uint64_t()>;

    // A null clock reads the monotonic system clock.
    explicit GpuBenchmark(MillisecondClock clock = nullptr);

    // Room for count tests; AddTest never grows the list beyond it.
    void Reserve(std::size_t count);

    // Appends test unless it is null, already listed or the list is full.
    void AddTest(Test* test);

    void Clear() { m_tests.clear(); }
    const std::vector<Test*>& GetTests() const { return m_tests; }

    // Runs every listed test once, in order, timing each Run and passing the sample (the frame's
    // time step) and the elapsed seconds to its AddSample on its result record. Returns true.
    bool RunTests(GpuBenchmarkResults& results, float sample);

private:
    MillisecondClock m_clock;
    std::size_t m_capacity = 0;
    std::vector<Test*> m_tests;
};

}  // namespace kor::render
