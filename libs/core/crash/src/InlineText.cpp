/*
 * Builds null-terminated text that begins in inline storage and moves to a larger block when it
 * outgrows it. The append methods go through Reserve, which takes memory from the heap, or from
 * the crash reserve when the calling thread owns the crash lock. If the reserve has no room, the
 * text is cut to the capacity it has. The capacity leaves out the terminator, so each block holds
 * one byte more.
 */
#include "core/crash/InlineText.h"

#include "core/crash/src/CrashState.h"
#include "heap/Memory.h"

#include <cstdio>
#include <cstring>
#include <initializer_list>

namespace kor::core {

TextBuffer::TextBuffer(char* inlineStorage, std::size_t inlineCapacity)
    : m_data(inlineStorage), m_inline(inlineStorage), m_capacity(inlineCapacity)
{
    m_data[0] = '\0';
}

TextBuffer::~TextBuffer()
{
    if (m_data != m_inline && !crash::IsInReserve(m_data))
        memory::Deallocate(m_data);
}

void TextBuffer::CopyFrom(const TextBuffer& other)
{
    Clear();
    Append(other.m_data, other.m_size);
}

void TextBuffer::Clear()
{
    m_size = 0;
    m_data[0] = '\0';
}

void TextBuffer::Assign(const char* text)
{
    Clear();
    Append(text);
}

// A null text counts as empty, so Assign(nullptr) just clears the buffer.
void TextBuffer::Append(const char* text) { Append(text, text ? std::strlen(text) : 0); }

void TextBuffer::Append(const char* text, std::size_t length)
{
    if (length == 0)
        return;
    // The size never exceeds the capacity, so the subtraction cannot wrap. When Reserve fails,
    // only the part that fits is added.
    if (length > m_capacity - m_size && !Reserve(m_size + length))
        length = m_capacity - m_size;
    std::memmove(m_data + m_size, text, length);
    m_size += length;
    m_data[m_size] = '\0';
}

void TextBuffer::Append(std::size_t count, char c)
{
    if (count > m_capacity - m_size && !Reserve(m_size + count))
        count = m_capacity - m_size;
    std::memset(m_data + m_size, c, count);
    m_size += count;
    m_data[m_size] = '\0';
}

void TextBuffer::AppendFormat(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    AppendFormatV(format, args);
    va_end(args);
}

void TextBuffer::AppendFormatV(const char* format, va_list args)
{
    va_list again;
    // The first vsnprintf uses up args, so the second pass needs its own copy. With capacity 1023
    // and size 1000, room is 23; a 30-character result does not fit, Reserve(1030) grows the
    // buffer to 2046, and the text is formatted again.
    va_copy(again, args);
    const std::size_t room = m_capacity - m_size;
    const int written = std::vsnprintf(m_data + m_size, room + 1, format, args);
    if (written < 0) {
        // A formatting error may leave partial output behind; the terminator goes back to the old
        // end.
        m_data[m_size] = '\0';
    } else if (static_cast<std::size_t>(written) <= room) {
        m_size += static_cast<std::size_t>(written);
    } else if (Reserve(m_size + static_cast<std::size_t>(written))) {
        std::vsnprintf(m_data + m_size, static_cast<std::size_t>(written) + 1, format, again);
        m_size += static_cast<std::size_t>(written);
    } else {
        m_size = m_capacity;  // cut: the first attempt filled what room there was
    }
    va_end(again);
}

bool TextBuffer::Reserve(std::size_t capacity)
{
    if (capacity <= m_capacity)
        return true;
    // Doubling keeps repeated small appends from moving the text each time; a request beyond
    // double is met exactly.
    std::size_t grown = m_capacity * 2 > capacity ? m_capacity * 2 : capacity;
    char* storage = nullptr;
    if (crash::OwnsCrashLock()) {
        // Reporting a crash: stay off the heap, whose lock the crashing thread may hold.
        if (crash::IsInReserve(m_data)) {
            // Extending in place needs no copy. The doubled size is tried first, then the bare
            // minimum.
            for (std::size_t want : {grown, capacity}) {
                if (crash::ReserveExtend(m_data, m_capacity + 1, want + 1)) {
                    m_capacity = want;
                    return true;
                }
            }
        }
        storage = crash::ReserveAllocate(grown + 1);
        if (!storage) {
            grown = capacity;
            storage = crash::ReserveAllocate(grown + 1);
        }
        if (!storage)
            return false;
        // The extra byte carries the terminator along.
        std::memcpy(storage, m_data, m_size + 1);
        // A heap block left behind is not freed here for the same reason.
    } else {
        storage = static_cast<char*>(memory::Allocate(grown + 1));
        std::memcpy(storage, m_data, m_size + 1);
        if (m_data != m_inline && !crash::IsInReserve(m_data))
            memory::Deallocate(m_data);
    }
    m_data = storage;
    m_capacity = grown;
    return true;
}

}  // namespace kor::core
