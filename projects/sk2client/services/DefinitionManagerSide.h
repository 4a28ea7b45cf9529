#pragma once

#include "sk2client/services/DefinitionServices.h"

#include <cstdint>

namespace kor {

class Kx5Client;

// Part DefinitionManager: the game definitions loaded on the content client (which outlives the
// part), with the setup's caching policies, detail flag 1 and a full load, stepped by the client
// tick at ticksPerSecond. Main thread.
SubsystemHandle MakeDefinitionManagerPart(Kx5Client& content, const DefinitionSetup& setup,
                                          std::uint32_t ticksPerSecond = 50);

}  // namespace kor
