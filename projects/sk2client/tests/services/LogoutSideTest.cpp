// The logout and server-switch messages through the program's side: the logout steps in order,
// what keeps the stored login, and the endpoints in the server directory.
#include "game/forgeline5/script/ClientScript.h"
#include "game/forgeline5/script/ScriptCache.h"
#include "game/forgeline5/script/ScriptRunner.h"
#include "sk2client/client/Client.h"
#include "sk2client/commands/opcodes/LoginSides.h"
#include "sk2client/login/ServerDirectory.h"
#include "sk2client/services/LogoutSide.h"
#include "sk2client/services/ShellSides.h"
#include "sk2client/testing/ClientServiceFakes.h"
#include "sk2client/testing/ShellFakes.h"

#include <gtest/gtest.h>

#include <memory>
#include <span>
#include <string>
#include <vector>

namespace kor {
namespace {

using Calls = std::vector<std::string>;

// The login commands' side, recording the steps the logouts take.
class StepLoginSide final : public opcode::LoginSide {
public:
    // The list belongs to the fixture and is shared with the other fakes, so steps taken by
    // different objects end up in one common order.
    explicit StepLoginSide(Calls& calls) : m_calls(calls) {}
    void LoginToLobby(const std::string&, const std::string&, const std::string&, bool) override {}
    void LoginToGameWithCredentials(const std::string&, const std::string&, const std::string&, bool) override {}
    void LoginToGame(const std::string&, bool) override {}
    void LoginToWorld(std::int32_t, const std::string&, bool) override {}
    void SwitchWorld(const std::string&, bool) override {}
    void ChangeWorld(std::int32_t, const std::string&, bool) override {}
    void Continue() override {}
    void Cancel() override {}
    // The labels L1 to L5 are the expected positions of the logout steps. Nothing sorts by them; a
    // step out of place shows when the whole list is compared.
    void StopLogin() override { m_calls.push_back("L1 stop login"); }
    opcode::LoginResults GetResults() const override { return {}; }
    std::array<std::int32_t, 3> TakeDroppedResult() override { return {-2, -1, -1}; }
    // Carries no number because the step is conditional: it comes first when the caller asks for
    // it and the launch mode allows it.
    void ForgetStoredLogin() override { m_calls.push_back("forget"); }
    std::string GetStoredDisplayName() const override { return {}; }
    bool HasWebToken() const override { return false; }
    std::int32_t GetLaunchMode() const override { return launchMode; }
    bool HasAlternativeSignOn() const override { return false; }
    bool HasLauncherSignOn() const override { return false; }
    opcode::StoreSignOnStep* GetStoreStep() override { return nullptr; }
    void CancelStoreRequest() override {}
    std::string GetStoreBaseAddress() const override { return {}; }
    void OpenStoreUrl(const std::string&) override {}
    void StopAllSound() override { m_calls.push_back("L2 sound"); }
    void CloseCardSession() override { m_calls.push_back("L4 cards"); }
    // The value is part of the label, so switching the menu on instead of off would fail the
    // comparison.
    void SetFullscreenMenu(bool on) override { m_calls.push_back(on ? "L5 menu on" : "L5 menu off"); }
    std::int32_t GetLogoutReason() const override { return 0; }
    std::int32_t GetPendingTransactions() const override { return 0; }
    void SetPendingTransactions(std::int32_t) override {}
    std::int32_t GetAffiliateId() const override { return 0; }
    void SendLobbyMessage(std::int32_t, std::span<const std::uint8_t>) override {}

