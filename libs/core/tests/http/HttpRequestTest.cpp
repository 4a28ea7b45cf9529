/*
 * Runs HttpRequest against a scripted loopback server and compares what the caller sees with what
 * the server recorded. Each test gives the server a handler that picks its answer, often by
 * request target, then starts a request and checks its state, status, body and error texts.
 * Perform is checked as soon as it returns, whereas StartGet and StartPost run on the default pool
 * and are polled with WaitFinished. The server is declared before the requests in each test, so it
 * outlives them. The last test needs no server and feeds the JSON body parser directly.
 */
#include "core/http/HttpRequest.h"

#include "core/http/HttpRequestList.h"
#include "core/http/JsonBody.h"
#include "core/tests/http/FakeHttpServer.h"
#include "core/threadpool/ThreadPool.h"

#include <json/json.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace kor::test {
namespace {

using net::HttpRequest;
using Script = FakeHttpServer::Script;
using Step = FakeHttpServer::Step;
using Clock = std::chrono::steady_clock;

// Built from the whole range, so zero bytes survive and padded bodies can be compared with their
// padding.
std::string Text(const std::vector<std::uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

// Polls the state the way the callers do, with a deadline.
bool WaitFinished(const HttpRequest& request, std::chrono::seconds limit = std::chrono::seconds(15))
{
    // False means the request is still running, so the tests assert on the result before they look
    // at anything else.
    const auto deadline = Clock::now() + limit;
    while (request.GetState() == HttpRequest::kRunning) {
        if (Clock::now() > deadline)
            return false;
        // Hands the core to the pool thread between polls, since this loop never sleeps.
        std::this_thread::yield();
    }
    return true;
}

// gtest runs TearDown before it destroys the fixture, so the pool and its transfers are gone by
// the time m_library ends. Destroying the pool in a member's destructor instead would make that
// order depend on the declarations.
class HttpRequestTest : public ::testing::Test {
protected:
    // Started requests run on the default pool; it goes before the process ends, as at shutdown.
    void TearDown() override { ThreadPool::DestroyDefault(); }

    net::HttpLibraryScope m_library;
};

// Padding takes effect only when three things meet: a successful answer, a content type and a
// non-zero pad. Each row below drops at most one of the last two; the 404 in the next test covers
// the first.
TEST_F(HttpRequestTest, SuccessfulBodyIsPaddedOnlyWhenItHasAContentType)
{
    FakeHttpServer server([](const FakeHttpServer::Request& request) {
        if (request.target == "/typed")
            return FakeHttpServer::Answer(FakeHttpServer::Response(200, "OK", {"Content-Type: text/plain"}, "hello"));
        return FakeHttpServer::Answer(FakeHttpServer::Response(200, "OK", {}, "hello"));
    });
    struct Case {
        const char* path;
        std::uint64_t pad;
        std::string body;
        std::string contentType;
    };
    // The explicit length of 7 is the 5 bytes of "hello" plus a pad of 2. Without it the string
    // would end at the first zero and the row would expect no padding.
    const Case cases[] = {
        {"/typed", 2, std::string("hello\0\0", 7), "text/plain"},
        {"/typed", 0, "hello", "text/plain"},
        {"/untyped", 2, "hello", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.path) + " pad " + std::to_string(c.pad));
        HttpRequest request(c.pad);
        request.SetUrl(server.Url(c.path));
        request.Perform();
        EXPECT_EQ(request.GetState(), HttpRequest::kDone);
        EXPECT_EQ(request.GetStatus(), 200);
        EXPECT_EQ(Text(request.GetBody()), c.body);
        EXPECT_EQ(request.GetContentType(), c.contentType);
        EXPECT_TRUE(request.GetErrorText().empty());
        // The status line is kept with the headers, in its raw form including the line ending.
        EXPECT_NE(Text(request.GetResponseHeaders()).find("HTTP/1.1 200 OK\r\n"), std::string::npos);
    }
}

// An unfollowed redirect counts as done, while a 404 counts as failed although its transfer
// succeeded. The last two requests fail without the server being involved.
TEST_F(HttpRequestTest, StatusClassesDecideTheOutcome)
{
    FakeHttpServer server([](const FakeHttpServer::Request& request) {
        if (request.target == "/moved")
            return FakeHttpServer::Answer(FakeHttpServer::Response(302, "Found", {"Location: /elsewhere"}, ""));
        return FakeHttpServer::Answer(
            FakeHttpServer::Response(404, "Not Found", {"Content-Type: text/plain"}, "no such page"));
    });

    HttpRequest moved;
    moved.SetFollowRedirects(false);
    moved.SetUrl(server.Url("/moved"));
    moved.Perform();
    EXPECT_EQ(moved.GetState(), HttpRequest::kDone);
    EXPECT_EQ(moved.GetStatus(), 302);
    // The server sent a relative location; the request reports it resolved against its own
    // address.
    EXPECT_EQ(moved.GetRedirectLocation(), server.Url("/elsewhere"));
    EXPECT_EQ(server.Requests().size(), 1u) << "not followed";

    // The pad is 4 and the answer has a content type, so only the error status can explain why the
    // body comes back unpadded.
    HttpRequest missing(4);
    missing.SetUrl(server.Url("/missing"));
    missing.Perform();
    EXPECT_EQ(missing.GetState(), HttpRequest::kFailed);
    EXPECT_EQ(missing.GetStatus(), 404);
    // Zero because the transfer itself went well: here only the status makes the request fail, and
    // there is no error text either.
    EXPECT_EQ(missing.GetResultCode(), 0);
    EXPECT_TRUE(missing.GetErrorText().empty());
    EXPECT_EQ(Text(missing.GetBody()), "no such page") << "kept, and not padded";

    HttpRequest nowhere;
    nowhere.Perform();
    EXPECT_EQ(nowhere.GetState(), HttpRequest::kFailed);
    // One request for /moved and one for /missing; the one without an address never reached the
    // server.
    EXPECT_EQ(server.Requests().size(), 2u);

    // Only http and https are fetched.
    HttpRequest file;
    file.SetUrl("file:///etc/passwd");
    file.Perform();
    EXPECT_EQ(file.GetState(), HttpRequest::kFailed);
    EXPECT_TRUE(file.GetBody().empty());
}

// A server that sends part of a body and then nothing: the stall time-out aborts the transfer on
// the monotonic clock; it is not a library time-out.
TEST_F(HttpRequestTest, StalledTransferIsAborted)
{
    // The head announces 1000 bytes but only the 7 of "partial" follow, so the client can neither
    // finish nor see the connection close.
    FakeHttpServer server([](const FakeHttpServer::Request&) {
        return Script{{Step::Send, "HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\npartial"}, {Step::Stall, ""}};
    });
    HttpRequest request;
    request.SetUrl(server.Url("/slow"));
    request.SetStallTimeout(1);
    // Far above the stall limit of 1 second and below the server's own 30-second stall, so an end
    // within 10 seconds must come from the stall limit.
    request.SetTotalTimeout(20);
    const auto start = Clock::now();
    request.Perform();
    const auto elapsed = Clock::now() - start;
    EXPECT_EQ(request.GetState(), HttpRequest::kFailed);
    EXPECT_EQ(request.GetErrorText(), "Error");
    EXPECT_FALSE(request.HasTimedOut());
    // The lower bound shows that the full second of silence was granted before the abort.
    EXPECT_GE(elapsed, std::chrono::milliseconds(1000));
    EXPECT_LT(elapsed, std::chrono::seconds(10));
    // Only the body bytes count, not the head that came with them.
    EXPECT_EQ(request.GetReceivedCount(), 7u);
    EXPECT_TRUE(server.WaitForClientGone(1));
}

TEST_F(HttpRequestTest, TotalTimeOutSetsTheTimedOutFlag)
{
    // Reads the request and then sends not even a status line, so the request gets no answer at
    // all.
    FakeHttpServer server([](const FakeHttpServer::Request&) { return Script{{Step::Stall, ""}}; });
    HttpRequest request;
    request.SetUrl(server.Url("/silent"));
    request.SetTotalTimeout(1);
    const auto start = Clock::now();
    request.Perform();
    // The server would hold the connection for 30 seconds, so an end before 10 must be the
    // client's doing.
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(10));
    EXPECT_EQ(request.GetState(), HttpRequest::kFailed);
    // This flag tells the total limit from the stall limit: both give the failed state and the
    // text "Error".
    EXPECT_TRUE(request.HasTimedOut());
    EXPECT_EQ(request.GetResultCode(), 28);
    EXPECT_EQ(request.GetErrorText(), "Error");
}

