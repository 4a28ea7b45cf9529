// The configuration page through the client's FetchConfigPage (request on the default thread pool,
// polled from the main thread, page parsed into the launch arguments) against a raw libcurl GET of
// the same page from the same loopback server, both in this run.
#include "core/http/HttpRequest.h"
#include "RatioReport.h"
#include "sk2client/client/Client.h"
#include "test-world/ConfigPageServer.h"
#include "test-world/TestWorld.h"

#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <cstdint>
#include <memory>
#include <string>
#include <thread>

namespace {

// The client's retry gate allows one attempt a second: this clock moves a second on between polls,
// so that the benchmark measures the fetch and not the gate.
class SteppedClock final : public kor::MonotonicClock {
public:
    std::uint64_t NowNs() const override { return m_now; }
    void Step() { m_now += 1'001'000'000ull; }

private:
    std::uint64_t m_now = 1'000'000'000'000ull;
};

class NoSleep final : public kor::Sleeper {
public:
    void SleepUntil(std::uint64_t) override {}
    void SleepFor(std::uint64_t) override {}
};

kor::testworld::ConfigPageServer& Server()
{
    static kor::testworld::ConfigPageServer server(kor::testworld::MakeConfigPage(kor::testworld::WorldPorts{}));
    return server;
}

std::string PageUrl() { return "http://127.0.0.1:" + std::to_string(Server().GetPort()) + "/k=5/l=0/jav_config.ws"; }

void BM_FetchConfigPage(benchmark::State& state)
{
    SteppedClock clock;
    NoSleep sleeper;
    kor::AppServices app;
    app.clock = &clock;
    app.sleeper = &sleeper;
    auto client = std::make_unique<kor::Client>(kor::ClientServices{}, std::move(app));
    kor::LaunchSettings settings;
    settings.arguments = kor::ArgList({"/bench/client", PageUrl()});
    for (auto _ : state) {
        bool fetched = false;
        for (int polls = 0; polls < 10'000'000 && !fetched; ++polls) {
            clock.Step();
            fetched = client->FetchConfigPage(settings);
            if (client->IsPageRefused())
                break;
            // The transfer runs on a pool thread: leave it the processor between polls.
            if (!fetched)
                std::this_thread::yield();
        }
        if (!fetched) {
            state.SkipWithError("the page did not arrive");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FetchConfigPage)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The client's HTTP request object run on the calling thread: what the transfer itself costs.
void BM_HttpRequestPerform(benchmark::State& state)
{
    const std::string url = PageUrl() + "?binaryType=2";
    for (auto _ : state) {
        kor::net::HttpRequest request;
        request.SetUrl(url);
        request.SetTotalTimeout(5);
        request.SetFollowRedirects(false);
        request.Perform();
        if (request.GetState() != kor::net::HttpRequest::kDone) {
            state.SkipWithError("request failed");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_HttpRequestPerform)->Unit(benchmark::kMicrosecond)->UseRealTime();

std::size_t Collect(char* data, std::size_t size, std::size_t count, void* user)
{
    static_cast<std::string*>(user)->append(data, size * count);
    return size * count;
}

void BM_RawCurlGet(benchmark::State& state)
{
    const std::string url = PageUrl() + "?binaryType=2";
    for (auto _ : state) {
        std::string body;
        CURL* curl = curl_easy_init();
        curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, Collect);
        curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
        curl_easy_setopt(curl, CURLOPT_TIMEOUT, 5L);
        const CURLcode result = curl_easy_perform(curl);
        curl_easy_cleanup(curl);
        if (result != CURLE_OK || body.empty()) {
            state.SkipWithError("raw GET failed");
            break;
        }
        benchmark::DoNotOptimize(body.data());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RawCurlGet)->Unit(benchmark::kMicrosecond)->UseRealTime();

void PrintRatios(const kor::bench::RecordedRuns& runs)
{
    kor::bench::PrintRatioTable(runs, "FetchConfigPage / raw libcurl GET of the same page (goal: 1.25 at most):",
                                {{"BM_FetchConfigPage", "BM_RawCurlGet"}, {"BM_HttpRequestPerform", "BM_RawCurlGet"}});
}

}  // namespace

int main(int argc, char** argv)
{
    kor::net::HttpLibraryScope http;
    return kor::bench::RunBenchmarks(argc, argv, PrintRatios, [] { return Server().IsListening(); });
}
