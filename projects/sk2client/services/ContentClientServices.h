#pragma once

#include "sk2client/services/ContentStoreServices.h"

namespace kor::config {
struct ArchiveRegistry;
}

namespace kor {

class Kx5ContentClient;
class Kx5PreloadProgress;

// The program's content store services: the transport worker, the content client with its disk
// cache and the preload progress. What it does not make itself (settings categories, the asset
// worker pool, the settings stores' sizes) it takes from fallback. Main thread. Made once.
ContentStoreServices& ContentClientServices(ContentStoreServices& fallback);

// The archive descriptors the next content client is made with; none until the definition side
// registers them (the client then works with an empty table).
void SetContentArchiveRegistry(config::ArchiveRegistry* registry);

// The content client and the preload progress while their parts live; null otherwise.
Kx5ContentClient* GetContentClient();
Kx5PreloadProgress* GetPreloadProgress();

// The environment variables holding the master index's signature key (hexadecimal exponent and
// modulus). Without them every master index is refused and no content loads.
inline constexpr const char* kContentKeyExponentVariable = "SK2_CONTENT_KEY_EXPONENT";
inline constexpr const char* kContentKeyModulusVariable = "SK2_CONTENT_KEY_MODULUS";

}  // namespace kor
