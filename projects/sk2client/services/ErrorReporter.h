#pragma once

#include "core/crash/CrashReport.h"
#include "core/io/ByteWriter.h"

#include <cstdint>
#include <functional>
#include <mutex>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kor {

// What the reporter asks of the client. Implemented by the client; called on the reporting thread.
class ErrorReportSource {
public:
    // Base address of the error-report service; empty when the client has none.
    virtual std::string GetBaseUrl() = 0;
    virtual std::string GetClientToken() = 0;
    // The system information's platform name (SystemInfo::kPlatformName).
    virtual std::string GetPlatformName() = 0;
    virtual std::int32_t GetClientId() = 0;
    // The player's display name, empty when none.
    virtual std::string GetUserName() = 0;
    // 1 when started through the store platform, else a value of the client's mode.
    virtual std::uint16_t GetLaunchKind() = 0;
    // Appends a block of client state (a few hundred bytes) to out; only the first 65,535 bytes are
    // sent.
    virtual void FillExtraData(io::ByteWriter& out) = 0;
    virtual std::int32_t GetBuildNumber() = 0;
    virtual std::int32_t GetBuildSubNumber() = 0;

protected:
    ~ErrorReportSource() = default;
};

// The one HTTP operation the reporter needs: a blocking POST. The client wires it to
// kor::net::HttpRequest; tests use a loopback server.
class ErrorReportPoster {
public:
    // Sends body to url as a POST with the given Content-Type and waits for the answer. Returns the
    // HTTP status, or a negative value when no answer came. Runs on the caller's thread.
    virtual int Post(const std::string& url, const std::string& body, const std::string& contentType) = 0;

protected:
    ~ErrorReportPoster() = default;
};

// Where the program sits in memory, so that reported return addresses are module-relative and can
// be resolved against the build's symbols.
struct ModuleLayout {
    std::uint64_t base = 0;
    std::uint64_t entry = 0;  // the process entry function
};

// The layout of the running program (zeros when it cannot be found).
ModuleLayout CurrentModuleLayout();

// Sends reports of crashes, fatal errors and failed client scripts to the game's web service
// ("qlxclienterror.ws" under the source's base address), at most once per distinct message and
// call stack in a run. Send may be called from any thread (the crash sink calls it from the thread
// that failed) and blocks that thread for the transfer.
class ErrorReporter {
public:
    // Flag bits of Send.
    static constexpr std::uint32_t kIncludeStack = 1;
    static constexpr std::uint32_t kSuppressDuplicate = 4;

    enum class SendResult { Sent, Duplicate, NoBaseUrl, RefusedBaseUrl, PostFailed };

    // Seconds since 1970 for the report's time stamp.
    using Clock = std::function<std::int64_t()>;

    // source and poster are not owned and must outlive the reporter. A null clock reads the system
    // clock.
    ErrorReporter(ErrorReportSource* source, ErrorReportPoster* poster, ModuleLayout layout = CurrentModuleLayout(),
                  Clock clock = nullptr);

    // Builds and posts one report of message (UTF-8) with the call stack of stack (may be null).
    // A message and stack already reported in this run are not sent again, whatever the flags. The
    // base address must be https, or http to a loopback host; anything else is refused. The
    // service's answer is not looked at beyond whether one came.
    SendResult Send(std::string_view message, const core::CallStackBlock* stack, std::uint32_t flags);

    // True when this message and stack were seen before; records them otherwise.
    bool IsDuplicate(std::string_view message, const core::CallStackBlock* stack);

    // The binary record of a report (before base64), as the service reads it: big-endian,
    //   message        Windows-1252 bytes, then 0
    //   stack          u16 n, u8 8, u64 entry - base, n x u64 address - base, u8 0
    //                  (when included and n > 0; otherwise u16 0)
    //   extra data     u16 L, then L bytes
    //   launch kind    u16
    static std::vector<std::uint8_t> BuildRecord(std::string_view message, const core::CallStackBlock* stack,
                                                 bool includeStack, const ModuleLayout& layout,
                                                 std::span<const std::uint8_t> extra, std::uint16_t launchKind);

    // The request URL for the given fields, each form-encoded where the service expects it.
    static std::string BuildUrl(std::string_view base, std::string_view clientToken, std::uint64_t timeMs,
                                std::int32_t build, std::int32_t subBuild, std::string_view platform,
                                std::string_view userName, std::int32_t clientId);

private:
    ErrorReportSource* m_source;
    ErrorReportPoster* m_poster;
    ModuleLayout m_layout;
    Clock m_clock;
    std::mutex m_mutex;  // guards m_sentHashes: two threads may fail at once
    std::set<std::uint32_t> m_sentHashes;
};

}  // namespace kor
