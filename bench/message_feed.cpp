// The message-card feed's read: a feed of 1,000 cards taken from its bytes into the feed (the JSON
// parse and the cards read from it) against the JSON library's parse of the same bytes alone (goal:
// at most 2x). The ratio is printed after the runs.
#include "sk2client/web/MessageFeed.h"

#include "RatioReport.h"

#include <benchmark/benchmark.h>
#include <json/json.h>

#include <memory>
#include <string>

namespace {

// Cards of four locations with every member kind a card carries; one in ten of another platform.
std::string MakeFeed(int cards)
{
    std::string text = R"({"version":2,"lastfullsyncat":1700000000,"lastcardupdatedat":1700000100,"crmcomponents":[)";
    for (int i = 0; i < cards; ++i) {
        if (i)
            text += ',';
        const std::string id = "card-" + std::to_string(i);
        text += R"({"game":"skarnveil","platform":")" + std::string(i % 10 == 9 ? "mobile" : "all") +
                R"(","removed":false,"location":"place-)" + std::to_string(i % 4) + R"(","id":")" + id +
                R"(","priority":")" + std::to_string(i % 17) + R"(","title":"Card number )" + std::to_string(i) +
                R"(","count":")" + std::to_string(i) + R"(","weight":)" + std::to_string(i * 3) +
                R"(,"image":{"src":"https://img.skarnveil.test/)" + id +
                R"(.png","placement":[0,0,1,0.75]},"label":{"text":"A notice for everyone","font":1,)"
                R"("align_x":"centre","align_y":"bottom","placement":[0,0.75,1,0.25]},)"
                R"("behaviour":{"endpoint":"https://www.skarnveil.test/news/%article%","article":)" +
                std::to_string(i) + R"(,"clickbounds":[0,0,1,1],"tab":"news"},"meta":{"kind":"news","rank":)" +
                std::to_string(i % 5) + "}}";
    }
    return text + "]}";
}

const std::string& Feed()
{
    static const std::string feed = MakeFeed(1000);
    return feed;
}

bool ParseJson(const std::string& text, Json::Value& out)
{
    static const std::unique_ptr<Json::CharReader> reader(Json::CharReaderBuilder().newCharReader());
    std::string errors;
    return reader->parse(text.data(), text.data() + text.size(), &out, &errors);
}

void FeedRead_Ours(benchmark::State& state)
{
    kor::crm::MessageFeed feed([] { return std::int64_t{0}; });
    for (auto _ : state) {
        Json::Value document;
        if (!ParseJson(Feed(), document)) {
            state.SkipWithError("the feed does not parse");
            return;
        }
        feed.Parse(document, 2);
        benchmark::DoNotOptimize(feed.TopCard("place-0").get());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(Feed().size()));
}
BENCHMARK(FeedRead_Ours);

void FeedRead_JsonOnly(benchmark::State& state)
{
    for (auto _ : state) {
        Json::Value document;
        if (!ParseJson(Feed(), document)) {
            state.SkipWithError("the feed does not parse");
            return;
        }
        benchmark::DoNotOptimize(document.size());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(Feed().size()));
}
BENCHMARK(FeedRead_JsonOnly);

void PrintRatios(const kor::bench::RecordedRuns& runs)
{
    kor::bench::PrintRatioTable(runs, "ratios (time of ours / time of the reference; below 1 is faster):",
                                {{"FeedRead_Ours", "FeedRead_JsonOnly"}});
}

}  // namespace

int main(int argc, char** argv) { return kor::bench::RunBenchmarks(argc, argv, PrintRatios); }
