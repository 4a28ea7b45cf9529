#pragma once

#include <string>
#include <string_view>

namespace kor::hal {

// A file or folder path as UTF-8 text. Both '/' and '\\' separate folders; the operations here
// insert '/'. Plain value type, safe to copy between threads.
class Path {
public:
    Path() = default;
    Path(std::string text) : m_text(std::move(text)) {}
    Path(std::string_view text) : m_text(text) {}
    Path(const char* text) : m_text(text ? text : "") {}

    // Empty base gives text; otherwise base, a '/' unless base already ends in '/' or '\\', then
    // text.
    static Path Join(std::string_view base, std::string_view text);
    static Path Join(std::string_view base, std::u16string_view text);

    // In-place Join.
    void Append(std::string_view text);

    // The part before the last '/', '\\' or ':' found past the first character; empty when there
    // is none. The separator itself is dropped.
    static Path GetParent(std::string_view path);

    // The part after the last '/', '\\' or ':'; the whole path when there is none.
    static Path GetFileName(std::string_view path);

    const std::string& String() const { return m_text; }
    const char* CStr() const { return m_text.c_str(); }
    bool IsEmpty() const { return m_text.empty(); }
    size_t Size() const { return m_text.size(); }
    operator std::string_view() const { return m_text; }

    friend bool operator==(const Path& a, const Path& b) { return a.m_text == b.m_text; }

private:
    std::string m_text;
};

}  // namespace kor::hal
