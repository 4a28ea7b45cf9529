/*
 * Sends the game's reported values to a configured address at intervals, driven by Tick. While
 * waiting or retrying, Tick sends once a report is due; while sending, it polls the one request in
 * flight. Nothing leaves until Enable, Configure with an address and Start(true) have all been
 * called. A snapshot becomes the base for later differences only when its report is delivered, so
 * changes in a failed report are found again by the next one.
 */
#include "sk2client/web/StatusReporter.h"

#include "core/log/Logger.h"

#include <json/json.h>

#include <algorithm>
#include <limits>

namespace kor::net {
namespace {

constexpr const char* kUserAgent = "SKC/945-1";
constexpr std::int64_t kMinIntervalMs = 5000;
constexpr std::int64_t kMaxIntervalMs = 600000;
constexpr std::int64_t kMinRetryMs = 1000;
constexpr std::int64_t kMaxRetryMs = 10000;

// Compares by position and looks only at the value, so an id must keep its place from one snapshot
// to the next. With last (1,5), (2,7) and next (1,5), (2,9), (3,0) the result is (2,9), (3,0).
// Entries that next no longer has are not reported.
template <typename Entry>
void DiffList(const std::vector<Entry>& last, const std::vector<Entry>& next, std::vector<Entry>& out)
{
    for (std::size_t i = 0; i < next.size(); ++i)
        if (i >= last.size() || !(last[i].second == next[i].second))
            out.push_back(next[i]);
}

Json::Value ToJson(const Variant& value)
{
    switch (value.GetType()) {
    case Variant::Type::Int32:
        return Json::Value(value.GetInt32());
    case Variant::Type::Int64:
        return Json::Value(static_cast<Json::Int64>(value.GetInt64()));
    case Variant::Type::String:
        return Json::Value(value.GetString());
    // Any other type is written as JSON null.
    default:
        return Json::Value();
    }
}

// An empty list leaves its name out of the document altogether. Ids become text because JSON
// member names must be strings.
template <typename Entry, typename Convert>
void AddList(Json::Value& data, const char* name, const std::vector<Entry>& list, Convert convert)
{
    if (list.empty())
        return;
    Json::Value& object = data[name] = Json::Value(Json::objectValue);
    for (const auto& [id, value] : list)
        object[std::to_string(id)] = convert(value);
}

// Any status from 200 to 299 counts, so a redirect answer is a failed delivery.
bool IsDelivered(const auth::WebAnswer& answer) { return answer.status >= 200 && answer.status < 300; }

}  // namespace

StatusSnapshot StatusSnapshot::Diff(const StatusSnapshot& next) const
{
    StatusSnapshot changes;
    DiffList(varc, next.varc, changes.varc);
    DiffList(varp, next.varp, changes.varp);
    DiffList(varbit, next.varbit, changes.varbit);
    DiffList(level, next.level, changes.level);
    return changes;
}

std::string BuildStatusDocument(const StatusSnapshot& snapshot, std::time_t now, const std::string& username,
                                const std::map<std::string, Variant>& extras)
{
    Json::Value root(Json::objectValue);
    Json::Value& data = root["data"] = Json::Value(Json::objectValue);
    AddList(data, "varc", snapshot.varc, ToJson);
    AddList(data, "varp", snapshot.varp, ToJson);
    auto integer = [](std::int32_t value) { return Json::Value(value); };
    AddList(data, "varbit", snapshot.varbit, integer);
    AddList(data, "level", snapshot.level, integer);
    std::tm utc{};
    gmtime_r(&now, &utc);
    char stamp[64] = {};
    // The format stops at the minute, so reports sent within the same minute carry equal stamps.
    std::strftime(stamp, sizeof stamp, "%FT%R%z", &utc);
    root["timestamp"] = stamp;
    root["username"] = username;
    // Scripts' values cannot stand in for the document's own members.
    for (const auto& [key, value] : extras)
        if (!root.isMember(key))
            root[key] = ToJson(value);
    Json::StreamWriterBuilder writer;
    writer["indentation"] = "";
    return Json::writeString(writer, root);
}

StatusReporter::StatusReporter(auth::WebTransport& transport, StatusSources& sources,
                               std::function<bool(const std::string& url)> allowed)
    : m_transport(transport), m_sources(sources), m_allowed(std::move(allowed))
{
}

// Makes the next report a complete one. It does not start the cycle; that is left to Start.
void StatusReporter::Enable()
{
    m_enabled = true;
    m_incremental = false;
}

void StatusReporter::Configure(const std::string& url, std::int32_t intervalMs, std::int32_t retryDelayMs)
{
    m_url = url;
    // An interval of 1000 is raised to 5000, and a retry delay of 60000 is cut to 10000. A report
    // already scheduled keeps its time; the new values count from the next scheduling on.
    m_intervalMs = std::clamp<std::int64_t>(intervalMs, kMinIntervalMs, kMaxIntervalMs);
    m_retryDelayMs = std::clamp<std::int64_t>(retryDelayMs, kMinRetryMs, kMaxRetryMs);
}

// Leaves m_state alone, so a caller that aborts in kSending must set another state, or PollRequest
// would wait for a request that no longer exists.
void StatusReporter::Abort() { m_request.reset(); }

void StatusReporter::Start(bool on)
{
    const std::int64_t now = m_sources.NowMs();
    if (!on) {
        Abort();
        m_state = kOff;
        m_failures = 0;
        return;
    }
    // Starting again while already running changes nothing, so repeated calls cannot push the next
    // report back.
    if (m_state != kOff || m_sources.GetMainState() != 30)
        return;
    m_state = kWaiting;
    m_waitStartMs = now;
    // Switching off and on must not beat the interval. With an interval of 20000 and a start at
    // 60000, a success at 50000 puts the next report at 80000, while one at 30000 is too old and
    // gives 61000. A last success of 0 means there was none.
    const bool recent = m_lastSuccessMs != 0 && m_lastSuccessMs < now && now - m_lastSuccessMs < m_intervalMs;
    m_nextReportMs = now + (recent ? m_intervalMs : kInitialDelayMs);
}

// Drops a request in flight and schedules a report one second ahead; argument 1 also makes it
// complete. When the reporter is off only the times move, and nothing is sent.
void StatusReporter::Reset(std::int32_t argument)
{
    if (m_request) {
        Abort();
        m_state = kWaiting;
    }
    if (argument == 1)
        m_incremental = false;
    const std::int64_t now = m_sources.NowMs();
    m_waitStartMs = now;
    m_nextReportMs = now + kInitialDelayMs;
}

StatusReporter::Status StatusReporter::GetStatus() const
{
    const std::int64_t now = m_sources.NowMs();
    Status status;
    status.state = m_state;
    status.sinceSuccessMs = m_lastSuccessMs == 0 ? -1 : now - m_lastSuccessMs;
    if (m_state == kSending) {
        // The last comparison also keeps the division below from having a zero divisor. A wait
        // from 10000 to 30000 shows 25 at 15000 and 150 at 40000.
        status.progress = 100;
    } else if ((m_state == kWaiting || m_state == kRetrying) && m_waitStartMs < now && m_waitStartMs < m_nextReportMs) {
        // Past 100 while the report is overdue.
        status.progress = static_cast<std::int32_t>(std::min<std::int64_t>(
            (now - m_waitStartMs) * 100 / (m_nextReportMs - m_waitStartMs), std::numeric_limits<std::int32_t>::max()));
    }
    return status;
}

void StatusReporter::SetExtraValue(const std::string& key, const Variant& value)
{
    if (key == "profile" && value.GetType() != Variant::Type::String)
        return;
    const auto found = m_extras.find(key);
    // Setting an equal value again must not force a report. A changed one does, even if no
    // variable has changed, but it still waits for the due time.
    if (found != m_extras.end() && found->second == value)
        return;
    m_extras[key] = value;
    m_forced = true;
}

// For key "profile" in the Qa environment, "main" is stored as "main_QA"; other keys keep their
// text unchanged.
void StatusReporter::SetProfileValue(const std::string& key, const std::string& text)
{
    std::string value = text;
    if (key == "profile") {
        switch (m_sources.GetEnvironment()) {
        case StatusEnvironment::Live:
            break;
        case StatusEnvironment::Qa:
            value += "_QA";
            break;
        case StatusEnvironment::Rc:
            value += "_RC";
            break;
        case StatusEnvironment::Local:
            value += "_LOCAL";
            break;
        }
    }
    SetExtraValue(key, Variant(std::string_view(value)));
}

bool StatusReporter::RemoveExtraValue(const std::string& key) { return m_extras.erase(key) == 1; }

// Other transitions end reporting until both Enable and Start are called again. The address, the
// intervals and the extra values survive.
void StatusReporter::OnMainStateChanged(std::int32_t oldState, std::int32_t newState)
{
    // A lost connection and a world hop keep the reports going.
    const bool kept = (oldState == 35 && newState == 30) || (oldState == 30 && newState == 35) ||
                      (oldState == 30 && newState == 37) || (oldState == 37 && newState == 35);
    if (kept || oldState == newState)
        return;
    Abort();
    m_state = kOff;
    m_failures = 0;
    m_enabled = false;
    m_lastUsername.clear();
}

void StatusReporter::Tick()
{
    if (m_state == kWaiting || m_state == kRetrying)
        SendStatusReport();
    else if (m_state == kSending)
        PollRequest();
}

std::string StatusReporter::BuildUsername() const
{
    if (!m_sources.HasLocalPlayer())
        return {};
    // Only the low 32 bits of the id are used, read as signed: 4294967301 gives "5".
    if (m_sources.GetEnvironment() != StatusEnvironment::Live)
        return std::to_string(static_cast<std::int32_t>(static_cast<std::uint32_t>(m_sources.GetUserId())));
    std::string name = m_sources.GetDisplayName();
    // A no-break space is two bytes in UTF-8 and is replaced by a single one, so the search goes
    // on one byte further.
    for (std::size_t at = name.find("\xc2\xa0"); at != std::string::npos; at = name.find("\xc2\xa0", at + 1))
        name.replace(at, 2, " ");
    return name;
}

void StatusReporter::SendStatusReport()
{
    const std::int64_t now = m_sources.NowMs();
    // An unmet condition changes neither the state nor the due time, so Tick keeps asking and an
    // overdue report goes out as soon as all of them hold.
    if (!m_enabled || m_url.empty() || m_sources.GetMainState() != 30 || !m_sources.HasLocalPlayer() ||
        now < m_nextReportMs)
        return;
    m_request.reset();
    StatusSnapshot snapshot = m_sources.TakeSnapshot();
    const std::string username = BuildUsername();
    // Differences make sense only against the same player's last report, so another name calls for
    // a complete document.
    if (username != m_lastUsername) {
        m_lastUsername = username;
        m_incremental = false;
    }
    std::string document;
    if (m_incremental) {
        const StatusSnapshot changes = m_lastSent.Diff(snapshot);
        // With nothing to tell, the turn counts as a success without any request, and the next
        // full interval begins. The extra values are not compared here; m_forced stands for them,
        // and each document carries them all.
        if (changes.IsEmpty() && !m_forced) {
            m_lastSuccessMs = now;
            m_waitStartMs = now;
            m_nextReportMs = now + m_intervalMs;
            return;
        }
        document = BuildStatusDocument(changes, m_sources.UnixTime(), username, m_extras);
    } else {
        document = BuildStatusDocument(snapshot, m_sources.UnixTime(), username, m_extras);
    }
    // Held apart from m_lastSent until the answer shows whether the receiver has it.
    m_inFlight = std::move(snapshot);
    auth::WebCallSpec spec;
    spec.url = m_url;
    spec.isPost = true;
    spec.body = std::move(document);
    spec.headers = {{"Content-Type", "application/json"}};
    spec.totalTimeoutSeconds = kRequestTimeoutSeconds;
    spec.userAgent = kUserAgent;
    if (m_allowed && !m_allowed(spec.url)) {
        core::Logger::Get().Write("status report: the address is not one reports may go to", kLogWarning);
        // A refused address gets a call too, so PollRequest handles it like any other request.
        m_request = auth::MakeFailedCall();
    } else {
        m_request = m_transport.Start(spec);
    }
    m_state = kSending;
    m_forced = false;
}

void StatusReporter::PollRequest()
{
    if (!m_request || !m_request->IsFinished())
        return;
    const std::int64_t now = m_sources.NowMs();
    if (IsDelivered(m_request->GetAnswer())) {
        m_failures = 0;
        m_nextReportMs = now + m_intervalMs;
        m_waitStartMs = now;
        m_lastSuccessMs = now;
        m_lastSent = std::move(m_inFlight);
        m_incremental = true;
        m_state = kWaiting;
    } else {
        ++m_failures;
        m_waitStartMs = now;
        // The wait grows with each failure in a row: with a delay of 5000 it is 5000, then 10000,
        // then 15000. A delivery or switching off sets the count back to 0.
        m_nextReportMs = now + m_retryDelayMs * m_failures;
        m_state = kRetrying;
    }
    // After a failure this drops the unsent snapshot, and m_lastSent still holds the last
    // delivered one.
    m_inFlight = {};
    m_request.reset();
}

}  // namespace kor::net