// Destroying a request whose transfer runs on the pool aborts it and returns only when the pool
// thread is done with it: by then the connection is closed.
TEST_F(HttpRequestTest, DestroyingARunningRequestWaitsForTheAbort)
{
    FakeHttpServer server([](const FakeHttpServer::Request&) { return Script{{Step::Stall, ""}}; });
    auto request = std::make_unique<HttpRequest>();
    // Long enough that the total limit cannot be what ends the transfer within the 5 seconds
    // allowed below.
    request->SetTotalTimeout(30);
    request->StartGet(server.Url("/hang").c_str());
    EXPECT_EQ(request->GetState(), HttpRequest::kRunning);
    // Without this wait the request might be destroyed before its transfer had reached the server,
    // and no stall would be there to end.
    ASSERT_TRUE(server.WaitForRequests(1));
    const auto start = Clock::now();
    request.reset();
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(5));
    EXPECT_TRUE(server.WaitForClientGone(1));
}

// The body limit holds for announced lengths (refused before the body is read) and for bodies
// without a length that arrive in many pieces; the failure says why in GetTransportError.
TEST_F(HttpRequestTest, BodyLimitEndsTheTransfer)
{
    // The streamed body is 256 pieces of 4096 bytes, 1048576 in all, which is 16 times the limit
    // of 65536.
    constexpr std::size_t kPiece = 4096;
    FakeHttpServer server([](const FakeHttpServer::Request& request) {
        // Ends after the last header line; the blank line that closes the head is added where the
        // script is built.
        const std::string head = "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nConnection: close\r\n";
        if (request.target == "/exact")
            return FakeHttpServer::Answer(FakeHttpServer::Response(200, "OK", {}, std::string(64 * 1024, 'a')));
        if (request.target == "/announced")
            return FakeHttpServer::Answer(FakeHttpServer::Response(200, "OK", {}, std::string(64 * 1024 + 1, 'a')));
        // No length: the body ends when the server closes, 256 pieces later.
        Script script{{Step::Send, head + "\r\n"}};
        for (int i = 0; i < 256; ++i)
            script.push_back({Step::Send, std::string(kPiece, 'b')});
        return script;
    });
    struct Case {
        const char* path;
        std::uint64_t limit;
        bool done;
        std::size_t bodyAtMost;
    };
    // A body of exactly 65536 bytes passes and one of 65537 is refused with nothing kept. The
    // streamed body may leave up to the limit behind, and a limit of 0 means no limit, so all 256
    // pieces arrive.
    const Case cases[] = {
        {"/exact", 64 * 1024, true, 64 * 1024},
        {"/announced", 64 * 1024, false, 0},
        {"/streamed", 64 * 1024, false, 64 * 1024},
        {"/streamed", 0, true, 256 * kPiece},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.path) + " limit " + std::to_string(c.limit));
        HttpRequest request;
        request.SetUrl(server.Url(c.path));
        request.SetMaxBodyBytes(c.limit);
        request.Perform();
        // A refused stream is checked only against an upper bound, as the amount kept when the
        // transfer stops is not fixed. Finished requests must match it exactly.
        EXPECT_LE(request.GetBody().size(), c.bodyAtMost);
        if (c.done) {
            EXPECT_EQ(request.GetState(), HttpRequest::kDone);
            EXPECT_EQ(request.GetBody().size(), c.bodyAtMost);
            EXPECT_TRUE(request.GetTransportError().empty());
        } else {
            EXPECT_EQ(request.GetState(), HttpRequest::kFailed);
            EXPECT_EQ(request.GetErrorText(), "Error");
            // Both failing rows use a limit of 64 * 1024, so one text with 65536 fits both.
            EXPECT_EQ(request.GetTransportError(), "response body larger than 65536 bytes");
        }
    }
}