    // With 0 a logout may forget the stored login; the first test sets 7 to see it kept.
    std::int32_t launchMode = 0;

private:
    Calls& m_calls;
};

// LogoutSide gets at the login steps and the script cache through this part. Both pointers are
// borrowed and start as null, and a test sets the ones it needs.
class StepScriptRunner final : public testing::RecordingPartOf<ScriptRunnerPart> {
public:
    using RecordingPartOf::RecordingPartOf;
    void Tick() override {}
    opcode::LoginSide* GetLoginSide() override { return side; }
    ScriptRunner* GetRunner() override { return runner; }
    opcode::LoginSide* side = nullptr;
    ScriptRunner* runner = nullptr;
};

class LogoutDirectoryPart final : public testing::RecordingPartOf<EndpointSetPart> {
public:
    using RecordingPartOf::RecordingPartOf;
    void StepTick(std::uint32_t) override {}
    void OnWorldListChunk(net::Buffer&, std::int32_t) override {}
    // Returns the part's own directory, so a test can read the result of a hop directly from the
    // part.
    game::ServerDirectory* GetDirectory() override { return &directory; }
    // World and lobby differ in kind and in the last flag. The lobby's flag is false, which lets
    // the endpoint test see that a change of address leaves it alone.
    game::ServerDirectory directory{{1, 0, "world1.skarnveil.net", 43594, 443, true},
                                    {1100, 1, "lobby1.skarnveil.net", 40001, 50001, false},
                                    {},
                                    {}};
};

// The content client's and the interface manager's reset steps, noted among the logout steps.
class StepContentClient final : public testing::RecordingPartOf<ContentClientPart> {
public:
    StepContentClient(testing::ServiceEventLog& log, std::string service, ClientPart part, Calls& calls)
        : RecordingPartOf(log, std::move(service), part), m_calls(calls)
    {
    }
    void Update() override {}
    std::int32_t GetFailureCount() const override { return 0; }
    std::int32_t GetLastReplyCode() const override { return 0; }
    void StopRetrying() override {}
    void SetMaintenanceAllowed(bool) override {}
    // No expected list contains this label. It is recorded so that a client reset which also reset
    // the session here would fail.
    void ResetSession(std::span<const std::uint8_t>) override { m_calls.push_back("session reset"); }
    // The numbers on these labels and on the interface manager's give their order within the
    // client reset, while the L labels in between belong to the logout that the reset runs.
    void DropStreamConnection() override { m_calls.push_back("1 stream dropped"); }
    void ReleaseWebFetcher() override { m_calls.push_back("4 web fetcher"); }
    void RequestReconnect() override { m_calls.push_back("9 reconnect"); }

private:
    Calls& m_calls;
};

class StepInterfaces final : public testing::RecordingPartOf<InterfaceManagerPart> {
public:
    StepInterfaces(testing::ServiceEventLog& log, std::string service, ClientPart part, Calls& calls)
        : RecordingPartOf(log, std::move(service), part), m_calls(calls)
    {
    }
    void Update(bool) override {}
    bool HasTopInterface() const override { return false; }
    void GetUnconsumedKeys(std::vector<UnconsumedKey>&) const override {}
    // Like the content client's session reset, this is noted only to show that a client reset does
    // not call it.
    void ResetSession() override { m_calls.push_back("interfaces session reset"); }
    void ReleaseHeldObjects() override { m_calls.push_back("5 held objects"); }
    void OnTwoFingerTouch(const hal::TouchPairRecord*) override {}
    std::int32_t GetCursor() const override { return -1; }
    void SetCursor(std::int32_t) override {}
    void SetCursorScale(std::int32_t) override {}
    bool IsGameViewDrawn() const override { return false; }

private:
    Calls& m_calls;
};

// Notes the main state changes among the steps.
class LogoutStateSteps final : public MainStateListener {
public:
    explicit LogoutStateSteps(Calls& calls) : m_calls(calls) {}
    void OnMainStateChange(std::int32_t, std::int32_t newState) override
    {
        // Only the new state is noted, so a logout from 30 reads "L3 state 10", whatever state it
        // started from.
        m_calls.push_back("L3 state " + std::to_string(newState));
    }

private:
    Calls& m_calls;
};

// Runs a LogoutSide against a fake host and collects the steps in one list. The list is declared
// before the fakes that keep a reference to it, the log before the host and the host before the
// side, because each is built from the earlier one.
class LogoutSideTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The runner part is the one part in place at the start. Tests add the others when they
        // need them, which also shows that the logout steps do without them.
        host.AddPart<StepScriptRunner>(ClientPart::ScriptRunner).side = &login;
        host.mainState = 30;
        // Joins after the starting state is set, so the set-up leaves no entry in the list.
        host.listeners.push_back(&states);
    }

    Calls calls;
    LogoutStateSteps states{calls};
    StepLoginSide login{calls};
    testing::ServiceEventLog log;
    testing::FakeShellHost host{log};
    LogoutSide side{host};
};

TEST_F(LogoutSideTest, LogoutsTakeTheStepsInOrderAndForgetOnlyWhereAllowed)
{
    side.LogOutToLoginScreen(true);
    EXPECT_EQ(calls, (Calls{"forget", "L1 stop login", "L2 sound", "L3 state 10", "L4 cards", "L5 menu off"}));
    calls.clear();
    // The main state is not put back to 30 between the calls, and "L3 state 10" is still expected:
    // a repeated logout goes through every step again.
    side.LogOutToLoginScreen(false);
    EXPECT_EQ(calls, (Calls{"L1 stop login", "L2 sound", "L3 state 10", "L4 cards", "L5 menu off"}));
    // Launched through the store's launcher route: the stored login stays.
    login.launchMode = 7;
    calls.clear();
    side.LogOutToLoginScreen(true);
    // Forgetting would be the first entry, so looking at the front is enough to show it was
    // skipped although the caller asked for it.
    EXPECT_EQ(calls.front(), "L1 stop login");
}

