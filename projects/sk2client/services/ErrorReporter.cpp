/*
 * Turns a message and its call stack into one web report and posts it. Send drives the steps in
 * order: duplicate check, base address check, URL, binary record, Base64 body, blocking POST.
 * Client details come from the source and the transfer goes through the poster. The set of seen
 * hashes is the only member that changes after construction, and the mutex is held just for its
 * update, so a slow transfer on one thread does not hold up another.
 */
#include "sk2client/services/ErrorReporter.h"

#include "core/crypto/Base64.h"
#include "core/hash/Crc32.h"
#include "core/text/String.h"
#include "sk2client/services/UrlText.h"

#include <dlfcn.h>
#include <sys/auxv.h>

#include <algorithm>
#include <bit>
#include <chrono>

namespace kor {

namespace {

// The crash report caps its frames; a count outside 0..kMaxFrames is read as what the array holds.
std::int32_t FrameCount(const core::CallStackBlock* stack)
{
    if (stack == nullptr)
        return 0;
    // Callers index addresses up to this count, so the clamp keeps them inside the array; a count
    // of -5 becomes 0.
    return std::clamp(stack->frameCount, 0, core::kMaxCallStackFrames);
}

}  // namespace

// The kernel's auxiliary vector gives the entry address, and dladdr finds the module that contains
// it and where that was loaded. If dladdr finds nothing, base stays 0 and BuildRecord's
// subtractions leave absolute addresses.
ModuleLayout CurrentModuleLayout()
{
    ModuleLayout layout;
    layout.entry = getauxval(AT_ENTRY);
    Dl_info info{};
    if (layout.entry != 0 && dladdr(reinterpret_cast<void*>(layout.entry), &info) != 0)
        layout.base = reinterpret_cast<std::uint64_t>(info.dli_fbase);
    return layout;
}

ErrorReporter::ErrorReporter(ErrorReportSource* source, ErrorReportPoster* poster, ModuleLayout layout, Clock clock)
    : m_source(source), m_poster(poster), m_layout(layout), m_clock(std::move(clock))
{
    if (!m_clock) {
        m_clock = [] {
            return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
                .count();
        };
    }
}

bool ErrorReporter::IsDuplicate(std::string_view message, const core::CallStackBlock* stack)
{
    // The message up to its terminating zero, as the C string it was raised as.
    const std::string_view text = message.substr(0, message.find('\0'));
    // The CRC of the text seeds the hash, and each frame rotates it before mixing in the low 32
    // bits of its address, so the order of frames counts. For example, 0x12345678 rotates to
    // 0x78123456, and address 0x10 makes it 0x78123446.
    std::uint32_t hash =
        hash::Crc32(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    const std::int32_t n = FrameCount(stack);
    for (std::int32_t i = 0; i < n; ++i)
        hash = std::rotr(hash, 8) ^ static_cast<std::uint32_t>(stack->addresses[i]);
    std::lock_guard lock(m_mutex);
    // insert reports false in second when the hash was already there, so test and recording are
    // one step under the lock.
    return !m_sentHashes.insert(hash).second;
}

std::vector<std::uint8_t> ErrorReporter::BuildRecord(std::string_view message, const core::CallStackBlock* stack,
                                                     bool includeStack, const ModuleLayout& layout,
                                                     std::span<const std::uint8_t> extra, std::uint16_t launchKind)
{
    const std::int32_t n = includeStack ? FrameCount(stack) : 0;
    // The length field has 16 bits, so the data is cut to match it: 70,000 bytes are sent as
    // 65,535.
    const std::size_t extraLength = std::min<std::size_t>(extra.size(), 0xFFFF);
    io::ByteWriter writer = io::ByteWriter::Growable(message.size() + 8 * static_cast<std::size_t>(n) + extraLength + 16);
    writer.WriteStringCp1252(message, false);
    if (n > 0) {
        writer.WriteUInt16(static_cast<std::uint16_t>(n));
        writer.WriteUInt8(8);
        // Offsets from base stay the same wherever the program is loaded: address 0x401234 with
        // base 0x400000 is written as 0x1234. An address below base wraps round as unsigned 64-bit
        // arithmetic does.
        writer.WriteInt64(static_cast<std::int64_t>(layout.entry - layout.base));
        for (std::int32_t i = 0; i < n; ++i)
            writer.WriteInt64(static_cast<std::int64_t>(stack->addresses[i] - layout.base));
        writer.WriteUInt8(0);
    } else {
        writer.WriteUInt16(0);
    }
    writer.WriteUInt16(static_cast<std::uint16_t>(extraLength));
    writer.WriteBytes(extra.data(), extraLength);
    writer.WriteUInt16(launchKind);
    const auto written = writer.Written();
    return {written.begin(), written.end()};
}

std::string ErrorReporter::BuildUrl(std::string_view base, std::string_view clientToken, std::uint64_t timeMs,
                                    std::int32_t build, std::int32_t subBuild, std::string_view platform,
                                    std::string_view userName, std::int32_t clientId)
{
    // The service reads every field from the query: the token and the player name stay there
    // (the transfer itself is https).
    std::string url;
    // The precision argument is needed because a string_view has no terminating zero. The encoded
    // temporaries live until the call ends, so their c_str pointers stay valid.
    text::AppendFormat(url, "%.*s/qlxclienterror.ws?clientToken=%s&timeStamp=%llu&c=%d&cs=%d&qlx=%s&u=%s&cid=%d&devbuild=%d",
                       static_cast<int>(base.size()), base.data(), util::UrlEncodeForm(clientToken).c_str(),
                       static_cast<unsigned long long>(timeMs), build, subBuild, util::UrlEncodeForm(platform).c_str(),
                       util::UrlEncodeForm(userName).c_str(), clientId, 0);
    return url;
}

// The hash is recorded before the address checks and the transfer, so a report that ends in
// NoBaseUrl, RefusedBaseUrl or PostFailed also counts as seen and gives Duplicate next time.
ErrorReporter::SendResult ErrorReporter::Send(std::string_view message, const core::CallStackBlock* stack,
                                              std::uint32_t flags)
{
    const std::string base = m_source->GetBaseUrl();
    // Every report is de-duplicated: a script that fails every tick would otherwise post fifty
    // reports a second.
    if (IsDuplicate(message, stack))
        return SendResult::Duplicate;
    if (base.empty())
        return SendResult::NoBaseUrl;
    const auto parsed = ParseHttpUrl(base);
    if (!parsed || (!parsed->isHttps && !IsLoopbackHost(parsed->host)))
        return SendResult::RefusedBaseUrl;

    // A clock before 1970 is raised to 0 first, as a negative value would become a huge unsigned
    // one.
    const std::uint64_t timeMs = static_cast<std::uint64_t>(std::max<std::int64_t>(m_clock(), 0)) * 1000;
    const std::string url = BuildUrl(base, m_source->GetClientToken(), timeMs, m_source->GetBuildNumber(),
                                     m_source->GetBuildSubNumber(), m_source->GetPlatformName(),
                                     m_source->GetUserName(), m_source->GetClientId());

    io::ByteWriter extra = io::ByteWriter::Growable(512);
    m_source->FillExtraData(extra);
    const auto record = BuildRecord(message, stack, (flags & kIncludeStack) != 0, m_layout, extra.Written(),
                                    m_source->GetLaunchKind());

    // The variant alphabet ("*" and "-" in place of "+" and "/") survives form decoding unchanged;
    // the "=" padding does too, since only the first "=" splits a form pair.
    std::string body = "data=";
    util::Base64Encode(body, record, util::Base64Tables::Get().variantAlphabet);
    const int status = m_poster->Post(url, body, "application/x-www-form-urlencoded");
    // Status 204 counts as Sent; 404, or the poster's negative value for no answer, gives
    // PostFailed.
    return status >= 200 && status < 300 ? SendResult::Sent : SendResult::PostFailed;
}

}  // namespace kor
