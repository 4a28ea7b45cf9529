/*
 * Measures GPU work with GL queries whose results are read some brackets after they were begun.
 * The Record methods and GpuQuerySet submit the Run steps as commands on the main context, and
 * those steps do the GL work and move the ring index and flags, which m_mutex guards. A query
 * needs its creation first, then begin, end and read in turn; a step whose precondition is not met
 * returns and leaves the state as it was. Giving up the GL names takes either path: directly, or
 * by a command.
 */
#include "hal/render/queries/GpuQuery.h"

#include "hal/render/GpuObjectId.h"
#include "hal/render/RenderContext.h"
#include "hal/render/RenderDevice.h"
#include "hal/render/device/DeviceLookup.h"

namespace kor::render {
namespace {

// Indexed by GpuQuery::Kind, so the order must follow that enum; None has no entry.
constexpr std::uint32_t kTargets[] = {0x8C2F, 0x8914, 0x88BF, 0x8E28};
constexpr std::uint32_t kTimestampTarget = 0x8E28;

GLDrawDriver* ThreadDriver()
{
    RenderDevice* device = RenderDevice::Get();
    if (!device)
        return nullptr;
    // The calling thread's current context comes first; without one the device's own driver
    // serves. Callers must handle null, which means there is no device.
    if (RenderContext* context = device->GetCurrentContext())
        return context->GetState().GetDriver();
    return &device->GetDriver().GetDrawDriver();
}

void DeleteNames(const std::array<std::uint32_t, GpuQuery::kRingSize>& names)
{
    if (GLDrawDriver* gl = ThreadDriver())
        gl->DeleteQueries(static_cast<std::int32_t>(names.size()), names.data());
}

}  // namespace

// The comparison also keeps values above None from reading past the table.
std::uint32_t GpuQuery::TargetOf(std::uint32_t kind) { return kind < None ? kTargets[kind] : 0; }

GpuQuery::GpuQuery() : m_objectId(NextGpuObjectId()) {}

GpuQuery::~GpuQuery()
{
    std::array<std::uint32_t, kRingSize> names;
    bool live;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // A released query, or one whose creation never succeeded, has nothing to delete and
        // records no command.
        live = m_queryKind != None && m_queryNames[0] != 0;
        names = m_queryNames;
        m_queryKind = None;
    }
    if (!live)
        return;
    // The object is going away: a command about it could not run later, so the command carries
    // the names themselves.
    if (RenderDevice::IsRenderThread() || !MainContext()) {
        DeleteNames(names);
        return;
    }
    MainContext()->Submit(RenderCommand::FromCallable([names](RenderContext&) { DeleteNames(names); }));
}

void GpuQuery::RunCreate(std::uint32_t kind, std::uint32_t target)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    GLDrawDriver* gl = ThreadDriver();
    // Cleared first, so that the first name is still 0 when there is no driver; that name alone
    // decides below whether creation succeeded.
    m_queryNames = {};
    if (gl)
        gl->GenQueries(static_cast<std::int32_t>(kRingSize), m_queryNames.data());
    if (m_queryNames[0] != 0) {
        m_queryKind = kind;
        m_target = target;
    } else {
        m_queryKind = None;
        m_target = 0;
    }
}

void GpuQuery::RunBegin()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_queryKind == None)
        return;
    const std::uint32_t index = m_ringIndex;
    m_ringIndex = index + 1;
    // Four begins use slots 0, 1, 2, 3; the fourth brings the index to 4, which wraps to 0 and
    // marks the ring filled. The flag then holds until Release.
    if (m_ringIndex == kRingSize) {
        m_ringFilled = true;
        m_ringIndex = 0;
    }
    GLDrawDriver* gl = ThreadDriver();
    if (!gl)
        return;
    if (m_queryKind == Timestamp)
        gl->QueryCounter(m_queryNames[index], kTimestampTarget);
    else
        gl->BeginQuery(m_target, m_queryNames[index]);
    m_bracketOpen = true;
}

void GpuQuery::RunEnd()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_queryKind == None)
        return;
    // A timestamp was stamped whole in RunBegin and has no GL end, so only the flags change for
    // it.
    if (m_queryKind != Timestamp) {
        if (GLDrawDriver* gl = ThreadDriver())
            gl->EndQuery(m_target);
    }
    m_resultPending = true;
    m_bracketOpen = false;
}

void GpuQuery::RunRead()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // A second read without a new end in between keeps the last result.
    if (m_bracketOpen || !m_resultPending || !m_ringFilled)
        return;
    // Reads the slot after the one the next begin will use. With m_ringIndex 3, position 4 wraps
    // to 0, begun two brackets before the latest one in slot 2.
    std::uint32_t position = m_ringIndex + 1;
    if (position >= kRingSize)
        position = 0;
    GLDrawDriver* gl = ThreadDriver();
    m_result = gl ? gl->GetQueryResult(m_queryNames[position]) : 0;
    m_resultPending = false;
    m_resultRead = true;
}