// The client reset drops the content stream, logs out, leaves main state 0, releases the content
// web fetcher and the interfaces' held objects, empties the compiled scripts and has the content
// transport connect again.
TEST_F(LogoutSideTest, TheClientResetLogsOutAndEmptiesTheScriptCache)
{
    testing::FakeClientServices fakes;
    Client client{fakes.Services()};
    game::ScriptCache cache{nullptr, nullptr, nullptr, nullptr};
    // The reset finds the cache through this runner, and the part above only points to it, so both
    // have to exist before ResetClient is called.
    ScriptRunner runner{client, &cache, nullptr};
    host.Part<StepScriptRunner>(ClientPart::ScriptRunner).runner = &runner;
    // One entry is needed for the size check below to mean something; an empty cache would pass
    // without being cleared.
    cache.Insert(MakeShared<game::ClientScript>(7), 7);
    // The first reset runs with neither a content client nor an interface manager. It must skip
    // their steps and still log out, go to state 0 and empty the scripts. "forget" is absent, so a
    // reset keeps the stored login.
    side.ResetClient();
    EXPECT_EQ(calls, (Calls{"L1 stop login", "L2 sound", "L3 state 10", "L4 cards", "L5 menu off", "L3 state 0"}));
    EXPECT_EQ(cache.GetSize(), 0u);

    // Placed in the map directly because these constructors also take the call list, while AddPart
    // is given just the part id here.
    host.parts[ClientPart::ContentClient] =
        std::make_unique<StepContentClient>(log, "ContentClient", ClientPart::ContentClient, calls);
    host.parts[ClientPart::InterfaceManager] =
        std::make_unique<StepInterfaces>(log, "InterfaceManager", ClientPart::InterfaceManager, calls);
    // Back to the starting state and an empty list, so the second reset is compared on its own.
    host.mainState = 30;
    calls.clear();
    side.ResetClient();
    // The stream is dropped before the logout begins and the reconnect comes last, after state 0
    // and both releases. Connecting earlier would put the new connection ahead of the clean-up.
    EXPECT_EQ(calls, (Calls{"1 stream dropped", "L1 stop login", "L2 sound", "L3 state 10", "L4 cards", "L5 menu off",
                            "L3 state 0", "4 web fetcher", "5 held objects", "9 reconnect"}));
}

TEST_F(LogoutSideTest, EndpointsStayInTheDirectoryAndItsAllowList)
{
    auto& part = host.AddPart<LogoutDirectoryPart>(ClientPart::EndpointSet);
    game::ServerDirectory& directory = part.directory;
    // The request brings a number, a host and two ports. The previous world is remembered before
    // it is overwritten, the second argument becomes the hop flag, and the main state moves to 37.
    side.HopWorld({2, "world2.skarnveil.net", 1, 2}, true);
    ASSERT_TRUE(directory.GetRememberedEndpoint());
    EXPECT_EQ(directory.GetRememberedEndpoint()->host, "world1.skarnveil.net");
    EXPECT_EQ(directory.GetWorldEndpoint().host, "world2.skarnveil.net");
    EXPECT_TRUE(directory.HasHopFlag());
    EXPECT_EQ(host.GetMainState(), 37);
    // A second hop remembers the world the first one set.
    side.HopWorld({3, "world3.skarnveil.net", 5, 6}, false);
    EXPECT_EQ(directory.GetRememberedEndpoint()->host, "world2.skarnveil.net");
    // One endpoint is remembered, not a chain: after the second hop world 1 is gone and world 2
    // has taken its place. The flag follows the latest hop and is cleared by false.
    EXPECT_EQ(directory.GetRememberedEndpoint()->number, 2);
    EXPECT_FALSE(directory.HasHopFlag());

    // The lobby endpoint changes in place: its kind and port flag stay.
    const game::ServiceEndpoint* lobby = &directory.GetLobbyEndpoint();
    side.SetLobbyEndpoint({1101, "lobby2.skarnveil.net", 40002, 50002});
    // Comparing addresses shows that the endpoint object itself was updated, so a pointer taken
    // before the change sees the new host, number and ports.
    EXPECT_EQ(&directory.GetLobbyEndpoint(), lobby);
    EXPECT_EQ(lobby->host, "lobby2.skarnveil.net");
    EXPECT_EQ(lobby->number, 1101);
    EXPECT_EQ(lobby->secondPort, 50002);
    EXPECT_FALSE(lobby->useSecondPort);

    // Hosts outside the allow-list change nothing.
    side.HopWorld({9, "elsewhere.example", 1, 2}, true);
    side.SetLobbyEndpoint({9, "elsewhere.example", 1, 2});
    // Both calls name a host that is not allowed, so the world is still the one from the second
    // hop and the lobby the one set above.
    EXPECT_EQ(directory.GetWorldEndpoint().host, "world3.skarnveil.net");
    EXPECT_EQ(lobby->host, "lobby2.skarnveil.net");
}

}  // namespace
}  // namespace kor
