#pragma once

#include "sk2client/services/SceneRenderServices.h"

#include <cstdint>

namespace kor::config {
struct ArchiveHandler;
}
namespace kor::graphics {
class ParticleDefinitionTable;
}

namespace kor {

// The archive of particle system definitions: one group per definition id.
inline constexpr std::uint32_t kParticleDefinitionArchive = 61;

// Decodes each delivered group into the table under the group id.
config::ArchiveHandler MakeParticleDefinitionArchiveHandler(graphics::ParticleDefinitionTable& table);

// The scene render services with the particle definitions: the renderer archive set part holds the
// definition table and registers its handler with the definition manager while it lives (the part
// is made before the manager's first update). Everything else goes to others.
SceneRenderServices& ParticleSceneRenderServices(SceneRenderServices& others);

}  // namespace kor
