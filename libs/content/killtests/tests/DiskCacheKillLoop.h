#pragma once

// The content disk cache's writer process killed at seeded moments. Each seed forks a writer that
// runs a disk cache on the lane's folder (a cache file lives through every kill of its lane) and
// writes, rewrites and deletes groups of both storage forms, 0 bytes to several MiB, with vacuums
// in between, reporting every request it queued over a pipe; at the seeded report the parent kills
// it. A fresh cache then reads every group: each must be equal to what the server holds or be
// missing (and is then written again, as a client refetches it), nothing may stay busy, and the
// cache must write and read again.

#include "content/tests/DiskCacheSupport.h"

#include "content/kx5/Kx5Container.h"
#include "core/fs/FileSystem.h"
#include "core/testing/ManualWorkerClock.h"
#include "core/testing/WaitFor.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace kor::content::testing {

// Archive 5 keeps groups wrapped (form 1), archive 8 as fetched (form 2).
struct KillWorld {
    SyntheticArchive wrapped;
    SyntheticArchive kept;
};

inline const KillWorld& GetKillWorld()
{
    static const KillWorld world = [] {
        const auto build = [](std::uint8_t id, const std::vector<std::size_t>& sizes) {
            ArchiveBuilder builder(id);
            builder.WithDigests();
            std::uint32_t g = 0;
            for (const std::size_t size : sizes) {
                GroupSpec spec;
                spec.id = g;
                spec.files = {PatternBytes(size, id * 100u + g)};
                spec.compression = 2;
                builder.AddGroup(std::move(spec));
                ++g;
            }
            GroupSpec multi;
            multi.id = g;
            multi.files = {PatternBytes(3000, 7), PatternBytes(0, 8), PatternBytes(70000, 9)};
            multi.compression = 2;
            builder.AddGroup(std::move(multi));
            return builder.Build();
        };
        return KillWorld{build(5, {0, 1, 100, 4000, 70000, 300000, 2097152}),
                         build(8, {0, 50, 5000, 100000, 524288})};
    }();
    return world;
}

// The bytes the cache stores for a group of the archive (as the worker delivers them).
inline Bytes StoredForm(const SyntheticArchive& archive, const BuiltGroup& group)
{
    if (archive.id == 5)
        return group.forUse;
    Bytes container = group.container;
    container.insert(container.end(), {0, 0});
    return container;
}

// A folder provider with a fixed base, usable in the writer process.
class KillLaneRoots final : public CacheFolderProvider {
public:
    explicit KillLaneRoots(std::string base) : m_base(std::move(base))
    {
        CacheFolders::Reset();
        CacheFolders::SetProvider(this);
        CacheFolders::EnsureFolders();
    }
    ~KillLaneRoots()
    {
        CacheFolders::SetProvider(nullptr);
        CacheFolders::Reset();
    }
    void GetFolders(FolderRoots& roots) override
    {
        roots.cacheRoot = m_base + "/cache";
        roots.userRoot = m_base + "/user";
    }
    void ReadLauncherPreferences(FolderRoots&) override {}
    void PrepareFolders(const FolderRoots& roots) override { hal::FileSystem::CreateDirectories(roots.cacheRoot); }
    std::int32_t GetInstanceNumber() override { return 0; }

private:
    std::string m_base;
};

inline void DescribeKillArchives(config::ArchiveRegistry& registry, std::vector<std::unique_ptr<config::ArchiveDescriptor>>& owned)
{
    for (const std::uint8_t id : {5, 8}) {
        auto descriptor = std::make_unique<config::ArchiveDescriptor>();
        descriptor->id = id;
        descriptor->storageClass = id == 5 ? 1 : 2;
        descriptor->expectedGroupCount = 8;
        if (registry.byId.size() <= id)
            registry.byId.resize(id + 1u, nullptr);
        registry.byId[id] = descriptor.get();
        registry.highestId = std::max<std::uint32_t>(registry.highestId, id);
        owned.push_back(std::move(descriptor));
    }
}

