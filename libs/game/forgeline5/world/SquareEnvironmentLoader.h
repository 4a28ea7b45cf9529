#pragma once

#include "content/kx5/LoadResult.h"

#include <cstdint>

namespace kor {
class Kx5Client;
}

namespace kor::game {

class MapSquare;
class World;

// The area-environment files of squares: archive 5, group x | z << 7, file 6.
inline constexpr std::uint32_t kSquareArchive = 5;
inline constexpr std::uint32_t kAreaEnvironmentFile = 6;

// Fills a square's environment data from its area-environment file (a square whose chunk table
// comes from a region map: per level and chunk from the chunk's source square's file). A missing
// or failed file gives the process-wide default record; Pending while a file is on its way.
const LoadResult& LoadSquareEnvironment(Kx5Client& content, MapSquare& square);
// The same for every loaded square of the world that has no environment data yet.
void LoadSquareEnvironments(Kx5Client& content, World& world);

}  // namespace kor::game