// A failure without an HTTP status carries the library's own words; an error status carries none.
TEST_F(HttpRequestTest, TransportErrorTextNamesTheFailure)
{
    FakeHttpServer server([](const FakeHttpServer::Request& request) {
        if (request.target == "/missing")
            return FakeHttpServer::Answer(FakeHttpServer::Response(404, "Not Found", {}, "no"));
        return Script{};  // closed without an answer
    });
    HttpRequest closed;
    closed.SetUrl(server.Url("/closed"));
    closed.Perform();
    EXPECT_EQ(closed.GetState(), HttpRequest::kFailed);
    // Zero stands for no status at all, since the server closed before it sent a status line.
    EXPECT_EQ(closed.GetStatus(), 0);
    EXPECT_EQ(closed.GetTransportError(), "Empty reply from server");

    HttpRequest missing;
    missing.SetUrl(server.Url("/missing"));
    missing.Perform();
    EXPECT_EQ(missing.GetStatus(), 404);
    EXPECT_TRUE(missing.GetTransportError().empty());

    // No address is set, so there is no transfer to report on, yet the failure must still explain
    // itself.
    HttpRequest nowhere;
    nowhere.Perform();
    EXPECT_EQ(nowhere.GetTransportError(), "no address");
}

// The method must follow from the call and not from the body being non-empty. The GET that comes
// after shows that the server tells the two apart.
TEST_F(HttpRequestTest, AnEmptyPostIsStillAPost)
{
    FakeHttpServer server([](const FakeHttpServer::Request&) {
        return FakeHttpServer::Answer(FakeHttpServer::Response(200, "OK", {"Content-Type: application/json"}, "{}"));
    });
    HttpRequest request;
    request.StartPost(server.Url("/play").c_str(), "");
    // Waiting here also fixes the order of the server's record: the POST is at index 0 and the GET
    // at index 1.
    ASSERT_TRUE(WaitFinished(request));
    HttpRequest get;
    get.StartGet(server.Url("/page").c_str());
    ASSERT_TRUE(WaitFinished(get));
    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].body, "");
    EXPECT_EQ(requests[1].method, "GET");
}

