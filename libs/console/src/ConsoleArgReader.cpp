/*
 * Turns the words of a console command into typed arguments, letting a word name a console
 * variable whose value is used instead. Failures are collected in an error list rather than
 * stopping at the first, so a command reads all its arguments and then calls Check once. A default
 * value comes back with each error, so the list, not the result, tells whether reading succeeded.
 */
#include "console/ConsoleArgReader.h"

#include "console/DevConsole.h"
#include "core/text/Integer.h"

namespace kor {

std::int32_t ParseConsoleInt(const DevConsole& console, const ConsoleArgs& args, std::size_t index,
                             ConsoleArgErrors& errors)
{
    if (index >= args.size()) {
        errors.push_back({"int", kConsoleNullArg, static_cast<std::int32_t>(index)});
        return 0;
    }
    const std::string_view text = args[index];
    if (const ConsoleValue* value = console.FindVariableValue(text)) {
        // A variable of another kind is an error even when its name reads as a number: the literal
        // is parsed only when no variable has that name.
        if (value->index() == 0)
            return std::get<0>(*value);
    } else {
        std::int32_t parsed = 0;
        if (util::ParseInteger(text, parsed, 10))
            return parsed;
    }
    errors.push_back({"int", text, static_cast<std::int32_t>(index)});
    return 0;
}

namespace {

// The text a "string" argument stands for, or null after appending its error.
const std::string* VariableText(const DevConsole& console, std::string_view text, std::size_t index,
                                ConsoleArgErrors& errors, bool& isVariable)
{
    // Null has two meanings, and this flag separates them: false is plain text with no error, true
    // is a variable of the wrong kind whose error was appended.
    isVariable = false;
    const ConsoleValue* value = console.FindVariableValue(text);
    if (value == nullptr)
        return nullptr;
    isVariable = true;
    if (value->index() == 4)
        return &std::get<4>(*value);
    errors.push_back({"string", text, static_cast<std::int32_t>(index)});
    return nullptr;
}

}  // namespace

std::string ParseConsoleString(const DevConsole& console, const ConsoleArgs& args, std::size_t index,
                               ConsoleArgErrors& errors)
{
    if (index >= args.size()) {
        errors.push_back({"string", kConsoleNullArg, static_cast<std::int32_t>(index)});
        return {};
    }
    bool isVariable = false;
    if (const std::string* text = VariableText(console, args[index], index, errors, isVariable))
        return *text;
    return isVariable ? std::string() : std::string(args[index]);
}

std::string_view ConsoleArgReader::StringView(std::size_t index)
{
    if (index >= m_args.size()) {
        m_errors.push_back({"string", kConsoleNullArg, static_cast<std::int32_t>(index)});
        return {};
    }
    bool isVariable = false;
    // The view of a variable's text points at the reader's own copy, so changing or removing the
    // variable while the command runs does not affect it. Plain text is returned as a view of the
    // argument itself.
    if (const std::string* text = VariableText(m_console, m_args[index], index, m_errors, isVariable))
        return m_copies.emplace_back(*text);
    return isVariable ? std::string_view() : m_args[index];
}

bool ConsoleArgReader::Check()
{
    if (m_errors.empty())
        return true;
    // Prints all the collected errors in one message; errors from reads made after this call are
    // not in it.
    m_console.PrintUsage(m_name, m_errors.data(), m_errors.size());
    m_console.ClearLast();
    return false;
}

}  // namespace kor
