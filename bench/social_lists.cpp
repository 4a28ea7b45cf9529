// The social lists against their references on the same data: 400 friends, one renamed and the
// list put in order again, 10,000 times, against the same renames followed by std::stable_sort with
// the friends' order (goal: at most 1.5); and one member update of a clan channel of 500 members
// against decoding the channel's full record again (goal: at most 0.1).
#include "RatioReport.h"

#include "core/io/ByteReader.h"
#include "core/io/ByteWriter.h"
#include "game/forgeline5/social/ClanChannel.h"
#include "game/forgeline5/social/SocialList.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace {

using namespace kor;

// Both friend benchmarks use this count, so their times divide directly. Building the 400 friends
// is timed as well, and 10,000 renames and sorts keep that share small.
constexpr int kRenamesPerRun = 10000;

game::SocialList FourHundredFriends()
{
    game::SocialList list;
    for (int i = 0; i < 400; ++i) {
        game::FriendRecord record;
        record.name = "Friend" + std::to_string(i);
        // World 0 goes to every third friend, 1 to 7 to the rest: friend 9 gets 0, friend 13 gets
        // 1 + 6 = 7. The divisors 3, 7, 5 and 2 share no factor, so 400 friends cover each mix of
        // world and flags these formulas can give.
        record.world = i % 3 == 0 ? 0 : 1 + i % 7;
        record.flagA = i % 5 == 0;
        record.flagB = i % 2 == 0;
        list.ApplyFriend(std::move(record), false, 0);
    }
    list.SortFriends(2);
    return list;
}

// The i-th rename: the friend at one place takes a new name; its world and flags stay.
game::FriendRecord Rename(const game::SocialList& list, int i)
{
    game::FriendRecord record;
    // 37 and 400 share no factor, so 400 renames in a row reach each place once; i = 11 gives 407
    // % 400 = 7. Places follow the current order, so both benchmarks rename the same friends only
    // while their sorts agree.
    const game::FriendRecord& target = list.friends[static_cast<std::size_t>(i * 37 % 400)];
    record.previousName = target.name;
    // Keeping six characters of the old name holds names to 1 + 3 + 6 = 10 characters, however
    // often a friend is renamed. "Friend12" at i = 5 becomes "R5Friend".
    record.name = "R" + std::to_string(i % 1000) + target.name.substr(0, 6);
    return record;
}

void BM_FriendRenameAndOrder(benchmark::State& run)
{
    for (auto _ : run) {
        game::SocialList list = FourHundredFriends();
        for (int i = 0; i < kRenamesPerRun; ++i) {
            list.ApplyFriend(Rename(list, i), true, 0);
            list.SortFriends(2);
        }
        benchmark::DoNotOptimize(list.friends.data());
    }
}

void BM_StdSortFriendRenameAndOrder(benchmark::State& run)
{
    // The name takes no part here, and with 8 worlds and two flags many of the 400 friends compare
    // equal. std::stable_sort keeps those in their previous order, which std::sort would not
    // promise.
    const auto before = [](const game::FriendRecord& a, const game::FriendRecord& b) {
        return game::FriendSortsBefore({a.world, a.flagA, a.flagB}, {b.world, b.flagA, b.flagB}, 2);
    };
    for (auto _ : run) {
        game::SocialList list = FourHundredFriends();
        for (int i = 0; i < kRenamesPerRun; ++i) {
            list.ApplyFriend(Rename(list, i), true, 0);
            std::stable_sort(list.friends.begin(), list.friends.end(), before);
        }
        benchmark::DoNotOptimize(list.friends.data());
    }
}