TEST_F(HttpRequestTest, PostBodyAndHeaderLinesArriveIntact)
{
    FakeHttpServer server([](const FakeHttpServer::Request&) {
        return FakeHttpServer::Answer(FakeHttpServer::Response(200, "OK", {"Content-Type: application/json"}, "{}"));
    });
    HttpRequest request;
    request.SetUserAgent("SkarnveilClient/945");
    // Added in an order that is not alphabetical, so the comparison below fails if the lines are
    // sorted on the way.
    EXPECT_TRUE(request.AddHeader("X-Third", "3"));
    EXPECT_TRUE(request.AddHeader("X-First", "1"));
    EXPECT_TRUE(request.AddHeader("X-Second", "two words; and more"));
    // A line break in a value would end the header line and turn the rest into a header of its
    // own. Such a header is refused whole, not shortened, and the same holds for a break in the
    // name.
    EXPECT_FALSE(request.AddHeader("X-Evil", "1\r\nX-Injected: yes"));
    EXPECT_FALSE(request.AddHeader("X-Bad\n", "1"));
    // Holds a percent sequence and two bytes of 0xE9 that are not valid UTF-8. They must arrive
    // byte for byte, neither decoded nor converted.
    const std::string body = "name=a%20b&value=1&text=\xE9t\xE9";
    request.StartPost(server.Url("/submit").c_str(), body.c_str());
    ASSERT_TRUE(WaitFinished(request));
    EXPECT_EQ(request.GetState(), HttpRequest::kDone);

    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 1u);
    const FakeHttpServer::Request& got = requests[0];
    EXPECT_EQ(got.method, "POST");
    EXPECT_EQ(got.target, "/submit");
    EXPECT_EQ(got.body, body);
    ASSERT_NE(got.Header("User-Agent"), nullptr);
    EXPECT_EQ(*got.Header("User-Agent"), "SkarnveilClient/945");
    EXPECT_EQ(got.Header("X-Injected"), nullptr);
    EXPECT_EQ(got.Header("X-Evil"), nullptr);
    std::vector<std::string> ours;
    // Keeps only the test's own headers, since the HTTP library adds others. The rfind call with
    // position 0 is a test for the prefix.
    for (const auto& [name, value] : got.headers)
        if (name.rfind("X-", 0) == 0)
            ours.push_back(name + "=" + value);
    EXPECT_EQ(ours, (std::vector<std::string>{"X-Third=3", "X-First=1", "X-Second=two words; and more"}));

    // Started again: results are overwritten, the body is appended to unless emptied.
    request.Body().clear();
    request.StartGet(server.Url("/again").c_str());
    ASSERT_TRUE(WaitFinished(request));
    EXPECT_EQ(request.GetState(), HttpRequest::kDone);
    // Without the clear above, the second answer would follow the first and the body would read
    // "{}{}".
    EXPECT_EQ(Text(request.GetBody()), "{}");
    ASSERT_TRUE(server.WaitForRequests(2));
    EXPECT_EQ(server.Requests()[1].method, "GET");
    // The POST body of the first run must not be sent again when the same object is started as a
    // GET.
    EXPECT_TRUE(server.Requests()[1].body.empty());
}

