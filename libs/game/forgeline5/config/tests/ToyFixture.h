#pragma once

#include "game/forgeline5/config/tests/ToyDefinition.h"

#include <memory>

namespace kor::config::toy {

// A toy list on the fake content client, with the policy of that number.
struct ToyFixture {
    explicit ToyFixture(std::int32_t policy, std::int32_t capacity = 8, TypeDescriptor typeDescriptor = {1, 0, 0},
                        const content::testing::SyntheticArchive& served = MakeToyArchive(1))
        : type(typeDescriptor)
    {
        ToyDefinition::ResetCounters();
        archive.id = served.id;
        content.AddArchive(served);
        list = std::make_unique<ToyList>(nullptr, nullptr, content, archive, type);
        InstallDefinitionPolicy<ToyDefinition>(*list, policy, capacity);
    }

    // Load steps until Ready (at most maxSteps); the number of steps taken, or -1.
    int Load(int maxSteps = 64)
    {
        for (int step = 1; step <= maxSteps; ++step) {
            content.SetTick(static_cast<std::uint64_t>(step));
            if (list->LoadStep().IsReady())
                return step;
        }
        return -1;
    }

    DefinitionCachePolicy<ToyDefinition>& Policy() { return list->Policy(); }

    testing::FakeKx5Client content;
    ArchiveDescriptor archive;
    TypeDescriptor type;
    std::unique_ptr<ToyList> list;
};

}  // namespace kor::config::toy
