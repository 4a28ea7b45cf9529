#include "console/ConsoleEcho.h"

#include "console/DevConsole.h"
#include "console/src/EchoColours.h"
#include "core/text/Markup.h"

#include <cstdio>
#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace kor {
namespace {

class StdoutEchoSink final : public ConsoleEchoSink {
public:
    void Write(std::string_view piece) override { std::fwrite(piece.data(), 1, piece.size(), stdout); }
    void Flush() override { std::fflush(stdout); }
};

// Copies text to out while looking for '<' and '\b', the bytes that start markup; false as soon as
// it finds one (out then holds a part of the text). It reads in the blocks Print writes a slot in
// (CopyLineBlocks).
bool CopyUnlessMarkup(char* out, std::string_view text)
{
    std::size_t i = 0;
#ifdef __SSE2__
    const __m128i open = _mm_set1_epi8('<');
    const __m128i backspace = _mm_set1_epi8('\b');
    for (; text.size() - i >= 16; i += 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + i));
        const __m128i found = _mm_or_si128(_mm_cmpeq_epi8(bytes, open), _mm_cmpeq_epi8(bytes, backspace));
        if (_mm_movemask_epi8(found) != 0)
            return false;
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), bytes);
    }
    if (i < text.size() && text.size() >= 16) {
        // The last 16 bytes in one step; those it shares with the blocks above passed already.
        const std::size_t last = text.size() - 16;
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + last));
        const __m128i found = _mm_or_si128(_mm_cmpeq_epi8(bytes, open), _mm_cmpeq_epi8(bytes, backspace));
        if (_mm_movemask_epi8(found) != 0)
            return false;
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + last), bytes);
        return true;
    }
#endif
    for (; i < text.size(); ++i) {
        if (text[i] == '<' || text[i] == '\b')
            return false;
        out[i] = text[i];
    }
    return true;
}

}  // namespace

std::shared_ptr<ConsoleEchoSink> MakeStdoutEchoSink() { return std::make_shared<StdoutEchoSink>(); }

ConsoleStdoutEcho::ConsoleStdoutEcho(std::shared_ptr<ConsoleEchoSink> sink) : m_sink(std::move(sink))
{
    m_plain.reserve(DevConsole::kLineInlineChars);
    m_line.resize(DevConsole::kLineInlineChars + 32);
}

void ConsoleStdoutEcho::OnLine(const ConsoleLine& line, bool)
{
    if (line.level == DevConsole::kLevelEcho)
        return;
    const console_detail::EchoColour& colour = console_detail::EchoColourOf(line.level);
    const std::string_view text = line.text;
    // The line goes to the sink whole, in one piece: standard output takes its lock once a line. The
    // head and tail are written 16 and 8 bytes at a time, so the line keeps that much room.
    const std::size_t most = 16 + text.size() + 8;
    if (m_line.size() < most)
        m_line.resize(most);
    char* out = m_line.data();
    std::memcpy(out, colour.head, 16);
    out += colour.headSize;
    // Most lines carry no markup: the copy itself looks for it and the line goes out as it is.
    if (CopyUnlessMarkup(out, text)) {
        out += text.size();
    } else {
        text::StripTags(m_plain, text);  // never longer than the text: the room above holds it
        if (!m_plain.empty())
            std::memcpy(out, m_plain.data(), m_plain.size());
        out += m_plain.size();
    }
    std::memcpy(out, colour.tail, 8);
    out += colour.tailSize;
    m_sink->Write(std::string_view(m_line.data(), static_cast<std::size_t>(out - m_line.data())));
    m_sink->Flush();
}

}  // namespace kor
