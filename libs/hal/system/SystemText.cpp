/*
 * Turns the text of system files into plain numbers and strings. The readers of "key: value" files
 * share one path: ForEachEntry cuts the text into lines and trims both halves, a callback picks
 * the keys it knows, and LeadingNumber drops the unit behind a figure. The kernel release has no
 * such lines and gets its own dotted-number loop. Nothing here reports an error; what cannot be
 * read stays at zero or empty.
 */
#include "hal/system/SystemText.h"

#include <charconv>

namespace kor::system_text {
namespace {

std::string_view Trim(std::string_view text)
{
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!text.empty() && blank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && blank(text.back()))
        text.remove_suffix(1);
    return text;
}

// Calls visit(key, value) for every "key: value" line, both trimmed.
template <class Visit>
void ForEachEntry(std::string_view text, Visit visit)
{
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        // A last line without a newline gives npos: substr(0, npos) took the whole rest, and the
        // empty text ends the loop.
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        const std::size_t colon = line.find(':');
        if (colon == std::string_view::npos)
            continue;
        visit(Trim(line.substr(0, colon)), Trim(line.substr(colon + 1)));
    }
}

template <class T>
T LeadingNumber(std::string_view text)
{
    T value = 0;
    // from_chars stops at the first character that is no digit, so "16384 kB" gives 16384; when no
    // number is there, value stays 0.
    std::from_chars(text.data(), text.data() + text.size(), value);
    return value;
}

}  // namespace

CpuDescription ParseCpuInfo(std::string_view text)
{
    CpuDescription cpu;
    bool firstDone = false;
    ForEachEntry(text, [&](std::string_view key, std::string_view value) {
        if (key == "processor") {
            // The first "processor" line finds a count of 0 and leaves the flag false; the second
            // finds 1 and closes the description, while the counting goes on.
            firstDone = cpu.processors > 0;
            ++cpu.processors;
            return;
        }
        // Every processor repeats the description; the first one's counts.
        if (firstDone)
            return;
        if (key == "vendor_id" || key == "vendor")
            cpu.vendor = value;
        else if (key == "model name")
            cpu.brand = value;
        else if (key == "cpu family")
            cpu.family = LeadingNumber<std::int32_t>(value);
        else if (key == "model")
            cpu.model = LeadingNumber<std::int32_t>(value);
        else if (key == "stepping")
            cpu.stepping = LeadingNumber<std::int32_t>(value);
    });
    return cpu;
}

std::uint32_t CpuSignature(std::int32_t family, std::int32_t model, std::int32_t stepping)
{
    if (family < 0 || model < 0 || stepping < 0)
        return 0;
    // The shown family is base + extended when the base is 15; the shown model carries the extended
    // model in its high nibble.
    const std::uint32_t baseFamily = family >= 15 ? 15u : static_cast<std::uint32_t>(family);
    const std::uint32_t extFamily = family >= 15 ? static_cast<std::uint32_t>(family - 15) & 0xFF : 0u;
    const std::uint32_t baseModel = static_cast<std::uint32_t>(model) & 0xF;
    const std::uint32_t extModel = (static_cast<std::uint32_t>(model) >> 4) & 0xF;
    // Family 23, model 113, stepping 0 gives base family 15, extended family 8 and model nibbles 1
    // and 7: 0x870F10.
    return (static_cast<std::uint32_t>(stepping) & 0xF) | baseModel << 4 | baseFamily << 8 | extModel << 16 |
           extFamily << 20;
}

std::int32_t ParseMemTotalMB(std::string_view meminfo)
{
    std::int32_t megabytes = 0;
    ForEachEntry(meminfo, [&](std::string_view key, std::string_view value) {
        // The file counts in units of 1024 bytes, so 16384 kB shifted by 10 is 16.
        if (key == "MemTotal")
            megabytes = static_cast<std::int32_t>(LeadingNumber<std::uint64_t>(value) >> 10);
    });
    return megabytes;
}

KernelVersion ParseKernelRelease(std::string_view release)
{
    KernelVersion version;
    std::int32_t* parts[3] = {&version.major, &version.minor, &version.patch};
    const char* at = release.data();
    const char* end = at + release.size();
    for (std::int32_t* part : parts) {
        const auto [stop, code] = std::from_chars(at, end, *part);
        if (code != std::errc()) {
            *part = 0;
            break;
        }
        at = stop;
        // "6.1.0-18-amd64" ends after the third number; "6.1-rc2" stops at the dash and leaves
        // patch at 0.
        if (at == end || *at != '.')
            break;
        ++at;
    }
    return version;
}

ProcessMemory ParseProcessStatus(std::string_view status)
{
    ProcessMemory memory;
    ForEachEntry(status, [&](std::string_view key, std::string_view value) {
        if (key == "VmRSS")
            memory.residentBytes = LeadingNumber<std::uint64_t>(value) * 1024;
        else if (key == "VmHWM")
            memory.peakResidentBytes = LeadingNumber<std::uint64_t>(value) * 1024;
    });
    return memory;
}

}  // namespace kor::system_text
