#include "console/ConsoleEcho.h"

#include "console/DevConsole.h"
#include "core/text/Markup.h"

#include <cstdio>
#include <cstring>

namespace kor {
namespace {

class StdoutEchoSink final : public ConsoleEchoSink {
public:
    void Write(std::string_view piece) override { std::fwrite(piece.data(), 1, piece.size(), stdout); }
    void Flush() override { std::fflush(stdout); }
};

struct EchoColour {
    std::string_view start;
    std::string_view end;
};

// Colours by level, 0 to 7.
constexpr EchoColour kEchoColours[] = {
    {"", ""},
    {"", ""},
    {"\033[32m", "\033[39m"},
    {"\033[32m", "\033[39m"},
    {"\033[33m", "\033[39m"},
    {"\033[31m", "\033[39m"},
    {"\033[31m", "\033[39m"},
    {"", ""},
};
static_assert(sizeof(kEchoColours) / sizeof(kEchoColours[0]) == DevConsole::kLevelEcho + 1);

}  // namespace

std::shared_ptr<ConsoleEchoSink> MakeStdoutEchoSink() { return std::make_shared<StdoutEchoSink>(); }

ConsoleStdoutEcho::ConsoleStdoutEcho(std::shared_ptr<ConsoleEchoSink> sink) : m_sink(std::move(sink))
{
    m_plain.reserve(DevConsole::kLineInlineChars);
}

void ConsoleStdoutEcho::OnLine(const ConsoleLine& line, bool)
{
    if (line.level == DevConsole::kLevelEcho)
        return;
    const EchoColour colour =
        line.level >= 0 && line.level < DevConsole::kLevelEcho ? kEchoColours[line.level] : EchoColour{};
    std::string_view text = line.text;
    // Most lines carry no markup: echo them without a copy.
    if (std::memchr(text.data(), '<', text.size()) || std::memchr(text.data(), '\b', text.size())) {
        text::StripTags(m_plain, text);
        text = m_plain;
    }
    m_sink->Write(colour.start);
    m_sink->Write("[Console] ");
    m_sink->Write(text);
    m_sink->Write(colour.end);
    m_sink->Write("\n");
    m_sink->Flush();
}

}  // namespace kor
