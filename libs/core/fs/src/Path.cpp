#include "core/fs/Path.h"

#include "core/net/src/CoreServices.h"

namespace kor::hal {
namespace {

bool IsSeparator(char c)
{
    return c == '/' || c == '\\';
}

// Index of the last '/', '\\' or ':' at or after `from`, or npos.
size_t FindLastSeparator(std::string_view path, size_t from)
{
    for (size_t i = path.size(); i > from; --i) {
        char c = path[i - 1];
        if (IsSeparator(c) || c == ':')
            return i - 1;
    }
    return std::string_view::npos;
}

}  // namespace

Path Path::Join(std::string_view base, std::string_view text)
{
    Path result(base);
    result.Append(text);
    return result;
}

Path Path::Join(std::string_view base, std::u16string_view text)
{
    return Join(base, std::string_view(Utf16ToUtf8(text)));
}

void Path::Append(std::string_view text)
{
    if (m_text.empty()) {
        m_text.assign(text);
        return;
    }
    if (!IsSeparator(m_text.back()))
        m_text += '/';
    m_text.append(text);
}

Path Path::GetParent(std::string_view path)
{
    // A separator in the first character does not count, so "/a" has no parent: the root is
    // never created or walked into.
    size_t at = FindLastSeparator(path, 1);
    if (at == std::string_view::npos)
        return Path();
    return Path(path.substr(0, at));
}

Path Path::GetFileName(std::string_view path)
{
    size_t at = FindLastSeparator(path, 0);
    if (at == std::string_view::npos)
        return Path(path);
    return Path(path.substr(at + 1));
}

}  // namespace kor::hal
