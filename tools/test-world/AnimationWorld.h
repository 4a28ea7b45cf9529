#pragma once

#include "content/testing/SyntheticContent.h"
#include "game/forgeline5/config/testing/DefinitionWorld.h"

#include <cstdint>
#include <vector>

namespace kor::testworld {

// The world's animations: frame base 1 (archive 1: an origin, a translate and a rotate entry over a
// two-bone skeleton), frame set 1 (archive 48: two frames moving label 1 by 10 and 20) and skeletal
// clip 3 (archive 56, file 0 of group 3: the child bone turning a quarter over frames 0 to 20).
inline constexpr std::int32_t kAnimationFrameSet = 1;
inline constexpr std::int32_t kAnimationClip = 3;
inline constexpr std::uint16_t kAnimationClipEndFrame = 20;
// Sequences (archive 20): kFrameListSequence plays the frame set's two frames, kSkeletalSequence
// the clip.
inline constexpr std::int32_t kFrameListSequence = 4;
inline constexpr std::int32_t kSkeletalSequence = 5;
// The world NPCs' walk: the same clip as a sequence of its own (kWalkSequence), so that a change
// between standing and walking cross-fades.
inline constexpr std::int32_t kWalkSequence = 6;
// The spot animations' clip: the same clip looping over its whole length, up to 255 times.
inline constexpr std::int32_t kLoopingSequence = 7;

std::vector<content::testing::SyntheticArchive> MakeAnimationArchives();
// Puts the four sequences into the definition world's archive 20 (the ids before them empty).
void AddAnimationSequences(config::testing::DefinitionWorldOptions& definitions);
// The movement-animation set of the world's NPCs (config type 32, kNpcMovementSet): standing plays
// kSkeletalSequence, walking kWalkSequence; the NPC definition names it (ModelWorld.h).
inline constexpr std::int32_t kNpcMovementSet = 0;
void AddMovementSets(config::testing::DefinitionWorldOptions& definitions);
// Graph definitions (archive 62): a state machine using every state and node kind (group
// kStateMachineGraph) and two layers of it (group kLayeredGraph); the world's group 2 keeps an
// unknown type, which decodes to an empty entry.
inline constexpr std::uint32_t kStateMachineGraph = 0;
inline constexpr std::uint32_t kLayeredGraph = 1;
void AddAnimationGraphs(config::testing::DefinitionWorldOptions& definitions);

}  // namespace kor::testworld
