#pragma once

#include "content/testing/SyntheticContent.h"

#include <cstdint>

namespace kor::testworld {

// The cutscene the world serves as group 1 of archive 66, and a file of a later form as group 2.
constexpr std::uint32_t kWorldCutscene = 1;
constexpr std::uint32_t kLaterFormCutscene = 2;
// The enumeration its subtitles name (one of the definition world's).
constexpr std::uint16_t kWorldCutsceneSubtitles = 3;

// Archive 66, the 2-D cutscenes: cutscene 1 has two scenes (0-4 s and 3-8 s) of three layers on
// the images (archive 8 groups) 0 and 1 between them, a sound (archive 14 group 0) and two
// subtitles; cutscene 2 is a version-2 file, which the client leaves out.
content::testing::SyntheticArchive MakeCutsceneArchive();

}  // namespace kor::testworld
