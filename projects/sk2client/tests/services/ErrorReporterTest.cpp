/*
 * Checks how error reports are built, filtered and posted. The record and URL tests call the
 * static builders and compare exact bytes, sizes or text; the send tests run a whole reporter over
 * a fake source of client data and a poster that keeps its calls. A report goes out as one base64
 * form field, with the client's details in the URL query, and only to an accepted address and once
 * per message and stack. One test swaps in a real HTTP poster and a loopback server to compare
 * what arrives with what was built.
 */
#include "sk2client/services/ErrorReporter.h"

#include "LoopbackHttpServer.h"
#include "core/crypto/Base64.h"

#include <gtest/gtest.h>

#include <mutex>
#include <vector>

namespace kor {
namespace {

using Bytes = std::vector<std::uint8_t>;

class FakeSource final : public ErrorReportSource {
public:
    std::string baseUrl;
    // The space and the slash both need form encoding, so the loopback test shows that the token
    // survives encoding and decoding.
    std::string clientToken = "tok en/1";
    std::string platform = "QLX-Windows-64";
    std::string userName = "Ann Lee";
    Bytes extra;
    // Two different bytes, so that a record ending in 02 03 proves the high byte is written first.
    std::uint16_t launchKind = 0x0203;

    std::string GetBaseUrl() override { return baseUrl; }
    std::string GetClientToken() override { return clientToken; }
    std::string GetPlatformName() override { return platform; }
    std::int32_t GetClientId() override { return 7; }
    std::string GetUserName() override { return userName; }
    std::uint16_t GetLaunchKind() override { return launchKind; }
    void FillExtraData(io::ByteWriter& out) override { out.WriteBytes(extra.data(), extra.size()); }
    std::int32_t GetBuildNumber() override { return 945; }
    std::int32_t GetBuildSubNumber() override { return 1; }
};

class RecordingPoster final : public ErrorReportPoster {
public:
    struct Call {
        std::string url, body, contentType;
    };
    std::vector<Call> calls;
    // The reply given to each post. 200 counts as sent; a test sets -1 to stand for a post that
    // failed.
    int status = 200;

