/*
 * Holds the process-wide crash sink pointer and supplies what a crash report needs: raw stack
 * addresses and short source locations. FormatSourceLocation passes the file through
 * ShortenSourcePath, which first cuts off the source root and then turns known library paths into
 * angle-bracket names. The root is derived from this file's own compiled-in path, so it needs no
 * configuration.
 */
#include "core/CrashSink.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <execinfo.h>
#include <string_view>

namespace kor::core {
namespace {

std::atomic<CrashSink*> g_sink{nullptr};

// The program's source root: this file's compiled-in path without its place in the tree.
std::string_view SourceRoot()
{
    // Must match this file's place in the tree; otherwise the root comes out empty and paths keep
    // their full length.
    constexpr std::string_view kSelf = "libs/core/src/CrashSink.cpp";
    std::string_view file = __FILE__;
    if (file.size() <= kSelf.size() || file.substr(file.size() - kSelf.size()) != kSelf)
        return {};
    file.remove_suffix(kSelf.size() + 1);  // and the separator in front
    return file;
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix)
{
    if (text.size() < prefix.size())
        return false;
    for (std::size_t i = 0; i < prefix.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(text[i])) != std::tolower(static_cast<unsigned char>(prefix[i])))
            return false;
    return true;
}

struct PathRewrite {
    std::string_view search;
    std::string_view replacement;
};

// Paths of third-party and compiler headers are shown as angle-bracket names.
constexpr PathRewrite kPathRewrites[] = {
    {"devplatform/3rdpartylibs/cpp/eastl/include/eastl/", "eastl"},
    {"devplatform/3rdpartylibs/cpp/", ""},
    {"/vc/include/", ""},
    {"/vctools/crt/", ""},
    {"/vc/tools", ""},
    {"/VC/Tools", ""},
};

}  // namespace

// The acquire load pairs with the release store below, so a thread that gets the pointer also sees
// what was written to the sink before it was set.
CrashSink* GetCrashSink() { return g_sink.load(std::memory_order_acquire); }
void SetCrashSink(CrashSink* sink) { g_sink.store(sink, std::memory_order_release); }

// Kept out of line so that Capture has a stack frame of its own and the number of frames to skip
// stays the same for its callers.
[[gnu::noinline]] std::uint16_t CallStack::Capture(int framesToSkip, std::uint64_t maxFrames, std::uint64_t* addresses)
{
    if (!addresses)
        return 0;
    // Clears all maxFrames entries, so the array must have that much room, and entries past the
    // returned count read as zero.
    std::fill_n(addresses, maxFrames, 0);
    constexpr int kMaxCaptured = 256;
    void* frames[kMaxCaptured];
    int skip = std::clamp(framesToSkip, 0, kMaxCaptured);
    // Skipped frames are requested on top: skipping 2 with room for 10 asks for 12. The cap covers
    // both, so skipping 250 leaves 6 at most.
    int wanted = static_cast<int>(std::min<std::uint64_t>(maxFrames + static_cast<std::uint64_t>(skip), kMaxCaptured));
    // Entry 0 is the return address inside Capture itself.
    int captured = backtrace(frames, wanted);
    int count = std::max(captured - skip, 0);
    for (int i = 0; i < count; ++i)
        addresses[i] = reinterpret_cast<std::uintptr_t>(frames[skip + i]);
    return static_cast<std::uint16_t>(count);
}

std::string ShortenSourcePath(const char* path)
{
    std::string result = path ? path : "";
    std::replace(result.begin(), result.end(), '\\', '/');

    std::string_view root = SourceRoot();
    // The root must end at a separator: with root "/src/kor", "/src/kor/a.cpp" becomes "a.cpp",
    // while "/src/kor2/a.cpp" stays whole.
    if (!root.empty() && StartsWithNoCase(result, root) &&
        (result.size() == root.size() || result[root.size()] == '/')) {
        result.erase(0, std::min(root.size() + 1, result.size()));
    }

    // The first match ends the search, so the longer eastl entry has to stand before the shorter
    // one it contains.
    for (const PathRewrite& rewrite : kPathRewrites) {
        std::size_t k = result.find(rewrite.search);
        if (k == std::string::npos)
            continue;
        std::size_t keepFrom;
        std::string inner;
        if (rewrite.replacement.empty()) {
            // Keeps the text from one past the start of the match: in "c:/x/vc/include/vector" k
            // is 4, which gives "<vc/include/vector>".
            keepFrom = std::min(result.size() - 1, k) + 1;
        } else {
            // The search text ends in '/', which stays as the separator after the replacement.
            keepFrom = k + rewrite.search.size() - 1;
            inner = rewrite.replacement;
        }
        result = "<" + inner + result.substr(keepFrom) + ">";
        break;
    }
    return result;
}

std::string FormatSourceLocation(const char* file, int line)
{
    if (!file)
        return {};
    char suffix[24];
    std::snprintf(suffix, sizeof suffix, "(%d) ", line);
    return ShortenSourcePath(file) + suffix;
}

}  // namespace kor::core