bool GpuQuery::PeekResult(std::uint64_t& result)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Written even when the return is false, so the caller's variable is always overwritten.
    result = m_result;
    return m_resultRead;
}

void GpuQuery::Record(void (GpuQuery::*step)())
{
    RenderContext* context = MainContext();
    if (!context)
        return;
    // The command captures a bare this, so the query has to be retained before it is submitted.
    RetainForFrame();
    context->Submit(RenderCommand::FromCallable([this, step](RenderContext&) { (this->*step)(); }));
}

void GpuQuery::RecordBegin()
{
    Record(&GpuQuery::RunBegin);
}

void GpuQuery::RecordEnd()
{
    Record(&GpuQuery::RunEnd);
}

void GpuQuery::RecordRead()
{
    Record(&GpuQuery::RunRead);
}

std::uint64_t GpuQuery::GetResult()
{
    RetainForFrame();
    if (RenderContext* context = MainContext())
        context->WaitIdle([this](RenderContext&) { RunRead(); });
    // Locked only after the wait, because RunRead takes the same non-recursive mutex.
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_result;
}

void GpuQuery::Release()
{
    std::array<std::uint32_t, kRingSize> names{};
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_queryKind == None)
            return;
        if (RenderDevice::IsRenderThread() || !MainContext()) {
            m_ringFilled = false;
            m_resultRead = false;
            m_queryKind = None;
            m_bracketOpen = false;
            if (m_queryNames[0] == 0)
                return;
            names = m_queryNames;
            m_queryNames = {};
        }
    }
    // Non-zero only when the branch above took the names out, so the GL deletion runs without the
    // lock held. Otherwise the query is still intact and the command below calls Release again to
    // do the work.
    if (names[0] != 0) {
        DeleteNames(names);
        return;
    }
    // Not taken under the lock: an immediate context runs the command at once.
    RetainForFrame();
    MainContext()->Submit(RenderCommand::FromCallable([this](RenderContext&) { Release(); }));
}

void GpuQuery::RetainForFrame()
{
    if (RenderDevice::IsRenderThread())
        return;
    RenderContext* context = MainContext();
    // Empty when no shared pointer owns the query; then nothing is retained.
    kor::shared_ptr<GpuQuery> self = SharedFromThis();
    if (context && self)
        context->RetainResource(self, 0);
}

std::uint32_t GpuQuery::GetQueryKind()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_queryKind;
}

std::uint32_t GpuQuery::GetRingIndex()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_ringIndex;
}

bool GpuQuery::IsRingFilled()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_ringFilled;
}

void GpuQuerySet::Initialise(std::uint32_t kind, std::uint32_t count)
{
    m_kind = kind;
    m_queries.clear();
    RenderContext* context = MainContext();
    for (std::uint32_t i = 0; i < count; ++i) {
        kor::shared_ptr<GpuQuery> query = kor::MakeShared<GpuQuery>();
        // Added even when no creation can be recorded, so that slots 0 to count - 1 exist; such a
        // query stays of kind None and its steps do nothing.
        m_queries.push_back(query);
        if (!context || kind >= GpuQuery::None)
            continue;
        query->RetainForFrame();
        const std::uint32_t target = GpuQuery::TargetOf(kind);
        context->Submit(RenderCommand::FromCallable(
            [q = query.Get(), kind, target](RenderContext&) { q->RunCreate(kind, target); }));
    }
}

void GpuQuerySet::Refill(std::uint32_t count)
{
    // Must come before Initialise, which only drops its handles: a query still held elsewhere
    // would otherwise keep its GL names.
    ReleaseQueries();
    Initialise(m_kind, count);
}

void GpuQuerySet::ReleaseQueries()
{
    for (const kor::shared_ptr<GpuQuery>& query : m_queries)
        query->Release();
    m_queries.clear();
}

void GpuQuerySet::Begin(std::uint32_t slot)
{
    if (slot < m_queries.size())
        m_queries[slot]->RecordBegin();
}

void GpuQuerySet::End(std::uint32_t slot)
{
    if (slot < m_queries.size())
        m_queries[slot]->RecordEnd();
}

kor::shared_ptr<GpuQuery> GpuQuerySet::Get(std::uint32_t slot) const
{
    return slot < m_queries.size() ? m_queries[slot] : kor::shared_ptr<GpuQuery>();
}

}  // namespace kor::render
