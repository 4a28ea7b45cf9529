#pragma once

#include <cstddef>
#include <iosfwd>
#include <memory>
#include <string>
#include <string_view>

namespace kor::ui {

// A text field that nearly every component leaves empty: one pointer in the component, the text
// itself made on the first non-empty store and dropped when it is cleared. Reads see a
// std::string (the shared empty one while unset). Main thread, as the component.
class SparseText {
public:
    SparseText() noexcept = default;
    SparseText(const SparseText& other) { *this = other.Get(); }
    SparseText(SparseText&&) noexcept = default;
    SparseText& operator=(const SparseText& other)
    {
        if (this != &other)
            *this = other.Get();
        return *this;
    }
    SparseText& operator=(SparseText&&) noexcept = default;

    SparseText& operator=(std::string text)
    {
        if (text.empty())
            m_text.reset();
        else if (m_text)
            *m_text = std::move(text);
        else
            m_text = std::make_unique<std::string>(std::move(text));
        return *this;
    }
    SparseText& operator=(const char* text) { return *this = std::string(text); }

    const std::string& Get() const { return m_text ? *m_text : Empty(); }
    operator const std::string&() const { return Get(); }

    // The names of std::string, so that code written against one reads the same.
    bool empty() const { return !m_text; }
    std::size_t size() const { return m_text ? m_text->size() : 0; }
    const char* c_str() const { return Get().c_str(); }
    void clear() { m_text.reset(); }

    friend bool operator==(const SparseText& text, std::string_view other) { return text.Get() == other; }
    friend std::ostream& operator<<(std::ostream& out, const SparseText& text);

private:
    static const std::string& Empty();

    std::unique_ptr<std::string> m_text;  // null while empty
};

}  // namespace kor::ui
