#pragma once

#include "content/testing/SyntheticContent.h"

#include <cstdint>
#include <vector>

namespace kor::testworld {

// The sound archives' ids (whole sounds; streamed music and jingles).
constexpr std::uint32_t kWholeSoundArchive = 14;
constexpr std::uint32_t kStreamedSoundArchive = 40;

// One served group of a sound archive: a container, or a further chunk of a streamed sound.
struct WorldSoundGroup {
    std::uint32_t archive = 0;
    std::uint32_t group = 0;
    std::vector<std::uint8_t> bytes;
};

// The streamed track the configuration page names as the login screen's music.
constexpr std::int32_t kLoginMusicTrack = 1;

// A sound the world serves, as a player asks for it.
struct WorldSound {
    std::int32_t id = 0;
    bool streamed = false;
    std::uint32_t rate = 0;
    std::uint32_t channels = 0;
};

// Short synthetic sounds: whole ones in archive 14 (group 0 the cutscene's "Theme") and streamed
// ones in archive 40, mono and stereo at 22,050, 44,100 and 48,000 Hz.
const std::vector<WorldSound>& GetWorldSounds();
// Every group of both archives.
std::vector<WorldSoundGroup> MakeSoundGroups();
// Archives 14 and 40 built from those groups.
std::vector<content::testing::SyntheticArchive> MakeSoundArchives();

}  // namespace kor::testworld
