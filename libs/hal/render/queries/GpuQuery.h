#pragma once

#include "core/SharedPtr.h"

#include <array>
#include <cstdint>
#include <mutex>
#include <vector>

namespace kor::render {

// A ring of four GL query objects of one kind. All GL work runs as render commands on the render
// thread; the object keeps the ring and the last result read. Made with kor::MakeShared.
class GpuQuery : public EnableSharedFromThis<GpuQuery> {
public:
    enum Kind : std::uint32_t { AnySamplesPassed = 0, SamplesPassed = 1, TimeElapsed = 2, Timestamp = 3, None = 4 };
    static constexpr std::uint32_t kRingSize = 4;

    // The GL target of a kind (0 for None).
    static std::uint32_t TargetOf(std::uint32_t kind);

    GpuQuery();
    // Waits for a bracket being run, then gives the GL objects up (by a command on the render
    // thread when called elsewhere).
    ~GpuQuery();
    GpuQuery(const GpuQuery&) = delete;
    GpuQuery& operator=(const GpuQuery&) = delete;

    // Render thread: make the four GL objects; without them the query stays of kind None.
    void RunCreate(std::uint32_t kind, std::uint32_t target);
    // Render thread: start (or, for timestamps, stamp) the next query of the ring.
    void RunBegin();
    // Render thread: end it; a result is pending from now on.
    void RunEnd();
    // Render thread: read the oldest query of a full ring into the last result. While a bracket
    // is open the last result stays.
    void RunRead();

    // Any thread: the last result after the render thread read the oldest query (0 until the
    // ring is full). Blocks until the read ran.
    std::uint64_t GetResult();
    // Any thread, without waiting: the last result the render thread read; false until it read one.
    bool PeekResult(std::uint64_t& result);
    // Record the start, the end and the read of the next query of the ring on the main context
    // (the object is kept until the frame ran); nothing without a context.
    void RecordBegin();
    void RecordEnd();
    void RecordRead();
    // Gives up the GL objects: at once on the render thread, else by a recorded command. A
    // released query stays of kind None.
    void Release();
    // Keeps the object alive until the frame recorded now ran (nothing on the render thread).
    void RetainForFrame();

    std::uint64_t GetObjectId() const { return m_objectId; }
    std::uint32_t GetQueryKind();
    std::uint32_t GetRingIndex();
    bool IsRingFilled();

private:
    // Records one of the Run steps for the render thread, keeping the query for the frame.
    void Record(void (GpuQuery::*step)());

    std::uint64_t m_objectId;
    std::int32_t m_kind = 2;
    std::uint32_t m_queryKind = None;
    std::uint32_t m_target = 0;
    std::array<std::uint32_t, kRingSize> m_queryNames = {};
    std::uint32_t m_ringIndex = 0;
    std::uint64_t m_result = 0;
    bool m_resultPending = false;
    bool m_ringFilled = false;
    bool m_resultRead = false;
    // Between a Begin and its End on the render thread.
    bool m_bracketOpen = false;
    std::mutex m_mutex;
};

// One query per slot, all of one kind.
class GpuQuerySet {
public:
    GpuQuerySet() = default;
    GpuQuerySet(const GpuQuerySet&) = delete;
    GpuQuerySet& operator=(const GpuQuerySet&) = delete;
    // Gives up the GL objects of every query (also of queries held elsewhere), then drops them.
    ~GpuQuerySet() { ReleaseQueries(); }

    // Makes count queries and records their creation.
    void Initialise(std::uint32_t kind, std::uint32_t count);
    // Releases every query and makes exactly count new ones of the set's kind.
    void Refill(std::uint32_t count);
    // Record the start and end of the bracket of a slot's query; slots out of range are ignored.
    void Begin(std::uint32_t slot);
    void End(std::uint32_t slot);
    // The slot's query, or an empty handle.
    kor::shared_ptr<GpuQuery> Get(std::uint32_t slot) const;
    std::uint32_t GetKind() const { return m_kind; }
    std::size_t GetCount() const { return m_queries.size(); }

private:
    void ReleaseQueries();

    std::uint32_t m_kind = GpuQuery::None;
    std::vector<kor::shared_ptr<GpuQuery>> m_queries;
};

}  // namespace kor::render
