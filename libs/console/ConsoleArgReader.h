#pragma once

#include "console/ConsoleCommand.h"

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>

namespace kor {

class DevConsole;

// "int": a variable of kind 0 named by the argument, else the argument's decimal prefix (12abc is
// 12). A variable of another kind, text without digits or a missing argument appends the error
// {"int", text or "<lt>null<gt>", index} and yields 0.
std::int32_t ParseConsoleInt(const DevConsole& console, const ConsoleArgs& args, std::size_t index,
                             ConsoleArgErrors& errors);
// "string": a variable of kind 4 named by the argument supplies a copy of its text, any other text
// is taken as it is. A variable of another kind or a missing argument appends the error
// {"string", text or "<lt>null<gt>", index} and yields "".
std::string ParseConsoleString(const DevConsole& console, const ConsoleArgs& args, std::size_t index,
                               ConsoleArgErrors& errors);

// The typed adapter of a command handler: converts the arguments one by one, collecting errors,
// then Check reports them. Main thread; lives for one handler call.
//
//     ConsoleArgReader reader(console, "tele", args);
//     const std::int32_t x = reader.Int(0);
//     if (!reader.Check()) return;  // usage printed, last result cleared
class ConsoleArgReader {
public:
    ConsoleArgReader(DevConsole& console, const char* commandName, const ConsoleArgs& args)
        : m_console(console), m_name(commandName), m_args(args)
    {
    }

    std::int32_t Int(std::size_t index) { return ParseConsoleInt(m_console, m_args, index, m_errors); }
    std::string String(std::size_t index) { return ParseConsoleString(m_console, m_args, index, m_errors); }
    // As String; the view stays valid while the reader lives, even when the body changes the
    // variable that supplied it.
    std::string_view StringView(std::size_t index);
    // Whether an optional argument was given.
    bool Has(std::size_t index) const { return index < m_args.size(); }

    // True when every conversion succeeded; otherwise prints the usage with the errors and clears the
    // last result.
    bool Check();
    const ConsoleArgErrors& GetErrors() const { return m_errors; }

private:
    DevConsole& m_console;
    const char* m_name;
    const ConsoleArgs& m_args;
    ConsoleArgErrors m_errors;
    std::deque<std::string> m_copies;  // variable texts handed out as views
};

}  // namespace kor
