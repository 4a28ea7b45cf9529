#pragma once

#include "sk2client/services/SceneRenderServices.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <span>

namespace kor::config {
struct ArchiveDescriptor;
struct ArchiveHandler;
}  // namespace kor::config
namespace kor::graphics {
class ParticleDefinitionTable;
class ParticleSystemManager;
class ParticleTypeContent;
}  // namespace kor::graphics

namespace kor {

class Kx5Client;

// The archive of particle system definitions: one group per definition id.
inline constexpr std::uint32_t kParticleDefinitionArchive = 61;
// The renderer's particle archive: group 0 emitter types, group 1 effectors, one file per index.
inline constexpr std::uint32_t kParticleTypeArchive = 27;

// Decodes each delivered group under the group id: into the sink, or into the table.
using ParticleDefinitionSink = std::function<bool(std::int32_t id, std::span<const std::uint8_t> bytes)>;
config::ArchiveHandler MakeParticleDefinitionArchiveHandler(ParticleDefinitionSink sink);
config::ArchiveHandler MakeParticleDefinitionArchiveHandler(graphics::ParticleDefinitionTable& table);

// The emitter type and effector groups of the archive, through the content client (either may be
// missing at first: everything answers Pending until both are there).
std::unique_ptr<graphics::ParticleTypeContent> MakeParticleTypeContent(
    std::function<Kx5Client*()> content, std::function<const config::ArchiveDescriptor*()> archive);

// The scene render services with the particle definitions: the renderer archive set part registers
// the definition handler with the definition manager while it lives (the part is made before the
// manager's first update). Definitions go to the renderer's particle manager (from manager) once
// it exists, else to a table of the part's own. Everything else goes to others.
SceneRenderServices& ParticleSceneRenderServices(SceneRenderServices& others,
                                                 std::function<graphics::ParticleSystemManager*()> manager = {});

}  // namespace kor
