// The NPC update message: one message of 255 moving NPCs and 100 new ones, every NPC carrying
// every update block, decoded into NPCs whose operations do nothing; against the same fields read
// by the plain bounded readers (the bit part, then each field unscheduled, nothing applied).
// Reports heap requests per decode once the NPCs exist. Also: the client NPCs' per-tick work
// (highlight step, stack priority, ambient sound) for 1,024 NPCs against the 20 ms tick.
#include "AllocationScope.h"
#include "RatioReport.h"

#include "game/forgeline5/config/ValueTypeHandler.h"
#include "game/forgeline5/entities/NpcList.h"
#include "game/forgeline5/entities/NpcUpdate.h"
#include "game/forgeline5/entities/testing/NpcUpdateEncoder.h"
#include "game/forgeline5/net/Buffer.h"
#include "game/forgeline5/world/scene/SceneNode.h"
#include "sk2client/services/MovingEntitySide.h"

#include <string>
#include <vector>

namespace {

using kor::game::testing::UpdateEncoder;

// Every operation is empty or gives a fixed answer, so the time measured in BM_Decode is that of
// reading the message and calling these methods, not of applying the updates. A body that did work
// or allocated here would count against the decoder.
class NoOpNpc final : public kor::game::Npc {
public:
    explicit NoOpNpc(std::int32_t index) : Npc(nullptr, {}, index) {}
    kor::game::NpcPosition GetCurrentPosition() const override { return {}; }
    std::optional<kor::game::NpcPosition> GetLastQueuedStep() const override { return std::nullopt; }
    std::int32_t GetSize() const override { return 1; }
    void SetSize(std::int32_t) override {}
    void AddRouteStep(const kor::game::CoordFine&, const kor::game::MoveSpeed*, bool) override {}
    void Teleport(std::int32_t, const kor::game::CoordFine&, bool) override {}
    void SetFacingImmediate(float) override {}
    void SetForcedMovement(const kor::game::ForcedMovement&, std::int32_t) override {}
    void Tick(std::int32_t) override {}
    void UpdateAnimation(std::int32_t, bool, bool, bool) override {}
    void UpdateTransform(std::int32_t) override {}
    void SetDefinitionId(std::int32_t) override {}
    std::optional<kor::game::NpcDefinitionInfo> GetDefinition(bool) const override { return std::nullopt; }
    void StopSoundChannel(std::int32_t, float) override {}
    void PlaySequence(const std::array<std::int32_t, 4>&, std::int32_t, std::int32_t, std::int32_t) override {}
    void ClearPendingSpotAnims() override {}
    void RemoveSpotAnimsById(std::int32_t) override {}
    void SetOverheadText(const std::string&) override {}
    void OverrideDefinitionPairs(const std::array<std::int32_t, 8>&, const std::array<std::int32_t, 8>&) override {}
    void SetOverrideEntry(std::int32_t, std::int32_t, std::int32_t) override {}
    void SetAnimSetOverride(std::int32_t) override {}
    void InvalidateModel() override {}
    void AddHitsplat(std::int32_t, std::int32_t, std::int32_t, std::int32_t, std::int32_t, std::int32_t) override {}
    void RemoveHealthBar(std::int32_t) override {}
    void SetHealthBar(const kor::game::HealthBarUpdate&) override {}
};

class NoOpHost final : public kor::game::NpcListHost {
public:
    std::int32_t GetCycle() const override { return 1; }
    std::int32_t GetSequenceGeneration() const override { return 0; }
    std::optional<std::pair<kor::game::NpcPosition, std::int32_t>> GetLocalPlayer() const override
    {
        // The local player stands at a fixed place, 3200 * 512 = 1,638,400 on both ground axes.
        // That whole number is exact in a float, and because it never changes, positions worked
        // out from it are the same in each round.
        return std::pair{kor::game::NpcPosition{0, 3200 * 512.0f, 0, 3200 * 512.0f}, 1};
    }
    kor::game::EntityRef GetCurrentTarget() const override { return {}; }
    bool IsHintMarked(std::int32_t) const override { return false; }
    bool IsQuickStart() const override { return false; }
    kor::shared_ptr<kor::game::SceneObject> FindPlayer(std::int32_t) const override { return {}; }
    kor::shared_ptr<kor::game::Npc> MakeNpc(std::int32_t index) override
    {
        // The NPC is requested from the heap here, which is why the list is filled by Prime before
        // the rounds are counted.
        return kor::shared_ptr<kor::game::Npc>(new NoOpNpc(index));
    }
    void PlaySpotAnim(std::int32_t, kor::game::Npc&, const kor::game::SpotAnimPlacement&,
                      const kor::game::SpotAnimRequest&) override {}
    void RefreshCameraTargets() override {}
};

// A plain field of the reference reading: its width in bytes, or a smart (0) or a string (-1).
using Plan = std::vector<int>;

// Writes every NPC block (the scheduled fields through the encoder) and notes each field's form.
void WriteEveryBlock(UpdateEncoder& e, Plan& plan)
{
    // Each helper writes a field and notes its width in one go, so bytes and plan stay in step. A
    // field written straight through the encoder without a plan entry would shift every later
    // plain read. The s and u forms of one width leave the same entry, as the plain reading
    // ignores the schedule.
    auto s8 = [&](std::uint32_t v) { e.S8(v), plan.push_back(1); };
    auto s16 = [&](std::uint32_t v) { e.S16(v), plan.push_back(2); };
    auto s24 = [&](std::uint32_t v) { e.S24(v), plan.push_back(3); };
    auto s32 = [&](std::uint32_t v) { e.S32(v), plan.push_back(4); };
    auto u8 = [&](std::uint32_t v) { e.U8(v), plan.push_back(1); };
    auto u16 = [&](std::uint32_t v) { e.U16(v), plan.push_back(2); };
    auto text = [&](const char* t) { e.String(t), plan.push_back(-1); };
    // Stands for a block with a payload of 2, 4 and 1 bytes, seven in all. The same layout serves
    // the five blocks written through it.
    auto skipped = [&](std::uint32_t bit) { e.Block(bit), s16(1), s32(2), s8(3); };
    // Sets 33 of the bits 0 to 33, leaving out only 14. Bits 2, 13, 22 and 24 have no Block call
    // below; one of them falls in each of the first four mask bytes. The other 29 each have their
    // block, so a block added or removed below needs its bit changed here as well.
    std::uint64_t mask = 0;
    for (std::uint32_t bit : {0u, 1u, 3u, 4u, 5u, 6u, 7u, 8u, 9u, 10u, 12u, 15u, 16u, 17u, 18u, 19u, 20u, 21u, 23u, 25u,
                              26u, 27u, 28u, 29u, 30u, 31u, 32u, 33u, 2u, 13u, 22u, 24u, 11u})
        mask |= std::uint64_t{1} << bit;
    u16(0);
    // The mask goes out lowest byte first. Five bytes are needed because the highest bit is 33:
    // the bytes are 0xFF, 0xBF, 0xFF, 0xFF and 0x03.
    for (int k = 0; k < 5; ++k)
        u8(static_cast<std::uint32_t>(mask >> (8 * k)));
    // Block adds nothing to the plan, and the plain reading still has to end exactly at the last
    // byte, so the stream carries no mark between blocks. The decoder can tell them apart only by
    // the mask and their order. These calls must therefore stay in the order in which it reads
    // them, which is not that of the bit numbers.
    skipped(30);
    e.Block(0);
    for (int k = 0; k < 4; ++k)
        u16(100 + k);
    s8(2);
    e.Block(12), s8(1), s16(2), s16(3), s16(4);
    e.Block(17), u16(0), u8(1), s8(0), u16(5), u16(0), u16(7);
    e.Block(3), s16(10), s16(20);
    e.Block(21), u8(1), s8(2), s32(3), s24(4);
    e.Block(31), s8(1);
    e.Block(16), s16(30);
    skipped(9);
    e.Block(29), u8(1), u16(5), s8(1), s8(1), s16(3), s32(4), s8(5), s24(6);
    e.Block(25), s8(1), s8(2), s8(3), s8(4), s16(5), s16(6);
    e.Block(1), s24(0x010003);
    e.Block(18), u16(0), u8(1), s8(0), u16(6), u16(0), u16(8);
    skipped(27);
    e.Block(11), s8(0x02), s8(1), u16(40);
    e.Block(33), s8(5);
    e.Block(23), s8(0x02), s8(1), u16(41);
    e.Block(10);
    for (int k = 0; k < 6; ++k)
        s8(1);
    s16(1), s16(2), s16(3);
    e.Block(15), s16(1);
    e.Block(19), text("Guard");
    e.Block(4), text("Hello");
    e.Block(7), u16(12);
    e.Block(6), s8(1);
    // The encoder's state is taken before the three smarts and put back after them, so the
    // scheduled byte that follows is written as if they had not come between. Without the restore,
    // that byte could be written in a form the decoder does not expect.
    const auto item = e.Kinds();
    for (std::uint32_t v : {3u, 4u, 0u})  // type, amount, delay
        e.SmallSmart(v), plan.push_back(0);
    e.SetKinds(item), s8(0);
    e.Block(8), s16(4);
    skipped(5);
    e.Block(20), s8(0);
    e.Block(32), s8(1), s16(0x400), s16(3), s32(9);
    skipped(28);
    e.Block(26), s8(1);
}

// One build of the message serves both benchmarks: bytes is what each of them reads, while plan
// and bitBits tell the plain reading how to walk the same bytes without the decoder. All three
// have to come from the same pass of the encoder.
struct Message {
    std::vector<std::uint8_t> bytes;
    Plan plan;
    std::uint32_t bitBits = 0;  // bits of the bit part
};

// 255 movers (kept locals 0..254) and 100 new NPCs (1000..1099), every one with every block.
Message MakeMessage()
{
    Message m;
    UpdateEncoder e;
    // The bit part opens with the number of kept locals, 255, the most that eight bits can hold.
    // One step follows for each of them, with the directions cycling through 0 to 7.
    e.Bits(8, 255);
    for (std::uint32_t i = 0; i < 255; ++i)
        e.Step(i % 8, true);
    for (std::uint32_t i = 0; i < 100; ++i)
        e.NewNpc(1000 + i, i % 8, 0, false, 7, static_cast<std::int32_t>(i % 15), 3, true);
    // Sixteen set bits close the run of new NPCs; Prime ends its own message in the same way.
    e.Bits(16, 65535);
    // Counted by hand from the calls above: 8 for the count, 7 for each step, 49 for each new NPC
    // and 16 for the end, so 8 + 1785 + 4900 + 16 = 6709 bits. If a field of the bit part changes
    // its width, this sum must follow, or BM_PlainReads stops with its error.
    m.bitBits = 8 + 255 * 7 + 100 * 49 + 16;
    e.EndBits();
    // There is one set of blocks for each of the 255 movers and 100 new NPCs, since all of them
    // were written with their last argument true. The loop count has to match the number so
    // marked.
    for (int npc = 0; npc < 355; ++npc) {
        Plan plan;
        WriteEveryBlock(e, plan);
        m.plan.insert(m.plan.end(), plan.begin(), plan.end());
    }
    m.bytes = e.Take();
    return m;
}

// The list in its steady state: locals 0..254 then 1000..1099, as after the message.
void Prime(kor::game::NpcList& list)
{
    UpdateEncoder e;
    // No local is kept and all 355 come in as new, with the last argument false, so no blocks
    // follow the bit part. The result is not looked at here; the check for 355 locals in BM_Decode
    // covers it.
    e.Bits(8, 0);
    for (std::uint32_t i = 0; i < 255; ++i)
        e.NewNpc(i, 0, 0, false, 7, 0, 0, false);
    for (std::uint32_t i = 0; i < 100; ++i)
        e.NewNpc(1000 + i, 0, 0, false, 7, 0, 0, false);
    e.Bits(16, 65535);
    e.EndBits();
    const std::vector<std::uint8_t> bytes = e.Take();
    kor::net::Buffer buffer(bytes.size());
    buffer.Assign(bytes);
    kor::game::NpcUpdate::Decode(list, buffer, static_cast<std::int32_t>(bytes.size()));
}

// Carries the figure from BM_Decode to PrintRatios. The library may call the benchmark several
// times while it settles the iteration count, and the last call's value remains.
std::uint64_t g_allocations = 0;

void BM_Decode(benchmark::State& state)
{
    kor::config::MakeValueTypeHandlers();
    const Message message = MakeMessage();
    NoOpHost host;
    kor::game::NpcList list(host);
    // The message keeps 255 locals and adds 100, so the list must start with the 355 it will end
    // with. Each round then begins and ends in the same state: the last 100 drop out and come in
    // again as new.
    Prime(list);
    kor::net::Buffer buffer(message.bytes.size());
    std::uint64_t allocations = 0;
    std::int64_t rounds = 0;
    for (auto _ : state) {
        // Decoding uses up the buffer, so it is filled anew each round. The copy is timed here and
        // in BM_PlainReads alike, but the allocation scope opens only after it, so the count
        // covers the decoder alone.
        buffer.Assign(message.bytes);
        kor::bench::AllocationScope scope;
        const auto result = kor::game::NpcUpdate::Decode(list, buffer, static_cast<std::int32_t>(message.bytes.size()));
        allocations += scope.Count();
        ++rounds;
        if (result != kor::game::NpcUpdate::Result::Applied || list.GetLocalIndexes().size() != 355) {
            state.SkipWithError("the message did not decode");
            break;
        }
    }
    // Whole-number division: fewer requests than rounds are reported as 0. The test for zero
    // rounds covers a run in which the loop body never ran.
    g_allocations = rounds ? allocations / static_cast<std::uint64_t>(rounds) : 0;
    state.counters["allocations"] = static_cast<double>(g_allocations);
}

void BM_PlainReads(benchmark::State& state)
{
    const Message message = MakeMessage();
    kor::net::Buffer buffer(message.bytes.size());
    std::uint32_t sink = 0;
    std::string text;
    for (auto _ : state) {
        buffer.Assign(message.bytes);
        kor::net::BitReader bits(buffer);
        std::uint32_t left = message.bitBits;
        // The bits are taken in pieces of 16 without regard to field borders: 6709 bits make 419
        // full reads and a last one of 5. This is a lower bound for the bit part, as the decoder
        // has to read field by field.
        while (left > 0) {
            const std::uint32_t n = left > 16 ? 16 : left;
            sink += bits.ReadBits(n);
            left -= n;
        }
        // The byte fields start on a whole byte, so the bit reading has to be closed first. The
        // 6709 bits end three bits short of byte 839.
        bits.FinishBits();
        for (int form : message.plan) {
            switch (form) {
            case -1: buffer.ReadString(text); break;
            case 0: sink += static_cast<std::uint32_t>(buffer.ReadSmart()); break;
            case 1: sink += buffer.ReadUInt8(); break;
            case 2: sink += buffer.ReadUInt16(); break;
            case 3: sink += buffer.ReadUInt24(); break;
            default: sink += buffer.ReadUInt32(); break;
            }
        }
        benchmark::DoNotOptimize(sink);
        // Bytes left over or a failed read mean that the plan or bitBits no longer matches what
        // the encoder wrote, and the two benchmarks would be timing different work.
        if (buffer.HasFailed() || buffer.Remaining() != 0) {
            state.SkipWithError("the plain reading did not end at the payload's end");
            break;
        }
    }
}

// Ambient sound slots that hold one sound and allocate nothing.
class OneSoundSlots final : public kor::game::EntitySounds {
public:
    bool UpdatePosition(const kor::math::Vector3& position) override
    {
        m_at = position;
        return true;
    }
    // The value -1 stands for silence, and Play simply replaces the sound held. The channel
    // queries and stops ignore which channel is meant, as there is only one slot.
    bool IsPlaying(std::int32_t soundId) const override { return m_playing == soundId; }
    bool IsChannelPlaying(std::int32_t) const override { return m_playing != -1; }
    void StopIfSilent(std::int32_t) override {}
    void StopByChannel(std::int32_t, float) override { m_playing = -1; }
    void Play(const kor::game::EntitySoundPlay& play) override { m_playing = play.soundId; }
    void StopAll() override { m_playing = -1; }
    void PlayFrameSound(const kor::game::FrameSound&, std::int32_t, const kor::math::Vector3&, std::int32_t,
                        std::int32_t, std::uint16_t) override
    {
    }

private:
    kor::math::Vector3 m_at{};
    std::int32_t m_playing = -1;
};

// The clocks stand still and there is no world; what matters is MakeSounds, which gives its caller
// a slot object of its own. That request to the heap should fall in the first, uncounted tick.
struct SoundingContext final : kor::game::PathingContext {
    std::uint64_t GetMilliseconds() const override { return 0; }
    std::uint64_t GetNanoseconds() const override { return 0; }
    kor::shared_ptr<kor::game::WorldServices> GetCurrentWorld() const override { return {}; }
    std::unique_ptr<kor::game::EntitySounds> MakeSounds() override { return std::make_unique<OneSoundSlots>(); }
};

constexpr std::int32_t kTickNpcs = 1024;
constexpr double kTickBudgetMs = 0.5;
double g_tickMs = 0;
std::uint64_t g_tickAllocations = 0;

// Each tick, for every NPC: the highlight step (a tenth of them hovered), the stack priority from
// the bound definition and the tick's weights, and the ambient sound following the node.
void BM_NpcTickWork(benchmark::State& state)
{
    SoundingContext context;
    kor::game::HighlightContext highlight;
    highlight.enable[0] = highlight.enable[1] = highlight.enable[2] = 1;
    // The limit is a squared distance, so 1e12 means 1,000,000 units, far enough that distance
    // should not rule a highlight out.
    highlight.farLimitSquared = 1e12f;
    kor::game::NpcDefinitionInfo definition;
    definition.name = "Lamplighter";
    definition.hasAmbientSounds = true;
    definition.ambientSounds.ids = {1, 2, 3, 4};
    definition.highlight.category = 3;
    std::vector<std::unique_ptr<kor::ClientNpc>> npcs;
    std::vector<std::unique_ptr<kor::game::NpcHighlight>> highlights;
    std::vector<kor::game::ModelHighlight> blocks(kTickNpcs);
    for (std::int32_t i = 0; i < kTickNpcs; ++i) {
        npcs.push_back(std::make_unique<kor::ClientNpc>(kor::graphics::SceneNode::Create(0),
                                                        kor::shared_ptr<kor::game::WorldServices>(), i, context));
        npcs.back()->BindDefinition(definition, 1);
        highlights.push_back(std::make_unique<kor::game::NpcHighlight>());
    }
    kor::game::NpcHighlight::Subject subject;
    // Points into the local definition, which all NPCs and highlights share. It has to stay alive
    // and in place until the last tick has run.
    subject.definition = &definition.highlight;
    subject.hasWorld = true;
    subject.hasModel = true;
    std::uint32_t tick = 0;
    std::int64_t sink = 0;
    std::uint64_t allocations = 0;
    std::int64_t rounds = 0;
    const auto runTick = [&] {
        ++tick;
        for (std::int32_t i = 0; i < kTickNpcs; ++i) {
            kor::ClientNpc& npc = *npcs[static_cast<std::size_t>(i)];
            kor::game::NpcHighlight& light = *highlights[static_cast<std::size_t>(i)];
            // The hovered tenth moves on by one NPC each tick. In tick 1 it is NPCs 9, 19 and so
            // on up to 1019, 102 in all; in tick 2 it is 8, 18 and so on. Each NPC is hovered once
            // in ten ticks, so highlights at different stages are updated together.
            if ((static_cast<std::uint32_t>(i) + tick) % 10 == 0)
                light.Hover(tick, subject);
            light.Update(tick, highlight, 0.02f, blocks[static_cast<std::size_t>(i)]);
            sink += kor::NpcStackPriority(npc.GetBoundDefinition(), npc.stackPriority, npc.GetSize(), 0,
                                          npc.GetStackWeights());
            sink += npc.UpdateSoundPosition() ? 1 : 0;
        }
    };
    // One tick runs before the timing, so that what is made on first use is neither timed nor
    // counted, and so that the check below has a result to look at.
    runTick();
    std::int32_t lit = 0;
    for (const kor::game::ModelHighlight& block : blocks)
        lit += block.colour[3] > 0.0f ? 1 : 0;
    // Guards against timing a tick that does nothing: at least one block must have a fourth colour
    // value above zero, and the first NPC must be playing sound 1, the first of the definition's
    // ids. The pointer is tested before it is used.
    if (lit == 0 || !npcs.front()->GetSounds() || !npcs.front()->GetSounds()->IsPlaying(1)) {
        state.SkipWithError("the first tick lit no NPC or played no ambient sound");
        return;
    }
    for (auto _ : state) {
        kor::bench::AllocationScope scope;
        runTick();
        allocations += scope.Count();
        ++rounds;
    }
    benchmark::DoNotOptimize(sink);
    g_tickAllocations = rounds ? allocations / static_cast<std::uint64_t>(rounds) : 0;
    state.counters["allocations"] = static_cast<double>(g_tickAllocations);
}

BENCHMARK(BM_NpcTickWork)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_Decode)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_PlainReads)->Unit(benchmark::kMicrosecond)->UseRealTime();

