#include "core/crash/SourcePath.h"

#include "core/crash/InlineText.h"
#include "core/crash/src/CallStackText.h"

#include <cstring>
#include <strings.h>

namespace kor::core {
namespace {

// The root of this source tree, taken from where this file was compiled.
struct SourceRoot {
    char text[1024] = {};
    std::size_t length = 0;
};

// Worked out on every call: a guarded static would take a lock inside the crash handler.
SourceRoot GetSourceRoot()
{
    SourceRoot result;
    static constexpr char kThisFile[] = "libs/core/crash/src/SourcePath.cpp";
    const char* compiled = __FILE__;
    const std::size_t length = std::strlen(compiled);
    const std::size_t suffix = sizeof kThisFile - 1;
    if (length >= suffix && std::strcmp(compiled + length - suffix, kThisFile) == 0) {
        std::size_t rootLength = length - suffix;
        while (rootLength > 0 && (compiled[rootLength - 1] == '/' || compiled[rootLength - 1] == '\\'))
            --rootLength;
        if (rootLength < sizeof result.text) {
            std::memcpy(result.text, compiled, rootLength);
            for (std::size_t i = 0; i < rootLength; ++i) {
                if (result.text[i] == '\\')
                    result.text[i] = '/';
            }
            result.length = rootLength;
        }
    }
    return result;
}

// Compiler and third-party library folders shown as "<...>" names.
struct LibraryPath {
    const char* search;
    const char* replacement;
};

constexpr LibraryPath kLibraryPaths[] = {
    {"devplatform/3rdpartylibs/cpp/eastl/include/eastl/", "eastl"},
    {"devplatform/3rdpartylibs/cpp/", ""},
    {"/vc/include/", ""},
    {"/vctools/crt/", ""},
    {"/vc/tools", ""},
    {"/VC/Tools", ""},
};

}  // namespace

namespace crash {

void AppendShortenedSourcePath(TextBuffer& out, const char* path)
{
    InlineText<1023> work;
    work.Append(path);
    char* text = const_cast<char*>(work.c_str());
    for (std::size_t i = 0; i < work.size(); ++i) {
        if (text[i] == '\\')
            text[i] = '/';
    }
    const char* rest = text;
    const SourceRoot root = GetSourceRoot();
    if (root.length && work.size() > root.length && strncasecmp(rest, root.text, root.length) == 0 &&
        rest[root.length] == '/')
        rest += root.length + 1;

    for (const LibraryPath& library : kLibraryPaths) {
        const char* found = std::strstr(rest, library.search);
        if (!found)
            continue;
        // A search text led by '/' keeps the folder after that slash; any other drops the
        // whole search text, whose place the replacement folder takes.
        const std::size_t searchLength = std::strlen(library.search);
        const char* tail = library.search[0] == '/' ? found + 1 : found + searchLength;
        out.Append("<");
        if (library.replacement[0]) {
            out.Append(library.replacement);
            out.Append("/");
        }
        out.Append(tail);
        out.Append(">");
        return;
    }
    out.Append(rest);
}

void AppendSourceLocation(TextBuffer& out, const char* file, int line)
{
    if (!file)
        return;
    AppendShortenedSourcePath(out, file);
    out.AppendFormat("(%d) ", line);
}

}  // namespace crash

std::string ShortenSourcePath(const char* path)
{
    if (!path)
        return {};
    InlineText<1023> text;
    crash::AppendShortenedSourcePath(text, path);
    return std::string(text.c_str(), text.size());
}

std::string FormatSourceLocation(const char* file, int line)
{
    InlineText<1100> text;
    crash::AppendSourceLocation(text, file, line);
    return std::string(text.c_str(), text.size());
}

}  // namespace kor::core
