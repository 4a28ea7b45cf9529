#pragma once

#include "game/forgeline5/entities/NpcList.h"
#include "game/forgeline5/entities/testing/NpcUpdateEncoder.h"
#include "sk2client/services/GameSubsystem.h"

namespace kor::testing {

// Part NpcMap with recording NPCs in place of the program's.
class RecordingNpcListPart final : public NpcListPart {
public:
    game::NpcList& GetNpcList() override { return list; }
    game::testing::FakeNpcHost host;
    game::NpcList list{host};
};

}  // namespace kor::testing
