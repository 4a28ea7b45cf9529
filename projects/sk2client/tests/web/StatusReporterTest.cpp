/*
 * Drives a StatusReporter without network or real waiting: a test sets the fields of a scripted
 * client, moves its clock to the reporter's next report time, ticks, then reads the recorded call
 * and answers it. The reporter acts on an answer at the tick that follows, so every answer here is
 * paired with a tick. The shared fixture starts each reporter configured, enabled and started,
 * with a 20,000 ms interval and a 5,000 ms retry step. Later reports hold only differences from
 * what was delivered, so the order of deliveries and edits matters within a test. The last test
 * leaves the reporter out and checks the sources built on the program's own client.
 */
#include "sk2client/client/Client.h"
#include "sk2client/services/StatusReporterPart.h"
#include "sk2client/testing/ClientServiceFakes.h"
#include "sk2client/testing/FakeWebTransport.h"
#include "sk2client/testing/ShellFakes.h"
#include "sk2client/web/StatusReporter.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

// The status reporter against a recording transport and a scripted client: when it reports, what
// its documents carry, and how failures and main-state changes move it. The clock is handed in.
namespace kor::net {
namespace {

using auth::FakeWebTransport;

// Every answer is a plain field, so a test changes what the reporter sees by assigning to it
// between ticks. Nothing moves by itself: now stays at 1,000,000 until a test advances it.
struct ScriptedClient final : StatusSources {
    std::int32_t mainState = 30;
    bool localPlayer = true;
    StatusSnapshot snapshot;
    StatusEnvironment environment = StatusEnvironment::Live;
    std::string displayName = "Tester";
    // Deliberately wider than 32 bits: the value is 4,294,967,303, whose low 32 bits are 7. The
    // environment test relies on this, since it expects "7" as the username outside Live.
    std::int64_t userId = 0x1'0000'0007;
    std::int64_t now = 1'000'000;
    std::time_t unix = 1'800'000'000;  // 2027-01-15T08:00Z

    std::int32_t GetMainState() const override { return mainState; }
    bool HasLocalPlayer() const override { return localPlayer; }
    StatusSnapshot TakeSnapshot() override { return snapshot; }
    StatusEnvironment GetEnvironment() const override { return environment; }
    std::string GetDisplayName() const override { return displayName; }
    std::int64_t GetUserId() const override { return userId; }
    std::int64_t NowMs() const override { return now; }
    std::time_t UnixTime() const override { return unix; }
};

// The reporter is built from the transport and the client, so both are declared before it and are
// destroyed after it. The null third argument is the address filter; with none set, the configured
// address is called.
struct Reports {
    FakeWebTransport transport;
    ScriptedClient client;
    StatusReporter reporter{transport, client, nullptr};