void PrintRatios(const kor::bench::RecordedRuns& runs)
{
    kor::bench::PrintRatioTable(runs, "time per message, decode / plain reads of the same fields:",
                                {{"BM_Decode", "BM_PlainReads"}});
    std::printf("heap requests per decode once the NPCs exist: %llu\n", static_cast<unsigned long long>(g_allocations));
    if (const kor::bench::RecordedRun* tick = kor::bench::FindRun(runs, "BM_NpcTickWork")) {
        // The benchmark is registered in microseconds, so dividing by 1000 gives milliseconds;
        // another unit there would make this figure wrong. For example, 400 microseconds become
        // 0.4 ms, which is 2% of the 20 ms tick and within the budget of 0.5 ms.
        g_tickMs = tick->realTime / 1000.0;
        std::printf("\nNPC tick work for %d NPCs: %.3f ms of the 20 ms tick (%.2f%%), heap requests per tick "
                    "after the first: %llu\n",
                    kTickNpcs, g_tickMs, g_tickMs / 20.0 * 100.0, static_cast<unsigned long long>(g_tickAllocations));
        kor::bench::PrintSummaryRow("npc tick work, ms per tick for 1,024 NPCs", g_tickMs, kTickBudgetMs, false);
    }
}

}  // namespace

int main(int argc, char** argv)
{
    kor::bench::StartAndJoinThread();
    return kor::bench::RunBenchmarks(argc, argv, PrintRatios);
}
