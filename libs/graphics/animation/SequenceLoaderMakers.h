#pragma once

#include "game/forgeline5/config/ManagerModelSources.h"

namespace kor {
class Kx5Client;
}

namespace kor::game {

// Archives of the animation records.
inline constexpr std::uint32_t kFrameBaseArchive = 1;
inline constexpr std::uint32_t kFrameArchive = 48;
inline constexpr std::uint32_t kSkeletalClipArchive = 56;

// The sequence list's makers in the program: frame sets and skeletal clips from the content store
// (the archives' registered descriptors, looked up when each is made) and SequenceFrames
// animations. The content client must outlive everything made. Main thread.
config::ProgramSequenceLoaders::Makers MakeSequenceLoaderMakers(Kx5Client& content);

}  // namespace kor::game
