/*
 * Checks that a page request reports a redirect as its result instead of following it. Two local
 * servers run, one redirecting to the other, and their request counts show which of them was
 * asked.
 */
#include "core/http/HttpRequest.h"
#include "core/testing/WaitFor.h"
#include "sk2client/services/ClientServices.h"
#include "sk2client/services/EngineServices.h"
#include "test-world/ConfigPageServer.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

// The configuration-page request of the system's services against the test world's page server.
namespace kor {
namespace {

std::string PageAddress(const testworld::ConfigPageServer& server)
{
    return "http://127.0.0.1:" + std::to_string(server.GetPort()) + "/l=0/jav_config.ws";
}

TEST(PageRequestTest, ARedirectIsTheAnswerAndItsTargetIsNeverAsked)
{
    // Declared first, so it outlives the servers and the request, which are destroyed before it.
    net::HttpLibraryScope http;
    testworld::ConfigPageServer target("server_version=945\n");
    testworld::ConfigPageServer redirecting("server_version=945\n");
    ASSERT_TRUE(target.IsListening());
    ASSERT_TRUE(redirecting.IsListening());
    redirecting.SetRedirectTarget(PageAddress(target));
    redirecting.SetMode(testworld::ConfigPageServer::Mode::Redirect);

    const std::unique_ptr<PageRequest> request = DefaultClientServices().engine->CreatePageRequest();
    request->StartGet(PageAddress(redirecting) + "?binaryType=2", 5, 1 << 20);
    ASSERT_TRUE(core::testing::WaitFor([&] { return request->GetState() != PageRequest::kRunning; }));
    // The wait ends on any state other than running, so success is checked separately. A redirect
    // counts as done, with its own status 302.
    EXPECT_EQ(request->GetState(), PageRequest::kDone);
    EXPECT_EQ(request->GetStatus(), 302);
    EXPECT_EQ(redirecting.GetRequestCount(), 1u);
    EXPECT_EQ(target.GetRequestCount(), 0u);
}

}  // namespace
}  // namespace kor
