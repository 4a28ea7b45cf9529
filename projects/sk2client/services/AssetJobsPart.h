#pragma once

#include "sk2client/services/ContentStoreServices.h"

#include <cstdint>

namespace kor::config {
class DefinitionManager;
}

namespace kor {

class AssetWorkerPool;
class Kx5Client;

// Part AssetWorkerPool: the asset worker pool. The controller steps its jobs once per tick while
// the render device has a usable context; the client hands it the content client and the
// definition manager when it makes them at game start. Main thread.
class AssetJobsPart : public AssetWorkerPoolPart {
public:
    virtual void SetLoaders(Kx5Client* contentClient, config::DefinitionManager* definitions) = 0;
    virtual AssetWorkerPool& GetPool() = 0;
};

// The program's pool with that many "AssetWorker-%u" threads. Its hook waits for the render
// device, so it is made before the device hands out its worker contexts.
SubsystemHandle MakeAssetWorkerPoolPart(std::uint32_t workers);

}  // namespace kor
