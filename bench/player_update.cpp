// The player update message and the player list's per-tick passes.
// Message: 2,047 players known, 300 in view: 250 of them step, 50 carry open chat and a hitsplat,
// the rest are skip runs; decoded into players whose operations do nothing, against the same bits
// and fields read by the plain bounded readers.
// Passes: 2,000 players in view, the tick's priority sort and the appearance budget, against
// std::sort of 2,000 floats made by one 4x4 transform each.
#include "RatioReport.h"

#include "game/forgeline5/config/ValueTypeHandler.h"
#include "game/forgeline5/entities/PlayerList.h"
#include "game/forgeline5/entities/PlayerUpdate.h"
#include "game/forgeline5/entities/testing/NpcUpdateEncoder.h"
#include "game/forgeline5/entities/testing/RecordingPlayers.h"
#include "game/forgeline5/net/Buffer.h"

#include <algorithm>
#include <array>
#include <string>
#include <vector>

namespace {

using kor::game::NpcPosition;
using kor::game::testing::UpdateEncoder;

// A player that keeps nothing but its position, so the decode benchmark measures the reading and
// list work and not animation, models or sound.
class NoOpPlayer final : public kor::game::Player {
public:
    NoOpPlayer(std::int32_t index, std::int32_t level) : Player(nullptr, {}, index, level) {}
    NpcPosition GetCurrentPosition() const override { return position; }
    std::optional<NpcPosition> GetLastQueuedStep() const override { return std::nullopt; }
    std::int32_t GetSize() const override { return 1; }
    void SetLevel(std::int32_t) override {}
    void AddRouteStep(const kor::game::CoordFine&, const kor::game::MoveSpeed*, bool) override {}
    // The one movement call that has an effect: it stores the position that GetCurrentPosition and
    // GetWorldBounds answer with. Route steps are dropped, so a stepping player stays where it is
    // through this interface.
    void Teleport(std::int32_t, const kor::game::CoordFine& at, bool) override { position = at; }
    float GetFacingAngle() const override { return 0.0f; }
    void SetFacingImmediate(float) override {}
    void SetOverheadText(const std::string&) override {}
    void SetSize(std::int32_t) override {}
    void StopSoundChannel(std::int32_t, float) override {}
    void Tick(std::int32_t) override {}
    void UpdateAnimation(std::int32_t, bool, std::int32_t, bool, bool) override {}
    void UpdateTransform(std::int32_t) override {}
    void RefreshModelGroupFlags() override {}
    void InvalidateModel() override {}
    void SetMovementSetId(std::int32_t) override {}
    // A box 128 units wide and 200 high around the position. Its centre lies at height 100, the
    // same height BM_TransformAndSort gives its points.
    std::pair<kor::math::Vector3, kor::math::Vector3> GetWorldBounds() const override
    {
        return {{position.x - 64, 0, position.z - 64}, {position.x + 64, 200, position.z + 64}};
    }
    void StartSequence(const std::array<std::int32_t, 4>&, std::int32_t, bool, std::int32_t, std::int32_t, bool) override {}
    void SetForcedMovement(const kor::game::ForcedMovement&, std::int32_t) override {}
    void ClearPendingSpotAnims() override {}
    void RemoveSpotAnimsById(std::int32_t) override {}
    void AddHitsplat(std::int32_t, std::int32_t, std::int32_t, std::int32_t, std::int32_t, std::int32_t) override {}
    void RemoveHealthBar(std::int32_t) override {}
    void SetHealthBar(const kor::game::HealthBarUpdate&) override {}

