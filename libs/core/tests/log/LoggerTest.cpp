/*
 * Follows a log line from Logger::Write to a sink: the thread prefix in front of the text and the
 * terminal colour chosen by level. Code that names a thread or depends on having no name runs in a
 * short-lived thread, which leaves the test runner's own name alone; the join comes before the
 * results are read.
 */
#include "core/log/ConsoleLogSink.h"
#include "core/Thread.h"
#include "core/log/Logger.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace kor::core {
namespace {

// A name wins over the id; a null name counts as empty. The id is upper-case hex padded to at
// least four digits: 0xA becomes 000A, while 0x12345 keeps its five.
TEST(LogLinePrefixTest, FormatsNameOrId)
{
    struct Case {
        const char* name;
        uint64_t id;
        const char* expected;
    };
    const Case cases[] = {
        {"Main", 0x1A2B, "[Main]"},  {"", 0x1A2B, "[1A2B]"},         {"", 0xA, "[000A]"},
        {nullptr, 0x2F, "[002F]"},   {"", 0x12345, "[12345]"},        {"Console stdin", 1, "[Console stdin]"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FormatLogLinePrefix(c.name, c.id), c.expected);
}

TEST(LogLinePrefixTest, UsesTheCallingThreadsName)
{
    std::string named;
    std::string unnamed;
    std::thread([&] {
        kor::hal::SetThreadName("Main");
        LogLinePrefix(named);
    }).join();
    uint64_t id = 0;
    std::thread([&] {
        id = static_cast<uint64_t>(gettid());
        LogLinePrefix(unnamed);
    }).join();
    EXPECT_EQ(named, "[Main]");
    char expected[32];
    std::snprintf(expected, sizeof expected, "[%04llX]", static_cast<unsigned long long>(id));
    EXPECT_EQ(unnamed, expected);
}

// Captures what a sink prints into memory.
class CapturedOutput {
public:
    // open_memstream stores the addresses of m_data and m_size, so both are declared before
    // m_stream; initialised later, they would overwrite what it wrote.
    CapturedOutput() : m_stream(open_memstream(&m_data, &m_size)) {}
    ~CapturedOutput()
    {
        // Closing may still update m_data, so the buffer is freed afterwards.
        std::fclose(m_stream);
        std::free(m_data);
    }
    std::FILE* Stream() { return m_stream; }
    std::string Text()
    {
        // The buffer pointer and size are valid only after a flush.
        std::fflush(m_stream);
        return std::string(m_data, m_size);
    }

private:
    char* m_data = nullptr;
    std::size_t m_size = 0;
    std::FILE* m_stream;
};

// Classes 4 and 3 print red, 2 yellow and 1 no colour; any other level tried, even -3 or 99, falls
// to class 0, green.
TEST(ConsoleLogSinkTest, ColoursEachLevel)
{
    struct Case {
        int level;
        int colourClass;
        const char* expected;
    };
    const Case cases[] = {
        {1, 4, "\x1b[31mtext\x1b[39m\n"}, {2, 3, "\x1b[31mtext\x1b[39m\n"}, {3, 2, "\x1b[33mtext\x1b[39m\n"},
        {4, 2, "\x1b[33mtext\x1b[39m\n"}, {8, 1, "text\n"},                 {0, 0, "\x1b[32mtext\x1b[39m\n"},
        {5, 0, "\x1b[32mtext\x1b[39m\n"}, {7, 0, "\x1b[32mtext\x1b[39m\n"}, {-3, 0, "\x1b[32mtext\x1b[39m\n"},
        {99, 0, "\x1b[32mtext\x1b[39m\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.level);
        EXPECT_EQ(ConsoleLogSink::GetColourClass(c.level), c.colourClass);
        CapturedOutput output;
        ConsoleLogSink sink(output.Stream());
        sink.Write("text", c.level);
        EXPECT_EQ(output.Text(), c.expected);
    }
}

class RecordingLogSink final : public LogSink {
public:
    // Putting the level in front lets one string check both arguments: level 3 gives "3[Main]
    // hello".
    void Write(const std::string& text, int level) override { lines.push_back(std::to_string(level) + text); }
    std::vector<std::string> lines;
};

TEST(LoggerTest, PrefixesLinesForEverySink)
{
    Logger& logger = Logger::Get();
    EXPECT_EQ(&logger, &Logger::Get());
    auto sink = kor::MakeShared<RecordingLogSink>();
    logger.AddSink(sink);
    std::thread([&] {
        kor::hal::SetThreadName("Main");
        logger.Write("hello", 3);
    }).join();
    ASSERT_EQ(sink->lines.size(), 1u);
    EXPECT_EQ(sink->lines[0], "3[Main] hello");
}

}  // namespace
}  // namespace kor::core
