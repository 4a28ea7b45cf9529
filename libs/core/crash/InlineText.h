#pragma once

#include <cstdarg>
#include <cstddef>

// Text with inline room for the common case. Longer texts grow onto the heap, except while the
// calling thread is reporting a crash: then they grow inside a reserve set aside at load time,
// so that a crash report never calls the heap (which the crashing thread may hold locked).
// Appends never fail: when no more room can be had, the text is cut.
namespace kor::core {

class TextBuffer {
public:
    TextBuffer(const TextBuffer&) = delete;
    TextBuffer& operator=(const TextBuffer&) = delete;

    const char* c_str() const { return m_data; }
    std::size_t size() const { return m_size; }
    bool empty() const { return m_size == 0; }

    void Clear();
    void Assign(const char* text);
    void Append(const char* text);
    void Append(const char* text, std::size_t length);
    void Append(std::size_t count, char c);
    void AppendFormat(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void AppendFormatV(const char* format, va_list args);

protected:
    TextBuffer(char* inlineStorage, std::size_t inlineCapacity);
    ~TextBuffer();

    void CopyFrom(const TextBuffer& other);

private:
    bool Reserve(std::size_t capacity);

    char* m_data;
    char* m_inline;
    std::size_t m_size = 0;
    std::size_t m_capacity;  // characters, without the terminating zero
};

template <std::size_t N>
class InlineText final : public TextBuffer {
public:
    InlineText() : TextBuffer(m_storage, N) {}
    InlineText(const InlineText& other) : TextBuffer(m_storage, N) { CopyFrom(other); }
    InlineText& operator=(const InlineText& other)
    {
        if (this != &other)
            CopyFrom(other);
        return *this;
    }

private:
    char m_storage[N + 1];
};

}  // namespace kor::core