    NpcPosition position;
};

// Answers the list with fixed values: the cycle and clock stand still, the local player is index
// 1, and there are no appearance definitions, target or NPC list. Benchmarks declare the host
// before the list, so it is destroyed after the list that was constructed with it.
class NoOpHost final : public kor::game::PlayerListHost {
public:
    std::int32_t GetCycle() const override { return 1; }
    std::uint64_t GetMilliseconds() const override { return 1000; }
    std::int32_t GetLocalPlayerIndex() const override { return 1; }
    kor::shared_ptr<kor::game::Player> MakePlayer(std::int32_t index, std::int32_t level) override
    {
        return kor::shared_ptr<kor::game::Player>(new NoOpPlayer(index, level));
    }
    void RefreshCameraTargets() override {}
    std::int32_t GetSequenceGeneration() const override { return 0; }
    void PlaySpotAnim(std::int32_t, kor::game::Player&, const kor::game::SpotAnimPlacement&,
                      const kor::game::SpotAnimRequest&) override {}
    void AddChatMessage(const kor::game::Player&, const std::string&, std::uint8_t) override {}
    kor::game::AppearanceDefinitions* GetAppearanceDefinitions() override { return nullptr; }
    void StoreLocalPlayerName(const std::string&) override {}
    kor::game::EntityRef GetCurrentTarget() const override { return {}; }
    bool IsQuickStart() const override { return false; }
    std::int32_t GetAnimationStep() const override { return 0; }
    const kor::game::NpcList* GetNpcList() const override { return nullptr; }
    // The appearances are built from the host's own sources member, one more reason for the host
    // to outlive the players.
    kor::shared_ptr<kor::game::PlayerAppearance> MakeAppearance() override
    {
        return kor::shared_ptr<kor::game::PlayerAppearance>(new kor::game::PlayerAppearance(sources));
    }
    PlaceholderDefaults GetPlaceholderDefaults() const override { return {}; }