    Reports()
    {
        client.snapshot.varp = {{1, Variant(std::int32_t{5})}, {2, Variant(std::string_view("x"))}};
        client.snapshot.level = {{0, 99}, {1, 42}};
        // Address, interval and retry step. The numbers expected in the tests, such as 2 * 20000
        // and 5000 * failure, come from this line.
        reporter.Configure("https://status.test/report", 20000, 5000);
        reporter.Enable();
        reporter.Start(true);
    }
    // Advances the clock to the next report time and ticks once.
    void TickAtNext()
    {
        // The maximum keeps the clock from running backwards when the next report time is already
        // past, as it can be for a reporter that is off.
        client.now = std::max(client.now, reporter.GetNextReportMs());
        reporter.Tick();
    }
    const std::string& Body() { return transport.Last().spec.body; }
    void Deliver(std::int32_t status = 200)
    {
        transport.Answer(status);
        // Ticks at the unchanged clock value, so the next report time set in response counts from
        // client.now as the test left it.
        reporter.Tick();
    }
};

TEST(StatusReporterTest, FirstReportIsCompleteThenOnlyChanges)
{
    Reports reports;
    // One millisecond short of the 1,000 ms that a fresh start waits, so this tick must not send
    // anything.
    reports.client.now += 999;
    reports.reporter.Tick();
    EXPECT_TRUE(reports.transport.calls.empty());  // the initial delay
    reports.TickAtNext();
    ASSERT_EQ(reports.transport.calls.size(), 1u);
    const auth::WebCallSpec& spec = reports.transport.Last().spec;
    EXPECT_EQ(spec.url, "https://status.test/report");
    EXPECT_TRUE(spec.isPost);
    EXPECT_EQ(spec.userAgent, "SKC/945-1");
    EXPECT_EQ(spec.totalTimeoutSeconds, 5);
    EXPECT_EQ(spec.headers, (std::vector<std::pair<std::string, std::string>>{{"Content-Type", "application/json"}}));
    EXPECT_EQ(reports.Body(), R"({"data":{"level":{"0":99,"1":42},"varp":{"1":5,"2":"x"}},)"
                              R"("timestamp":"2027-01-15T08:00+0000","username":"Tester"})");
    EXPECT_EQ(reports.reporter.GetStatus().progress, 100);
    reports.Deliver();
    EXPECT_EQ(reports.reporter.GetState(), StatusReporter::kWaiting);

    // The index is a position in the list, not a level id; here the second entry also happens to
    // have id 1. Level 0 and both varp values stay as delivered and so must be missing from the
    // second document, while the varbit group appears for the first time.
    reports.client.snapshot.level[1].second = 43;
    reports.client.snapshot.varbit = {{7, 1}};
    reports.TickAtNext();
    ASSERT_EQ(reports.transport.calls.size(), 2u);
    EXPECT_EQ(reports.Body(), R"({"data":{"level":{"1":43},"varbit":{"7":1}},)"
                              R"("timestamp":"2027-01-15T08:00+0000","username":"Tester"})");
}

TEST(StatusReporterTest, NothingChangedMakesNoRequestAndAnEqualExtraValueDoesNotForceOne)
{
    Reports reports;
    reports.reporter.SetExtraValue("mode", Variant(std::int32_t{1}));
    reports.TickAtNext();
    reports.Deliver();
    const std::int64_t before = reports.client.now;
    reports.TickAtNext();
    EXPECT_EQ(reports.transport.calls.size(), 1u);
    // The first report went out at "before" and set the next one to before + 20,000. The tick
    // there found nothing to send but still moved the time on by a full interval, giving before +
    // 40,000.
    EXPECT_EQ(reports.reporter.GetNextReportMs(), before + 2 * 20000);
    // The clock is 20,000 ms past the last answer, yet the age is 0: a tick that finds nothing
    // changed counts as a success too.
    EXPECT_EQ(reports.reporter.GetStatus().sinceSuccessMs, 0);

    reports.reporter.SetExtraValue("mode", Variant(std::int32_t{1}));
    reports.TickAtNext();
    EXPECT_EQ(reports.transport.calls.size(), 1u);

    // The same number in a different integer type does count as a change, so a request goes out.
    // Its data object is empty because no game value moved, and the number is written the same way
    // as before.
    reports.reporter.SetExtraValue("mode", Variant(std::int64_t{1}));
    reports.TickAtNext();
    ASSERT_EQ(reports.transport.calls.size(), 2u);
    EXPECT_EQ(reports.Body(), R"({"data":{},"mode":1,"timestamp":"2027-01-15T08:00+0000","username":"Tester"})");
}

TEST(StatusReporterTest, ANewUsernameMakesTheNextReportComplete)
{
    Reports reports;
    reports.TickAtNext();
    reports.Deliver();
    // The bytes c2 a0 are a UTF-8 no-break space. The document must carry ordinary spaces instead,
    // and the unchanged varp values must come again because the name differs from the delivered
    // one.
    reports.client.displayName = "Other\xc2\xa0Name\xc2\xa0X";
    reports.TickAtNext();
    ASSERT_EQ(reports.transport.calls.size(), 2u);
    EXPECT_NE(reports.Body().find(R"("varp":{"1":5,"2":"x"})"), std::string::npos);
    EXPECT_NE(reports.Body().find(R"("username":"Other Name X")"), std::string::npos);
}

TEST(StatusReporterTest, FailuresRetryLaterEachTimeAndKeepEveryChange)
{
    Reports reports;
    // Covers both kinds of failure: status 0, where there is no HTTP answer, and a 503. The wait
    // grows by one step each time, 5,000, 10,000 and then 15,000 ms, counted from the moment the
    // failure is seen, not from the send.
    for (std::int32_t failure = 1; failure <= 3; ++failure) {
        reports.TickAtNext();
        ASSERT_EQ(reports.transport.calls.size(), static_cast<std::size_t>(failure));
        reports.client.now += 10;
        reports.Deliver(failure == 2 ? 503 : 0);
        EXPECT_EQ(reports.reporter.GetState(), StatusReporter::kRetrying);
        EXPECT_EQ(reports.reporter.GetNextReportMs(), reports.client.now + 5000 * failure);
    }
    EXPECT_EQ(reports.reporter.GetNextReportMs() - reports.client.now, 15000);
    // Half of the 15,000 ms wait, hence a progress of 50. The age of the last success is -1
    // because no report has been delivered yet.
    reports.client.now += 7500;
    EXPECT_EQ(reports.reporter.GetStatus().progress, 50);
    EXPECT_EQ(reports.reporter.GetStatus().sinceSuccessMs, -1);
    reports.TickAtNext();
    ASSERT_EQ(reports.transport.calls.size(), 4u);
    EXPECT_NE(reports.Body().find(R"("level":{"0":99,"1":42})"), std::string::npos);  // still complete
}

TEST(StatusReporterTest, MainStateChangesKeepOrDisableTheReports)
{
    Reports reports;
    // Going from 30 to 35 and back leaves the reporter enabled and waiting, so the report that was
    // due still goes out.
    reports.reporter.OnMainStateChanged(30, 35);
    reports.reporter.OnMainStateChanged(35, 30);
    EXPECT_TRUE(reports.reporter.IsEnabled());
    EXPECT_EQ(reports.reporter.GetState(), StatusReporter::kWaiting);
    reports.TickAtNext();
    EXPECT_EQ(reports.transport.calls.size(), 1u);

    // Leaving for 10 switches the reporter off and drops the request that is still unanswered.
    reports.reporter.OnMainStateChanged(30, 10);
    EXPECT_FALSE(reports.reporter.IsEnabled());
    EXPECT_EQ(reports.reporter.GetState(), StatusReporter::kOff);
    EXPECT_TRUE(reports.transport.Last().dropped);
    // Starting alone does not lift the disabling. Once Enable is called, the next tick sends
    // without another Start, so the two switches are kept apart and both must be on.
    reports.reporter.Start(true);
    reports.TickAtNext();
    EXPECT_EQ(reports.transport.calls.size(), 1u);  // not enabled until message 9 again
    reports.reporter.Enable();
    reports.TickAtNext();
    EXPECT_EQ(reports.transport.calls.size(), 2u);
}

TEST(StatusReporterTest, StopAbortsTheRequestAndTurnsTheReporterOff)
{
    Reports reports;
    reports.TickAtNext();
    // The request is still unanswered here, so stopping has to drop it as well as end the
    // schedule. The tick afterwards shows that no new call is made while off.
    reports.reporter.Start(false);
    EXPECT_TRUE(reports.transport.Last().dropped);
    EXPECT_EQ(reports.reporter.GetState(), StatusReporter::kOff);
    reports.TickAtNext();
    EXPECT_EQ(reports.transport.calls.size(), 1u);
    reports.reporter.Start(true);
    EXPECT_EQ(reports.reporter.GetState(), StatusReporter::kWaiting);
}

TEST(StatusReporterTest, OnlyA2xxAnswerCountsAsDelivered)
{
    Reports reports;
    reports.TickAtNext();
    // A complete HTTP answer outside 200 to 299 is handled like a lost connection, while 204,
    // which has no body, is enough for success.
    reports.Deliver(404);
    EXPECT_EQ(reports.reporter.GetState(), StatusReporter::kRetrying);
    reports.TickAtNext();
    reports.Deliver(204);
    EXPECT_EQ(reports.reporter.GetState(), StatusReporter::kWaiting);
    EXPECT_EQ(reports.reporter.GetStatus().sinceSuccessMs, 0);
}

TEST(StatusReporterTest, AddressesOutsideTheAllowedOnesAreNeverCalled)
{
    FakeWebTransport transport;
    ScriptedClient client;
    StatusReporter reporter(transport, client, [](const std::string& url) { return url.starts_with("https://ok.test/"); });
    reporter.Configure("https://elsewhere.test/report", 0, 0);
    reporter.Enable();
    reporter.Start(true);
    client.now = reporter.GetNextReportMs();
    // Two ticks at the same clock value must count one failure only: a second one would lengthen
    // the wait from 1,000 to 2,000 ms.
    reporter.Tick();
    reporter.Tick();
    EXPECT_TRUE(transport.calls.empty());
    EXPECT_EQ(reporter.GetState(), StatusReporter::kRetrying);
    EXPECT_EQ(reporter.GetNextReportMs(), client.now + 1000);  // the retry delay clamped up to 1,000 ms
}

TEST(StatusReporterTest, ConfigureClampsAndStartWaitsAnIntervalAfterARecentReport)
{
    Reports reports;
    // The interval of 1,000,000 ms is cut to 600,000, which the start times below make visible.
    // Configuring again does not stop the running reporter.
    reports.reporter.Configure("https://status.test/report", 1'000'000, 1);
    reports.TickAtNext();
    reports.Deliver();
    reports.reporter.Start(false);
    // One millisecond less than the interval since the last success, so the restart waits a whole
    // interval from now. One more millisecond makes it exactly 600,000, and the restart then uses
    // only the short initial delay.
    reports.client.now += 599'999;
    reports.reporter.Start(true);
    EXPECT_EQ(reports.reporter.GetNextReportMs(), reports.client.now + 600'000);
    reports.reporter.Start(false);
    reports.client.now += 1;
    reports.reporter.Start(true);
    EXPECT_EQ(reports.reporter.GetNextReportMs(), reports.client.now + 1000);
    // Nothing in the snapshot changed since the delivered report, so without the reset the next
    // tick would have nothing to send. The reset makes the following report complete again.
    reports.reporter.Reset(1);
    reports.TickAtNext();
    EXPECT_NE(reports.Body().find(R"("level":{"0":99,"1":42})"), std::string::npos);
}

TEST(StatusReporterTest, UsernameAndProfileFollowTheEnvironment)
{
    struct Case {
        StatusEnvironment environment;
        bool localPlayer;
        const char* username;
        const char* profile;
    };
    const Case cases[] = {
        {StatusEnvironment::Live, true, "Tester", "p"},
        {StatusEnvironment::Qa, true, "7", "p_QA"},
        {StatusEnvironment::Rc, true, "7", "p_RC"},
        {StatusEnvironment::Local, true, "7", "p_LOCAL"},
    };
    for (const Case& c : cases) {
        Reports reports;
        reports.client.environment = c.environment;
        reports.client.localPlayer = c.localPlayer;
        reports.reporter.SetProfileValue("profile", "p");
        // The number must leave the stored text in place, so the profile still reads "p" plus the
        // suffix of the environment.
        reports.reporter.SetExtraValue("profile", Variant(std::int32_t{3}));  // profile takes only text
        reports.reporter.SetProfileValue("other", "p");
        // An extra value under this key must not replace the username that the reporter works out
        // itself.
        reports.reporter.SetExtraValue("username", Variant(std::string_view("forged")));
        reports.TickAtNext();
        ASSERT_EQ(reports.transport.calls.size(), 1u);
        EXPECT_NE(reports.Body().find(std::string(R"("username":")") + c.username + "\""), std::string::npos)
            << reports.Body();
        // The closing quote is part of the searched text, so "p" cannot match "p_QA" by accident.
        EXPECT_NE(reports.Body().find(std::string(R"("profile":")") + c.profile + "\""), std::string::npos);
        EXPECT_NE(reports.Body().find(R"("other":"p")"), std::string::npos);
        // Removing works on a value stored through SetProfileValue, so both setters fill the same
        // set of extra values. The second removal finds nothing and says so.
        EXPECT_TRUE(reports.reporter.RemoveExtraValue("other"));
        EXPECT_FALSE(reports.reporter.RemoveExtraValue("other"));
    }
}

}  // namespace
}  // namespace kor::net

namespace kor {
namespace {

// The program's sources: the local player counts only with its entity, and the name falls back
// from the account's display name to the entity's.
TEST(StatusReporterClientSourcesTest, TheLocalPlayerNeedsItsEntityAndItsNameFallsBackToTheEntitys)
{
    testing::FakeClientServices fakes;
    testing::ServiceEventLog log;
    testing::FakeShellHost host{log};
    Client client{fakes.Services()};
    const std::unique_ptr<net::StatusSources> sources = MakeClientStatusSources(client, host);
    EXPECT_FALSE(sources->HasLocalPlayer());
    EXPECT_EQ(sources->GetDisplayName(), "");
    // The record has an empty name and refers to player entity 4, which does not exist yet, so
    // there is still no local player.
    fakes.login.localPlayer = LocalPlayerRecord{"", 4};
    EXPECT_FALSE(sources->HasLocalPlayer());
    fakes.entities.players[4].view.name = "Entity Name";
    EXPECT_TRUE(sources->HasLocalPlayer());
    EXPECT_EQ(sources->GetDisplayName(), "Entity Name");
    fakes.login.localPlayer = LocalPlayerRecord{"Shown\xc2\xa0Name", 4};
    // The no-break space passes through unchanged here; turning it into a plain space is left to
    // the reporter.
    EXPECT_EQ(sources->GetDisplayName(), "Shown\xc2\xa0Name");
}

}  // namespace
}  // namespace kor