// The blocks share one server and its growing record, so each one that counts requests notes the
// size beforehand and checks relative to it.
TEST_F(HttpRequestTest, RedirectsAreFollowedOnlyWhereAllowed)
{
    // The handler captures this by reference because the port is known only once the server
    // exists. It is assigned before the first request, so the connection threads only read it.
    std::string otherHost;  // the same server reached under another host name
    FakeHttpServer server([&](const FakeHttpServer::Request& request) {
        const std::string& t = request.target;
        if (t == "/start")
            return FakeHttpServer::Answer(
                FakeHttpServer::Response(302, "Found", {"Location: /final"}, "redirect body"));
        if (t == "/to-other-host")
            return FakeHttpServer::Answer(FakeHttpServer::Response(302, "Found", {"Location: " + otherHost}, ""));
        if (t == "/outside")
            return FakeHttpServer::Answer(
                FakeHttpServer::Response(302, "Found", {"Location: http://192.0.2.1/x"}, ""));
        if (t == "/loop")
            return FakeHttpServer::Answer(FakeHttpServer::Response(302, "Found", {"Location: /loop"}, ""));
        if (t == "/see-other")
            return FakeHttpServer::Answer(FakeHttpServer::Response(303, "See Other", {"Location: /final"}, ""));
        if (t == "/temporary")
            return FakeHttpServer::Answer(
                FakeHttpServer::Response(307, "Temporary Redirect", {"Location: /final"}, ""));
        return FakeHttpServer::Answer(FakeHttpServer::Response(200, "OK", {"Content-Type: text/plain"}, "final"));
    });
    otherHost = "http://localhost:" + std::to_string(server.Port()) + "/final";

    {
        HttpRequest request;
        request.SetUrl(server.Url("/start"));
        request.Perform();
        EXPECT_EQ(request.GetState(), HttpRequest::kDone);
        EXPECT_EQ(request.GetStatus(), 200);
        EXPECT_EQ(Text(request.GetBody()), "final") << "only the final answer's body";
        // Unlike the body, the headers keep every answer of the chain, so both status lines are
        // found.
        const std::string headers = Text(request.GetResponseHeaders());
        EXPECT_NE(headers.find("302 Found"), std::string::npos);
        EXPECT_NE(headers.find("200 OK"), std::string::npos);
    }
    {
        // Credentials stay with the host they were meant for.
        HttpRequest request;
        request.AddHeader("Authorization", "Bearer secret");
        request.AddHeader("X-Trace", "7");
        request.SetUrl(server.Url("/to-other-host"));
        const std::size_t before = server.Requests().size();
        request.Perform();
        EXPECT_EQ(request.GetState(), HttpRequest::kDone);
        const auto requests = server.Requests();
        // One request for the redirect and one for its target.
        ASSERT_EQ(requests.size(), before + 2);
        EXPECT_NE(requests[before].Header("Authorization"), nullptr);
        EXPECT_EQ(requests[before + 1].Header("Authorization"), nullptr);
        // The ordinary header still travels to the other host, so it is the credentials alone that
        // are held back.
        ASSERT_NE(requests[before + 1].Header("X-Trace"), nullptr);
    }
    {
        // Plain http away from this machine is refused before anything is sent there.
        HttpRequest request;
        request.SetUrl(server.Url("/outside"));
        const auto start = Clock::now();
        request.Perform();
        // The target lies in a range reserved for documentation, where a connection attempt would
        // normally hang. Ending within 2 seconds shows that none was waited for.
        EXPECT_LT(Clock::now() - start, std::chrono::seconds(2));
        EXPECT_EQ(request.GetState(), HttpRequest::kFailed);
        EXPECT_EQ(request.GetErrorText(), "Error");
        // Non-zero, unlike after a 404: here following the redirect failed, not the status of a
        // final answer.
        EXPECT_NE(request.GetResultCode(), 0);
    }
    {
        HttpRequest request;
        request.SetUrl(server.Url("/loop"));
        const std::size_t before = server.Requests().size();
        request.Perform();
        EXPECT_EQ(request.GetState(), HttpRequest::kFailed);
        // The first request plus kMaxRedirects followed ones. The last of them is answered with
        // yet another redirect, which is not followed.
        EXPECT_EQ(server.Requests().size(), before + 1 + HttpRequest::kMaxRedirects);
    }
    {
        // 303 turns a POST into a GET without body; 307 repeats the POST.
        struct Case {
            const char* path;
            const char* method;
            const char* body;
        };
        for (const Case& c : {Case{"/see-other", "GET", ""}, Case{"/temporary", "POST", "a=1"}}) {
            SCOPED_TRACE(c.path);
            HttpRequest request;
            request.SetUrl(server.Url(c.path));
            // A body set this way makes Perform send a POST, so both rows start with the same
            // method and differ only in the redirect status.
            request.SetPostBody("a=1");
            const std::size_t before = server.Requests().size();
            request.Perform();
            EXPECT_EQ(request.GetState(), HttpRequest::kDone);
            const auto requests = server.Requests();
            ASSERT_EQ(requests.size(), before + 2);
            EXPECT_EQ(requests[before + 1].method, c.method);
            EXPECT_EQ(requests[before + 1].body, c.body);
        }
    }
}