    kor::game::testing::FakeAppearanceSources sources;
};

// The start of every benchmark: the local player at tile (3200, 3200), the others on squares
// around it, players 2 to inView entering view.
void Start(kor::game::PlayerList& list, std::int32_t inView)
{
    UpdateEncoder start;
    // Square 50 by 50 is tile 3200 by 3200 at 64 tiles a square, the same corner the local player
    // starts on.
    start.LocalStart(0, 3200, 3200, 1, std::vector<UpdateEncoder::Square>(2048, UpdateEncoder::Square{0, 50, 50, 1}));
    std::vector<std::uint8_t> bytes = start.Take();
    kor::net::Buffer message(bytes.size());
    message.Assign(bytes);
    list.InitLocalPlayer(message);
    kor::game::testing::PlayerRecords records;
    // The loop begins at 2 because index 1 is the local player; with inView 301, 300 others enter
    // and 301 players are in view.
    for (std::int32_t index = 2; index <= inView; ++index) {
        // The index is captured by value because the encoder runs these functions after the loop
        // has ended.
        records[index] = [index](UpdateEncoder& e) {
            e.EnterHead(false);
            // Spreads the players row by row, 64 to a row, within the square. Index 301 gives 45
            // and 4, which is tile (3245, 3204); index 2000 reaches row 31.
            e.EnterTail(static_cast<std::uint32_t>(index % 64), static_cast<std::uint32_t>(index / 64), false);
        };
    }
    // The encoder is given the list because the bits depend on which players it already has in
    // view. Decoding the result brings the list into the state the benchmarks begin from.
    bytes = kor::game::testing::EncodePlayerUpdate(list, records);
    kor::net::Buffer enter(bytes.size());
    enter.Assign(bytes);
    kor::game::PlayerUpdate::Decode(list, enter, static_cast<std::int32_t>(bytes.size()));
}

struct Message {
    std::vector<std::uint8_t> bytes;
    // The bit part's fields by width; 0 where a pass ends at a byte.
    std::vector<std::uint8_t> widths;
    // The block part's plain fields: width in bytes, 0 a small smart, -1 a string.
    std::vector<int> plan;
};

// Players 2 to 251 step, 252 to 301 carry blocks; written over the list as the last message left it.
Message MakeMessage(const kor::game::PlayerList& list)
{
    kor::game::testing::PlayerRecords records;
    for (std::int32_t index = 1; index <= 301; ++index) {
        // Indexes up to 251 take a step, with directions cycling through 0 to 7. Indexes 252 to
        // 301 stand still with the flag for a following block set, which makes 50 players and has
        // to equal the count of the block loop below.
        if (index <= 251)
            records[index] = [index](UpdateEncoder& e) { e.LocalStep(false, static_cast<std::uint32_t>(index % 8), false); };
        else
            records[index] = [](UpdateEncoder& e) { e.LocalStill(true); };
    }
    Message m;
    // The encoder also records the width of the fields it writes, so that BM_PlainReads can read
    // the same bits without knowing what they mean.
    m.bytes = kor::game::testing::EncodePlayerUpdate(list, records, &m.widths);
    UpdateEncoder e;
    for (int player = 0; player < 50; ++player) {
        // Open chat (bit 8) and one hitsplat (bit 1).
        e.BeginPlayer(0x40 | 0x100 | 0x02);
        // The plan is written by hand next to the encoder calls and has to follow them in order
        // and width. One player adds nine entries, 2 1 1, then -1, then 1 0 0 0 1, so the 50
        // players give 450.
        m.plan.insert(m.plan.end(), {2, 1, 1});
        e.PlayerBlock(8);
        e.String("hello there");
        m.plan.push_back(-1);
        e.PlayerBlock(1);
        e.S8(1);
        const auto kinds = e.Kinds();
        e.SmallSmart(3), e.SmallSmart(12), e.SmallSmart(0);
        e.SetKinds(kinds);
        e.S8(0);
        m.plan.insert(m.plan.end(), {1, 0, 0, 0, 1});
    }
    const std::vector<std::uint8_t> blocks = e.Take();
    // The blocks follow directly behind the bit part, which is the order in which Decode and
    // DecodeBlocks consume the one buffer.
    m.bytes.insert(m.bytes.end(), blocks.begin(), blocks.end());
    return m;
}

// Times Decode followed by DecodeBlocks on one buffer. The order matters: DecodeBlocks takes no
// offset and carries on from where Decode left the buffer.
void BM_Decode(benchmark::State& state)
{
    kor::config::MakeValueTypeHandlers();
    NoOpHost host;
    kor::game::PlayerList list(host);
    Start(list, 301);
    // One message to settle the passes: after it every message has the same shape.
    Message message = MakeMessage(list);
    kor::net::Buffer buffer(message.bytes.size());
    buffer.Assign(message.bytes);
    kor::game::PlayerUpdate::Decode(list, buffer, static_cast<std::int32_t>(message.bytes.size()));
    kor::game::PlayerUpdate::DecodeBlocks(list, buffer);
    // Encoded again because the bits are written against the list's present state, which the
    // message just decoded has changed.
    message = MakeMessage(list);
    for (auto _ : state) {
        buffer.Assign(message.bytes);
        const auto size = static_cast<std::int32_t>(message.bytes.size());
        // The checks run in every iteration: both parts must be applied and the position must be
        // at the end of the bytes, so a message that is refused or half read cannot pass as a fast
        // result.
        if (kor::game::PlayerUpdate::Decode(list, buffer, size) != kor::game::PlayerUpdate::Result::Applied ||
            kor::game::PlayerUpdate::DecodeBlocks(list, buffer) != kor::game::PlayerUpdate::Result::Applied ||
            buffer.Position() != message.bytes.size()) {
            state.SkipWithError("the message did not decode");
            break;
        }
    }
}

// The reference: reads fields of the recorded widths and forms, with no player state behind them.
// The list is needed only to encode the message.
void BM_PlainReads(benchmark::State& state)
{
    NoOpHost host;
    kor::game::PlayerList list(host);
    Start(list, 301);
    const Message message = MakeMessage(list);
    kor::net::Buffer buffer(message.bytes.size());
    // Collects what is read, so that the compiler cannot drop the reads as unused.
    std::uint32_t sink = 0;
    std::string text;
    for (auto _ : state) {
        buffer.Assign(message.bytes);
        kor::net::BitReader bits(buffer);
        for (const std::uint8_t width : message.widths) {
            if (width != 0) {
                sink += bits.ReadBits(width);
                continue;
            }
            // A width of 0 closes a pass. The buffer is brought to a whole byte and the bit reader
            // is set to continue there: byte position 5 becomes bit position 40.
            bits.FinishBits();
            bits.SetBitPosition(8 * static_cast<std::uint64_t>(buffer.Position()));
        }
        // The block fields follow in the order of the plan. A form of 2 lands in the default case
        // and is read as a 16-bit value.
        for (const int form : message.plan) {
            switch (form) {
            case -1: buffer.ReadString(text); break;
            case 0: sink += static_cast<std::uint32_t>(buffer.ReadSmart()); break;
            case 1: sink += buffer.ReadUInt8(); break;
            default: sink += buffer.ReadUInt16(); break;
            }
        }
        benchmark::DoNotOptimize(sink);
        // Shows that widths and plan together describe the whole message: any field missing from
        // or added to the plan leaves bytes over or runs past the end.
        if (buffer.HasFailed() || buffer.Remaining() != 0) {
            state.SkipWithError("the plain reading did not end at the payload's end");
            break;
        }
    }
}

constexpr std::int32_t kPassPlayers = 2000;
// Centred on the players (tiles 3200 to 3263 by 3200 to 3231), x and y to -1..1 over 40,000 fine
// units, z over 4,000,000.
constexpr float kCentreX = 3232 * 512.0f, kCentreZ = 3216 * 512.0f;
// Laid out for row vectors, with the translation in the last row and w fixed at 1. A point at the
// middle of tile 3200 has x 16,128 units left of the centre, which gives -0.4032.
const float kViewProjection[4][4] = {{1 / 40000.0f, 0, 0, 0},
                                     {0, 1 / 40000.0f, 0, 0},
                                     {0, 0, 1 / 4e6f, 0},
                                     {-kCentreX / 40000.0f, 0, -kCentreZ / 4e6f, 1}};

// Times the two passes alone; entering the players, giving them appearances and the first Tick
// happen before the loop.
void BM_PriorityAndBudget(benchmark::State& state)
{
    NoOpHost host;
    kor::game::PlayerList list(host);
    // The local player and indexes 2 to 2000 together make the 2,000 players that the check at the
    // end expects.
    Start(list, kPassPlayers);
    list.SetViewProjection(kViewProjection);
    list.SetAppearanceBudget(30, true);
    for (const std::int32_t index : list.GetActive()) {
        kor::game::Player& player = *list.Find(index);
        player.stackPriority = 1;
        player.appearance = host.MakeAppearance();
    }
    std::int32_t cycle = 0;
    std::uint64_t now = 10000;
    list.Tick(++cycle, true);
    for (auto _ : state) {
        // The sort comes before the budget pass, and the clock handed to the budget moves on by 16
        // per iteration so that it does not see the same time twice.
        list.SortByViewPriority();
        list.UpdateAppearanceBudget(now += 16);
    }
    // Checked after the loop: if players had been left out of the sorted list, the time would
    // belong to a smaller job than the reference does.
    if (list.GetSorted().size() != static_cast<std::size_t>(kPassPlayers))
        state.SkipWithError("the players were not sorted");
}

// The reference works on points spread over the same tiles as the players, one at the middle of
// each tile, and sorts bare floats instead of players.
void BM_TransformAndSort(benchmark::State& state)
{
    std::vector<kor::math::Vector3> centres;
    for (std::int32_t i = 0; i < kPassPlayers; ++i)
        centres.push_back({static_cast<float>((3200 + i % 64) * 512 + 256), 100.0f,
                           static_cast<float>((3200 + i / 64) * 512 + 256)});
    std::vector<float> keys(centres.size());
    for (auto _ : state) {
        for (std::size_t i = 0; i < centres.size(); ++i) {
            const kor::math::Vector3& p = centres[i];
            float clip[4];
            for (int col = 0; col < 4; ++col)
                clip[col] = p.x * kViewProjection[0][col] + p.y * kViewProjection[1][col] + p.z * kViewProjection[2][col] +
                            kViewProjection[3][col];
            // Half the squared distance from the screen's centre plus the depth. The first point
            // has clip values -0.4032, 0.0025, -0.001984 and 1, so its key is about 0.0813 -
            // 0.0020 = 0.0793.
            keys[i] = (clip[0] * clip[0] + clip[1] * clip[1]) / (clip[3] * clip[3]) * 0.5f + clip[2] / clip[3];
        }
        // The keys are rewritten from the centres in every iteration, so the sort does not start
        // from its own sorted output.
        std::sort(keys.begin(), keys.end());
        benchmark::DoNotOptimize(keys.data());
    }
}

BENCHMARK(BM_Decode)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_PlainReads)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_PriorityAndBudget)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_TransformAndSort)->Unit(benchmark::kMicrosecond)->UseRealTime();

void PrintRatios(const kor::bench::RecordedRuns& runs)
{
    kor::bench::PrintRatioTable(runs, "time per message, decode / plain reads of the same fields:",
                                {{"BM_Decode", "BM_PlainReads"}});
    kor::bench::PrintRatioTable(runs, "time per tick, priority sort and budget / transform and std::sort:",
                                {{"BM_PriorityAndBudget", "BM_TransformAndSort"}});
}

}  // namespace

int main(int argc, char** argv)
{
    kor::bench::StartAndJoinThread();
    return kor::bench::RunBenchmarks(argc, argv, PrintRatios);
}
