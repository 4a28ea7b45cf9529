#pragma once
// What the bake benchmarks share: the cores this process may run on, and the time the sequence
// list takes from the first ask for a new sequence's animation until its load starts (the bake).

#include "content/assets/AssetWorkerPool.h"
#include "core/io/ByteReader.h"
#include "game/forgeline5/config/SeqType.h"

#include <sched.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <optional>
#include <thread>
#include <vector>

namespace kor::bench {

inline std::int32_t UsableCores()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof(set), &set) != 0)
        return static_cast<std::int32_t>(std::max(1u, std::thread::hardware_concurrency()));
    return CPU_COUNT(&set);
}

// Seconds until the load of sequence id (decoded from record into list) starts. The load task is
// never run: its pool goes after the timing, and with it the baked frames, so that every bake takes
// its frames from a warm pool as the other bakes do.
inline double TimeSequenceBake(config::SeqTypeList& list, const std::vector<std::uint8_t>& record, AssetGpu* gpu,
                               std::int32_t id)
{
    std::optional<AssetWorkerPool> pool(std::in_place, 0, gpu);
    auto sequence = MakeShared<config::SeqType>(&list, id);
    io::ByteReader reader(record);
    sequence->DecodeAll(reader);
    util::AsyncAnimation request;
    const auto start = std::chrono::steady_clock::now();
    while (!request.task) {
        config::GetSequenceAnimation(*sequence, *pool, request, 0, {}, std::nullopt);
        if (!request.task)
            std::this_thread::sleep_for(std::chrono::microseconds(200));  // leave the cores to the bake
    }
    const auto end = std::chrono::steady_clock::now();
    request = {};
    sequence.Reset();
    pool.reset();
    return std::chrono::duration<double>(end - start).count();
}

}  // namespace kor::bench
