// The web sign-on's costs on the client tick: one tick's answer polling with 8 sign-on transfers in
// flight against the same tick with none (goal: at most 50 us more), and the token chain's form and
// header building against the same strings joined by hand (goal: at most 2x). The ratios and the
// tick difference are printed after the runs.
#include "sk2client/web/WebAuthState.h"
#include "sk2client/web/WebCall.h"

#include "core/crypto/Base64.h"
#include "core/http/HttpRequest.h"
#include "test-world/LoopbackListener.h"
#include "RatioReport.h"

#include <unistd.h>

#include <benchmark/benchmark.h>

#include <array>
#include <cstdio>
#include <memory>
#include <string>

namespace {

// Each Step gets this same time, so the clock the states are handed never moves between the
// measured ticks.
constexpr std::int64_t kNow = 1'800'000'000;
const std::string kToken(64, 'a');

// A loopback port that takes connections and never answers: the transfers stay in flight.
class SilentPort {
public:
    // Base() reads the port back from m_sockets, so the address exists only after this constructor
    // has run.
    SilentPort() : m_sockets(kor::testworld::OpenLoopbackListener(0, false)) {}
    // Closes the three descriptors held in m_sockets and skips a negative one.
    ~SilentPort()
    {
        for (int fd : {m_sockets.listener, m_sockets.wakeRead, m_sockets.wakeWrite}) {
            if (fd >= 0)
                ::close(fd);
        }
    }
    std::string Base() const { return "http://127.0.0.1:" + std::to_string(m_sockets.port) + "/"; }

private:
    kor::testworld::LoopbackListener m_sockets;
};

// The transport is declared before the states, so it is destroyed after them; keep that order,
// since the states are built on a reference to it.
struct Tick {
    std::unique_ptr<kor::auth::WebTransport> transport = kor::auth::MakeHttpWebTransport();
    std::array<std::unique_ptr<kor::auth::WebAuthState>, 8> states;

    Tick(const std::string& base, bool inFlight)
    {
        for (auto& state : states) {
            state = std::make_unique<kor::auth::WebAuthState>(*transport);
            // Both address arguments get the silent port, so a request to either one finds no
            // answer.
            state->Configure({kor::auth::kClientId, kor::auth::kScope, {}, base, base, kor::auth::kClientSecret});
            state->SetTokens(kToken, kToken);
            // The one difference between the two tick benchmarks: the idle one has the same
            // configured states and tokens but starts no check.
            if (inFlight)
                state->CheckAccessToken();
        }
    }
    void Step()
    {
        for (auto& state : states)
            state->Step(kNow);
    }
};

void SignOnTick_Idle(benchmark::State& state)
{
    SilentPort port;
    Tick tick(port.Base(), false);
    for (auto _ : state)
        tick.Step();
}
BENCHMARK(SignOnTick_Idle);

void SignOnTick_InFlight8(benchmark::State& state)
{
    SilentPort port;
    // Declared after the port, so the states and the transport go first and the sockets close
    // last.
    Tick tick(port.Base(), true);
    for (auto _ : state)
        tick.Step();
    // A state that has left Check no longer has its transfer pending, and the timing would not
    // stand for eight in flight, so the run is marked as failed.
    for (auto& one : tick.states) {
        if (one->GetKind() != kor::auth::WebAuthState::Kind::Check)
            state.SkipWithError("a transfer ended during the run");
    }
}
BENCHMARK(SignOnTick_InFlight8);

void ChainBuild_Ours(benchmark::State& state)
{
    for (auto _ : state) {
        std::string body = kor::auth::FormBody({{"token", kToken}});
        std::string basic = kor::auth::BasicAuthorization(kor::auth::kClientId, kor::auth::kClientSecret);
        benchmark::DoNotOptimize(body.data());
        benchmark::DoNotOptimize(basic.data());
    }
}
BENCHMARK(ChainBuild_Ours);

void ChainBuild_ByHand(benchmark::State& state)
{
    for (auto _ : state) {
        // Joined inside the loop because BasicAuthorization also gets the id and the secret as
        // separate strings on each call.
        const std::string identity = std::string(kor::auth::kClientId) + ":" + kor::auth::kClientSecret;
        std::string body = "&token=" + kToken;
        // The scheme prefix is in place before the encoder is handed the string.
        std::string basic = "Basic ";
        kor::util::Base64Encode(basic, {reinterpret_cast<const std::uint8_t*>(identity.data()), identity.size()},
                                kor::util::Base64Tables::Get().standardAlphabet);
        benchmark::DoNotOptimize(body.data());
        benchmark::DoNotOptimize(basic.data());
    }
}
BENCHMARK(ChainBuild_ByHand);

void PrintRatios(const kor::bench::RecordedRuns& runs)
{
    kor::bench::PrintRatioTable(runs, "ratios (time of ours / time of the reference; below 1 is faster):",
                                {{"ChainBuild_Ours", "ChainBuild_ByHand"}, {"SignOnTick_InFlight8", "SignOnTick_Idle"}});
    const kor::bench::RecordedRun* busy = kor::bench::FindRun(runs, "SignOnTick_InFlight8");
    const kor::bench::RecordedRun* idle = kor::bench::FindRun(runs, "SignOnTick_Idle");
    // Either run can be absent, for example through a benchmark filter, and times in different
    // units can't be subtracted. Neither benchmark sets a unit, so by default the library reports
    // nanoseconds and the 50 us goal reads as 50000.0.
    if (busy && idle && busy->unit == idle->unit)
        std::printf("a tick with 8 transfers in flight costs %.1f %s more than one with none\n",
                    busy->realTime - idle->realTime, benchmark::GetTimeUnitString(busy->unit));
}

}  // namespace

int main(int argc, char** argv)
{
    // Must be alive before the first transport is made and until the last one is gone, so it
    // encloses the whole run.
    kor::net::HttpLibraryScope http;
    return kor::bench::RunBenchmarks(argc, argv, PrintRatios);
}