// Starts four requests at once, two of which never get an answer, then removes the finished ones
// and deletes the rest.
TEST_F(HttpRequestTest, ListsAndQueuesOfRequests)
{
    FakeHttpServer server([](const FakeHttpServer::Request& request) {
        if (request.target == "/hang")
            return Script{{Step::Stall, ""}};
        if (request.target == "/fail")
            return FakeHttpServer::Answer(FakeHttpServer::Response(500, "Internal Server Error", {}, ""));
        return FakeHttpServer::Answer(FakeHttpServer::Response(200, "OK", {}, "ok"));
    });
    const char* paths[] = {"/hang", "/ok", "/hang", "/fail"};
    std::vector<net::HttpRequestQueue::Entry> queue;
    for (int i = 0; i < 4; ++i) {
        net::HttpRequestQueue::Entry entry;
        // Stores the starting index, so the entries can still be identified after the removal has
        // shifted them.
        entry.kind = static_cast<std::uint8_t>(i);
        entry.text = paths[i];
        entry.request = HttpRequest::Create();
        entry.request->StartGet(server.Url(paths[i]).c_str());
        queue.push_back(std::move(entry));
    }
    // The two stalled transfers cannot be waited for, so only indices 1 and 3 are. Both have to
    // finish while the stalled ones are still running.
    ASSERT_TRUE(WaitFinished(*queue[1].request));
    ASSERT_TRUE(WaitFinished(*queue[3].request));
    // Makes sure both stalled requests have reached the server; otherwise deleting them might not
    // show up as two departed clients.
    ASSERT_TRUE(server.WaitForRequests(4));
    net::HttpRequestQueue::RemoveFinished(queue);
    // The request answered with 500 is removed as well: finished covers failed. Entries 0 and 2
    // stay, in their old order.
    ASSERT_EQ(queue.size(), 2u);
    EXPECT_EQ(queue[0].kind, 0);
    EXPECT_EQ(queue[1].kind, 2);

    // DeleteAll takes plain request pointers, so they are moved out of the queue entries, which
    // stay behind without their requests.
    std::vector<net::HttpRequestPtr> list;
    for (auto& entry : queue)
        list.push_back(std::move(entry.request));
    net::HttpRequestList::DeleteAll(list);  // aborts the two running transfers
    EXPECT_TRUE(list.empty());
    EXPECT_TRUE(server.WaitForClientGone(2));
}

// The single byte 0xE9 in the body must come out as the two UTF-8 bytes 0xC3 0xA9, as JSON values
// are held in UTF-8.
TEST(HttpJsonBodyTest, BodiesAreReadAsWindows1252)
{
    const std::string body = "{\"name\": \"Caf\xE9\", \"count\": 3, \"list\": [1, 2]}";
    Json::Value value;
    net::ParseJsonBody(value, body.size(), body.data());
    EXPECT_EQ(value["name"].asString(), "Caf\xC3\xA9");
    EXPECT_EQ(value["count"].asInt(), 3);
    EXPECT_EQ(value["list"].size(), 2u);

    // An object cut short, 5000 nested arrays and an empty text. The test asks only that the call
    // returns, not what is left in the value.
    for (const std::string& bad : {std::string("{\"open\": "), std::string(5000, '['), std::string()}) {
        Json::Value parsed;
        net::ParseJsonBody(parsed, bad.size(), bad.data());  // no crash, nothing reported
    }
}

}  // namespace
}  // namespace kor::test
