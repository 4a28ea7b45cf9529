/*
 * Runs asynchronous HTTP GETs against a fake server and checks a delivered body, a 500 answer and
 * a transfer dropped midway. A test stages the server's response, starts the transfer and polls
 * its state until it leaves Running, then reads status, content type and body.
 */
#include "content/kx5/Kx5HttpRequestClient.h"
#include "content/testing/FakeContentServer.h"
#include "core/http/HttpRequest.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

using kor::Kx5HttpTransfer;
using kor::content::testing::Bytes;
using kor::content::testing::FakeContentServer;

// Polls the transfer the way the worker does, with a deadline instead of a tick.
Kx5HttpTransfer::State WaitFinished(const Kx5HttpTransfer& transfer)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // On timeout the loop ends and the caller gets Running, so a stuck transfer fails the
    // comparison instead of hanging the run.
    while (transfer.GetState() == Kx5HttpTransfer::State::Running && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    return transfer.GetState();
}

class HttpRequestClientTest : public ::testing::Test {
protected:
    std::string Url(std::uint32_t group) const
    {
        return server.GetHttpBase() + "/ms?m=0&a=0&k=945&g=" + std::to_string(group) + "&c=0&v=0";
    }

    // Members are destroyed in reverse order: the client goes first, while the server and the
    // library scope still exist.
    kor::net::HttpLibraryScope scope;
    FakeContentServer server;
    kor::Kx5HttpRequestClient client;
};

TEST_F(HttpRequestClientTest, BodyArrivesWithItsReservedZeroBytes)
{
    const Bytes container{0, 0, 0, 0, 3, 'a', 'b', 'c'};
    server.SetResponse(0, 7, container);
    auto transfer = client.StartGet(Url(7), 2);
    ASSERT_EQ(WaitFinished(*transfer), Kx5HttpTransfer::State::Done);
    EXPECT_EQ(transfer->GetStatusCode(), 200);
    EXPECT_EQ(transfer->GetContentType(), "application/octet-stream");
    Bytes expected = container;
    // StartGet was asked for 2 reserved bytes, so the 8-byte container comes back as 10 bytes.
    expected.insert(expected.end(), {0, 0});
    EXPECT_EQ(Bytes(transfer->GetBody().begin(), transfer->GetBody().end()), expected);
}

TEST_F(HttpRequestClientTest, ServerErrorFailsWithItsStatus)
{
    server.SetResponse(0, 7, Bytes{0, 0, 0, 0, 1, 'x'});
    server.FailHttp(500, 1);
    auto transfer = client.StartGet(Url(7), 2);
    EXPECT_EQ(WaitFinished(*transfer), Kx5HttpTransfer::State::Failed);
    EXPECT_EQ(transfer->GetStatusCode(), 500);
}

TEST_F(HttpRequestClientTest, AbandonedTransferIsSafe)
{
    server.SetResponse(0, 7, Bytes{0, 0, 0, 0, 1, 'x'});
    // Set before the start, so that no answer can finish the transfer ahead of the reset.
    server.WithholdAll(true);
    auto transfer = client.StartGet(Url(7), 2);
    transfer.reset();  // destroyed while running: aborts and waits for the pool thread
    server.WithholdAll(false);
}

}  // namespace
