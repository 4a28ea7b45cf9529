#pragma once

#include "game/forgeline5/config/WorldQueries.h"

#include <cstdint>
#include <map>
#include <tuple>
#include <vector>

namespace kor::config::testing {

// A ground of heights by tile corner: Ready with the height function's value unless a corner is
// scripted Pending or Failed; records each sample (level, fine x, fine z, flag).
class FakeGroundQuery final : public game::WorldGroundQuery {
public:
    enum class Answer { Ready, Pending, Failed };
    struct Sample {
        std::int32_t level, fineX, fineZ;
        std::uint8_t flag;
    };

    const LoadResult& GetGroundHeight(std::int32_t& height, std::int32_t level, std::int32_t fineX,
                                      std::int32_t fineZ, std::uint8_t flag, std::int32_t) const override
    {
        if (record)
            samples.push_back({level, fineX, fineZ, flag});
        const auto scripted = answers.find({level, fineX >> 9, fineZ >> 9});
        const Answer answer = scripted == answers.end() ? Answer::Ready : scripted->second;
        if (answer == Answer::Pending) {
            height = -1;
            return LoadResult::Pending();
        }
        if (answer == Answer::Failed) {
            height = 0;
            return LoadResult::Failed();
        }
        height = HeightAt(level, fineX >> 9, fineZ >> 9);
        return LoadResult::Ready();
    }

    // The height of a corner: 1000 a level plus 10 x tile x plus tile z, unless set.
    std::int32_t HeightAt(std::int32_t level, std::int32_t tileX, std::int32_t tileZ) const
    {
        const auto set = heights.find({level, tileX, tileZ});
        if (set != heights.end())
            return set->second;
        return flat >= 0 ? flat : level * 1000 + tileX * 10 + tileZ;
    }

    std::map<std::tuple<std::int32_t, std::int32_t, std::int32_t>, Answer> answers;
    std::map<std::tuple<std::int32_t, std::int32_t, std::int32_t>, std::int32_t> heights;
    std::int32_t flat = -1;  // 0 or more: every corner not set has this height
    bool record = true;
    mutable std::vector<Sample> samples;
};

// Tile flags by (level, tile); -1 outside 0 to 63, 0 elsewhere unless set.
class FakeTileFlags final : public game::WorldTileFlags {
public:
    std::int32_t GetTileFlags(std::int32_t level, std::int32_t tileX, std::int32_t tileZ) const override
    {
        if (tileX < 0 || tileZ < 0 || tileX > 63 || tileZ > 63)
            return -1;
        const auto set = flags.find({level, tileX, tileZ});
        return set == flags.end() ? 0 : set->second;
    }

    std::map<std::tuple<std::int32_t, std::int32_t, std::int32_t>, std::int32_t> flags;
};

}  // namespace kor::config::testing