    int Post(const std::string& url, const std::string& body, const std::string& contentType) override
    {
        calls.push_back({url, body, contentType});
        return status;
    }
};

// Module base, then entry point. Records hold addresses relative to the base, so the entry is
// written as 0x1000 and a frame at 0x401234 as 0x1234.
constexpr ModuleLayout kLayout{0x400000, 0x401000};

// The list must fit the block's address array. Slots past the listed frames stay zero because the
// block is value-initialised.
core::CallStackBlock MakeStack(std::initializer_list<std::uint64_t> frames)
{
    core::CallStackBlock report{};
    report.frameCount = static_cast<std::int32_t>(frames.size());
    std::size_t i = 0;
    for (std::uint64_t f : frames)
        report.addresses[i++] = f;
    return report;
}

// Whole seconds. The reporter sends milliseconds, so this clock shows up in the URL as
// 1700000000000.
ErrorReporter::Clock FixedClock() { return [] { return std::int64_t{1700000000}; }; }

TEST(ErrorReporterRecord, LaysOutMessageStackExtraAndLaunchKind)
{
    const core::CallStackBlock stack = MakeStack({0x401234, 0x402000});
    const Bytes extra = {0xAA, 0xBB, 0xCC};
    struct Case {
        const char* name;
        std::string message;
        const core::CallStackBlock* stack;
        bool include;
        Bytes extra;
        Bytes expected;
    };
    // A null stack, a stack not asked for and a stack without frames must all give the same two
    // zero count bytes, with no address width, entry or end marker after them.
    const core::CallStackBlock empty = MakeStack({});
    // Numbers are big-endian. Each record is the zero-terminated message, the stack part, a
    // two-byte length with the extra data, and the two-byte launch kind.
    const Case cases[] = {
        {"no stack", "abc", nullptr, false, {}, {0x61, 0x62, 0x63, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02, 0x03}},
        {"stack not asked for", "abc", &stack, false, {}, {0x61, 0x62, 0x63, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02, 0x03}},
        {"empty stack", "abc", &empty, true, {}, {0x61, 0x62, 0x63, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02, 0x03}},
        {"two frames and extra data", "x", &stack, true, extra,
         {0x78, 0x00,                                      // message
          0x00, 0x02, 0x08,                                // n, bytes per address
          0, 0, 0, 0, 0, 0, 0x10, 0x00,                    // entry - base
          0, 0, 0, 0, 0, 0, 0x12, 0x34,                    // frame 0 - base
          0, 0, 0, 0, 0, 0, 0x20, 0x00,                    // frame 1 - base
          0x00,                                            // end of stack
          0x00, 0x03, 0xAA, 0xBB, 0xCC,                    // extra
          0x02, 0x03}},                                    // launch kind
        // U+20AC is one Windows-1252 byte, 0x80.
        {"message in Windows-1252", "\xE2\x82\xAC", nullptr, false, {}, {0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02, 0x03}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ErrorReporter::BuildRecord(c.message, c.stack, c.include, kLayout, c.extra, 0x0203), c.expected);
    }
}

TEST(ErrorReporterRecord, ExtraDataIsCappedAtItsLengthField)
{
    const Bytes extra(70000, 0x11);
    const Bytes record = ErrorReporter::BuildRecord("", nullptr, false, kLayout, extra, 0);
    // Terminator, stack count, extra length, the 65535 bytes kept, launch kind. Uncapped, 70000
    // would wrap in the two-byte length to 4464 and a reader would look for the launch kind in the
    // middle of the data.
    ASSERT_EQ(record.size(), 1u + 2 + 2 + 0xFFFF + 2);
    // Bytes 3 and 4 are the length: byte 0 ends the empty message and bytes 1 and 2 are the stack
    // count.
    EXPECT_EQ(record[3], 0xFF);
    EXPECT_EQ(record[4], 0xFF);
}

TEST(ErrorReporterRecord, FrameCountOutsideTheArrayIsClamped)
{
    core::CallStackBlock stack = MakeStack({0x401000});
    // Too large a count is cut to the array's capacity. The sum below is terminator, count,
    // address width, entry, eight bytes per frame, end marker, extra length and launch kind.
    stack.frameCount = 5000;
    const Bytes record = ErrorReporter::BuildRecord("", &stack, true, kLayout, {}, 0);
    EXPECT_EQ(record.size(), 1u + 2 + 1 + 8 + 8 * core::kMaxCallStackFrames + 1 + 2 + 2);
    // A negative count is treated as no frames, which drops the whole address part and leaves 7
    // bytes.
    stack.frameCount = -3;
    EXPECT_EQ(ErrorReporter::BuildRecord("", &stack, true, kLayout, {}, 0).size(), 1u + 2 + 2 + 2);
}

TEST(ErrorReporterUrl, FormEncodesTokenPlatformAndUser)
{
    // The user name arrives as UTF-8 and is escaped as Windows-1252, so the two bytes C3 A9 become
    // the single %E9. Spaces turn into plus signs, while the star, underscore and dot stay as they
    // are.
    const std::string url =
        ErrorReporter::BuildUrl("https://svc.example", "a b&c=d", 1700000000000ull, 945, 1, "QLX-Windows-64", "\xC3\xA9 x*y_z.", 7);
    EXPECT_EQ(url,
              "https://svc.example/qlxclienterror.ws?clientToken=a+b%26c%3Dd&timeStamp=1700000000000&c=945&cs=1"
              "&qlx=QLX-Windows-64&u=%E9+x*y_z.&cid=7&devbuild=0");
}

TEST(ErrorReporterSend, RefusesAddressesThatAreNotHttpsOrLoopback)
{
    struct Case {
        const char* base;
        ErrorReporter::SendResult expected;
    };
    // Plain http passes only for a loopback host. User info in the address is refused even over
    // https, and an empty address has its own result.
    const Case cases[] = {
        {"", ErrorReporter::SendResult::NoBaseUrl},
        {"http://reports.example", ErrorReporter::SendResult::RefusedBaseUrl},
        {"ftp://reports.example", ErrorReporter::SendResult::RefusedBaseUrl},
        {"file:///tmp", ErrorReporter::SendResult::RefusedBaseUrl},
        {"https://user@reports.example", ErrorReporter::SendResult::RefusedBaseUrl},
        {"https://reports.example", ErrorReporter::SendResult::Sent},
        {"http://127.0.0.1:8080", ErrorReporter::SendResult::Sent},
        {"http://localhost", ErrorReporter::SendResult::Sent},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.base);
        FakeSource source;
        source.baseUrl = c.base;
        RecordingPoster poster;
        // A new reporter and a numbered message for each case, so that no case can be answered as
        // a duplicate of an earlier one.
        ErrorReporter reporter(&source, &poster, kLayout, FixedClock());
        EXPECT_EQ(reporter.Send("failure " + std::to_string(n++), nullptr, 0), c.expected);
        // A refusal must come before the poster is called; the result alone would not show that
        // nothing was sent.
        EXPECT_EQ(poster.calls.size(), c.expected == ErrorReporter::SendResult::Sent ? 1u : 0u);
    }
}

TEST(ErrorReporterSend, SendsEachMessageAndStackOncePerRun)
{
    FakeSource source;
    source.baseUrl = "https://reports.example";
    RecordingPoster poster;
    ErrorReporter reporter(&source, &poster, kLayout, FixedClock());
    const core::CallStackBlock stackA = MakeStack({0x401111, 0x402222});
    // The same two addresses reversed, so a key that merely summed or xored the frames would
    // wrongly match both stacks.
    const core::CallStackBlock stackB = MakeStack({0x402222, 0x401111});

    EXPECT_EQ(reporter.Send("fatal", &stackA, 7), ErrorReporter::SendResult::Sent);
    EXPECT_EQ(reporter.Send("fatal", &stackA, 7), ErrorReporter::SendResult::Duplicate);
    // The same frames in another order are another stack.
    EXPECT_EQ(reporter.Send("fatal", &stackB, 7), ErrorReporter::SendResult::Sent);
    // A script error without the de-duplication flag is still sent only once.
    EXPECT_EQ(reporter.Send("script 12 failed", nullptr, 0), ErrorReporter::SendResult::Sent);
    EXPECT_EQ(reporter.Send("script 12 failed", nullptr, 0), ErrorReporter::SendResult::Duplicate);
    // One post each for the two stacks and the script error; duplicates never reach the poster.
    EXPECT_EQ(poster.calls.size(), 3u);
    // Text after a zero is not part of the message.
    EXPECT_TRUE(reporter.IsDuplicate(std::string_view("fatal\0tail", 10), &stackA));
}

TEST(ErrorReporterSend, AFailedPostIsNotRetried)
{
    FakeSource source;
    source.baseUrl = "https://reports.example";
    RecordingPoster poster;
    poster.status = -1;
    ErrorReporter reporter(&source, &poster, kLayout, FixedClock());
    // The report is remembered although its post failed, so an unreachable server costs one
    // attempt per report and not one for every repeat.
    EXPECT_EQ(reporter.Send("m", nullptr, 5), ErrorReporter::SendResult::PostFailed);
    EXPECT_EQ(reporter.Send("m", nullptr, 5), ErrorReporter::SendResult::Duplicate);
    EXPECT_EQ(poster.calls.size(), 1u);
}

TEST(ErrorReporterSend, PostsTheRecordToALoopbackServer)
{
    FakeSource source;
    source.extra = {1, 2, 3, 4, 5};
    source.userName = "Ann Lee&x";
    const core::CallStackBlock stack = MakeStack({0x401234, 0x4FFFFF, 0x400001});
    // Built by the same function the reporter uses, so this test covers encoding and transport;
    // the byte layout itself is pinned by the record tests.
    const Bytes expected = ErrorReporter::BuildRecord("Fatal error occured! \xE2\x82\xAC", &stack, true, kLayout,
                                                      source.extra, source.launchKind);

    std::mutex mutex;  // the handler runs on the server thread
    std::vector<Bytes> decodedRecords;
    std::vector<std::vector<std::pair<std::string, std::string>>> queries;
    // The handler captures the mutex and both vectors by reference. They are declared before the
    // server and so are destroyed after it.
    testing::LoopbackHttpServer server([&](const testing::HttpTestRequest& request) {
        std::lock_guard lock(mutex);
        const auto pairs = testing::DecodeForm(request.body);
        // The body must be exactly one field named data. Anything else is answered with 400 and
        // not stored, which the count of decoded records below reveals.
        if (pairs.size() != 1 || pairs[0].first != "data")
            return 400;
        Bytes record;
        if (!util::Base64Decode(pairs[0].second, record))
            return 400;
        decodedRecords.push_back(record);
        // If there were no question mark, npos + 1 would wrap to 0 and the whole target would be
        // decoded, which cannot equal the expected query.
        const std::size_t question = request.target.find('?');
        queries.push_back(testing::DecodeForm(request.target.substr(question + 1)));
        return 200;
    });
    ASSERT_TRUE(server.IsRunning());
    source.baseUrl = server.GetBaseUrl();

    testing::LoopbackPoster poster;
    ErrorReporter reporter(&source, &poster, kLayout, FixedClock());
    EXPECT_EQ(reporter.Send("Fatal error occured! \xE2\x82\xAC", &stack, 7), ErrorReporter::SendResult::Sent);
    EXPECT_EQ(reporter.Send("Fatal error occured! \xE2\x82\xAC", &stack, 7), ErrorReporter::SendResult::Duplicate);

    const auto requests = server.GetRequests();
    std::lock_guard lock(mutex);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_TRUE(requests[0].target.starts_with("/qlxclienterror.ws?")) << requests[0].target;
    EXPECT_EQ(requests[0].contentType, "application/x-www-form-urlencoded");
    ASSERT_EQ(decodedRecords.size(), 1u);
    EXPECT_EQ(decodedRecords[0], expected);

    ASSERT_EQ(queries.size(), 1u);
    // Values after form decoding, compared in order: the ampersand in the user name must not have
    // split its field, and the fixed clock's seconds appear multiplied by 1000.
    const std::vector<std::pair<std::string, std::string>> expectedQuery = {
        {"clientToken", "tok en/1"}, {"timeStamp", "1700000000000"}, {"c", "945"},  {"cs", "1"},
        {"qlx", "QLX-Windows-64"},   {"u", "Ann Lee&x"},             {"cid", "7"}, {"devbuild", "0"}};
    EXPECT_EQ(queries[0], expectedQuery);
}

TEST(ErrorReporterSend, BodyUsesTheFormSafeAlphabet)
{
    FakeSource source;
    source.baseUrl = "https://reports.example";
    // Bytes whose standard base64 holds "+" and "/".
    source.extra = {0xFB, 0xEF, 0xBE, 0xFF, 0xFF, 0xFF};
    // The record has six bytes ahead of the extra data (message and terminator, stack count,
    // length), so the extra data starts on a three-byte group. Standard base64 would give four
    // plus signs and then four slashes for it.
    RecordingPoster poster;
    ErrorReporter reporter(&source, &poster, kLayout, FixedClock());
    // Stops the test here on failure, since the poster would have no first call to read.
    ASSERT_EQ(reporter.Send("m", nullptr, 0), ErrorReporter::SendResult::Sent);
    const std::string& body = poster.calls.at(0).body;
    ASSERT_TRUE(body.starts_with("data="));
    // The search starts after the five characters of the field name and its equals sign. In a form
    // body a raw plus would decode to a space, and an ampersand would end the field.
    EXPECT_EQ(body.find_first_of("+/&", 5), std::string::npos) << body;
    // Shows that the replacement characters really occur, so the check above did not pass merely
    // because the data needed none.
    EXPECT_NE(body.find_first_of("*-", 5), std::string::npos) << body;
}

}  // namespace
}  // namespace kor