// The writer process: never returns; killed by the parent, or ends by _exit after a bound.
[[noreturn]] inline void RunCacheWriter(int fd, const std::string& base, std::uint32_t seed)
{
    {
        KillLaneRoots roots(base);
        core::testing::ManualWorkerClock clock;
        FakeCacheHost host;
        const KillWorld& world = GetKillWorld();
        host.Publish(world.wrapped);
        host.Publish(world.kept);
        config::ArchiveRegistry registry;
        std::vector<std::unique_ptr<config::ArchiveDescriptor>> owned;
        DescribeKillArchives(registry, owned);
        Kx5DiskCache::Options options;
        options.clock = &clock;
        Kx5DiskCache cache(host, "game", "en", registry, options);
        std::mt19937 random(seed);
        for (int op = 0; op < 20000; ++op) {
            const SyntheticArchive& archive = random() % 2 ? world.wrapped : world.kept;
            const auto group = static_cast<std::uint32_t>(random() % archive.groups.size());
            const BuiltGroup& built = archive.groups.at(group);
            const std::uint32_t pick = random() % 100;
            if (pick < 70) {
                cache.QueueWrite(archive.id, static_cast<std::int32_t>(group), MakeKx5Buffer(StoredForm(archive, built)),
                                 built.crc, built.version, archive.id == 5 ? 1 : 2);
            } else if (pick < 85) {
                cache.QueueDelete(archive.id, static_cast<std::int32_t>(group));
            } else if (pick < 95) {
                cache.QueueRead(archive.id, static_cast<std::int32_t>(group), built.crc, built.version,
                                archive.id == 5 ? 1 : 2, 1, 1, false);
                cache.PumpResults();
            } else {
                // Long enough without requests for a vacuum to come due.
                clock.Advance(16000 * core::testing::ManualWorkerClock::kNsPerMs);
            }
            clock.Advance(core::testing::ManualWorkerClock::kNsPerMs);
            const std::uint8_t note = 1;
            if (write(fd, &note, 1) != 1)
                break;
            if (op % 16 == 15)
                core::testing::WaitFor([&] { return cache.GetGroupState(archive.id, static_cast<std::int32_t>(group)) != Kx5DiskCache::kBusy; },
                                       std::chrono::seconds(5));
        }
    }
    _exit(0);
}

// One seed on a lane's folder; an empty text when everything checked out, else what failed.
inline std::string RunKillSeed(const std::string& base, std::uint32_t seed)
{
    const std::uint32_t killAt = 1 + std::mt19937(seed)() % 120;
    int fds[2];
    if (pipe(fds) != 0)
        return "no pipe";
    const pid_t child = fork();
    if (child == 0) {
        close(fds[0]);
        RunCacheWriter(fds[1], base, seed);
    }
    close(fds[1]);
    if (child < 0) {
        close(fds[0]);
        return "no fork";
    }
    std::uint32_t notes = 0;
    std::uint8_t buffer[256];
    while (notes < killAt) {
        pollfd wait{fds[0], POLLIN, 0};
        if (poll(&wait, 1, 30000) <= 0)
            break;
        const ssize_t got = read(fds[0], buffer, sizeof buffer);
        if (got <= 0)
            break;
        notes += static_cast<std::uint32_t>(got);
    }
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    close(fds[0]);

    std::ostringstream failures;
    {
        KillLaneRoots roots(base);
        core::testing::ManualWorkerClock clock;
        FakeCacheHost host;
        const KillWorld& world = GetKillWorld();
        host.Publish(world.wrapped);
        host.Publish(world.kept);
        config::ArchiveRegistry registry;
        std::vector<std::unique_ptr<config::ArchiveDescriptor>> owned;
        DescribeKillArchives(registry, owned);
        Kx5DiskCache::Options options;
        options.clock = &clock;
        options.startThread = false;
        Kx5DiskCache cache(host, "game", "en", registry, options);
        for (int round = 0; round < 2; ++round) {
            host.reads.clear();
            for (const SyntheticArchive* archive : {&world.wrapped, &world.kept}) {
                for (const auto& [id, group] : archive->groups)
                    cache.QueueRead(archive->id, static_cast<std::int32_t>(id), group.crc, group.version,
                                    archive->id == 5 ? 1 : 2, 1, 1, false);
            }
            cache.StepUntilIdle();
            cache.PumpResults();
            std::size_t found = 0;
            for (const auto& read : host.reads) {
                const SyntheticArchive& archive = read.archive == 5 ? world.wrapped : world.kept;
                const BuiltGroup& group = archive.groups.at(static_cast<std::uint32_t>(read.group));
                if (cache.GetGroupState(read.archive, read.group) == Kx5DiskCache::kBusy)
                    failures << " " << read.archive << "/" << read.group << " stays busy;";
                if (!read.found) {
                    // Fetched again, as the client would.
                    cache.QueueWrite(read.archive, read.group, MakeKx5Buffer(StoredForm(archive, group)), group.crc,
                                     group.version, read.archive == 5 ? 1 : 2);
                    continue;
                }
                ++found;
                if (read.data != group.forUse)
                    failures << " " << read.archive << "/" << read.group << " read back different bytes;";
            }
            const std::size_t expected = world.wrapped.groups.size() + world.kept.groups.size();
            if (host.reads.size() != expected)
                failures << " round " << round << ": " << host.reads.size() << " answers for " << expected << " reads;";
            if (round == 1 && found != expected)
                failures << " after writing again only " << found << " of " << expected << " groups read back;";
            cache.StepUntilIdle();
        }
    }
    return failures.str();
}

// Runs seeds first..first+count-1 on lanes (folders) under base; the failing seeds with reasons.
inline std::string RunKillSeeds(const std::string& base, std::uint32_t first, std::uint32_t count, std::uint32_t lanes)
{
    std::ostringstream failed;
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint32_t seed = first + i;
        const std::string lane = base + "/lane" + std::to_string(seed % lanes);
        const std::string result = RunKillSeed(lane, seed);
        if (!result.empty())
            failed << "seed " << seed << ":" << result << "\n";
    }
    return failed.str();
}

}  // namespace kor::content::testing
