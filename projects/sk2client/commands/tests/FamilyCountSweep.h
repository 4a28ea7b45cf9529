#pragma once

#include "sk2client/commands/testing/CommandHarness.h"
#include "sk2client/commands/tests/OpcodeManifestRows.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <set>
#include <string>

namespace kor::opcode::testing {

// Runs every counted row of the families on zeros (two ints and a text beyond its pops): each
// continues and changes the int and string stacks by its counts, except the rows refused names,
// which must end with status 5. Answers the rows swept.
inline std::size_t SweepFamilyCounts(CommandFixture& fixture, const std::set<std::string>& families,
                                     const std::function<bool(const ManifestRow&)>& refused = {})
{
    std::size_t swept = 0;
    for (const ManifestRow& row : ReadManifest()) {
        if (!families.count(row.family) || !row.hasCounts)
            continue;
        SCOPED_TRACE(row.name);
        EXPECT_FALSE(row.pending);
        fixture.Load({std::vector<std::int32_t>(static_cast<std::size_t>(row.pops[0]) + 2, 0), {"x"}, {}});
        const std::int32_t code = fixture.Run(static_cast<std::uint16_t>(row.opcode)).code;
        if (refused && refused(row)) {
            EXPECT_EQ(code, game::ScriptError::kError);
            continue;
        }
        EXPECT_EQ(code, game::ScriptError::kContinue);
        const StackImage out = fixture.Stacks();
        EXPECT_EQ(static_cast<std::int32_t>(out.ints.size()), 2 + row.pushes[0]);
        EXPECT_EQ(static_cast<std::int32_t>(out.strings.size()), 1 + row.pushes[1]);
        EXPECT_EQ(static_cast<std::int32_t>(out.longs.size()), row.pushes[2]);
        ++swept;
    }
    return swept;
}

}  // namespace kor::opcode::testing