std::vector<std::uint8_t> ChannelRecord()
{
    io::ByteWriter w = io::ByteWriter::Growable(16384);
    w.WriteUInt8(4);
    w.WriteUInt8(3);
    w.WriteInt64(0);
    w.WriteInt64(0);
    w.WriteStringCp1252("Clan hall");
    w.WriteUInt8(1);
    w.WriteUInt8(2);
    w.WriteUInt8(3);
    // This count must equal the number of members the loop below writes.
    w.WriteUInt16(500);
    for (int i = 0; i < 500; ++i) {
        w.WriteStringCp1252("Member " + std::to_string(i));
        w.WriteUInt8(static_cast<std::uint8_t>(i % 7));
        w.WriteUInt16(static_cast<std::uint16_t>(i % 90));
        w.WriteUInt8(i % 2);
    }
    return std::vector<std::uint8_t>(w.Written().begin(), w.Written().end());
}

// Update number n: member 250 takes a new world and name.
std::vector<std::uint8_t> MemberUpdate(std::uint64_t number)
{
    io::ByteWriter w = io::ByteWriter::Growable(64);
    w.WriteInt64(0);
    w.WriteInt64(static_cast<std::int64_t>(number));
    w.WriteUInt8(5);
    w.WriteUInt8(0);
    w.WriteUInt16(250);
    w.WriteUInt8(1);
    w.WriteUInt16(static_cast<std::uint16_t>(number % 90));
    w.WriteInt64(7);
    w.WriteStringCp1252("Member 250");
    w.WriteUInt8(1);
    w.WriteUInt8(0);
    return std::vector<std::uint8_t>(w.Written().begin(), w.Written().end());
}

void BM_ClanMemberUpdate(benchmark::State& run)
{
    const std::vector<std::uint8_t> record = ChannelRecord();
    io::ByteReader full(record.data(), record.size());
    shared_ptr<game::ClanChannel> channel = game::ClanChannel::Decode(full, 0);
    // The updates, numbered 0 to 4095, are encoded ahead of the timed loop, so only decoding and
    // applying them is measured.
    std::vector<std::vector<std::uint8_t>> updates;
    for (std::uint64_t n = 0; n < 4096; ++n)
        updates.push_back(MemberUpdate(n));
    std::size_t next = 0;
    for (auto _ : run) {
        if (next == updates.size()) {
            run.PauseTiming();
            // The updates begin again at number 0, so the channel's number must go back with them.
            // Pausing the timer has a cost of its own, paid here once in 4096 updates.
            channel->updateNumber = 0;
            next = 0;
            run.ResumeTiming();
        }
        const std::vector<std::uint8_t>& update = updates[next++];
        io::ByteReader reader(update.data(), update.size());
        game::ClanChannelDelta::Decode(reader).ApplyTo(*channel);
        benchmark::DoNotOptimize(channel->members.data());
    }
}

// Decoding advances the reader, so each pass makes a new one over the same bytes. The channel is
// released at the end of the pass, inside the measured time.
void BM_ClanListRebuild(benchmark::State& run)
{
    const std::vector<std::uint8_t> record = ChannelRecord();
    for (auto _ : run) {
        io::ByteReader reader(record.data(), record.size());
        shared_ptr<game::ClanChannel> channel = game::ClanChannel::Decode(reader, 0);
        benchmark::DoNotOptimize(channel.Get());
    }
}

BENCHMARK(BM_FriendRenameAndOrder)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StdSortFriendRenameAndOrder)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ClanMemberUpdate)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ClanListRebuild)->Unit(benchmark::kMicrosecond);

// The pairs are written out by hand, ours first, and must match the names of the registered
// functions.
void PrintRatios(const bench::RecordedRuns& runs)
{
    bench::PrintRatioTable(runs, "time, ours / reference (goals: friends at most 1.5, clan update at most 0.1):",
                           {{"BM_FriendRenameAndOrder", "BM_StdSortFriendRenameAndOrder"},
                            {"BM_ClanMemberUpdate", "BM_ClanListRebuild"}});
}

}  // namespace

int main(int argc, char** argv)
{
    return bench::RunBenchmarks(argc, argv, PrintRatios);
}
