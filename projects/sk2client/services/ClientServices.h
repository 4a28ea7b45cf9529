#pragma once

#include "sk2client/services/AudioServices.h"
#include "sk2client/services/ContentStoreServices.h"
#include "sk2client/services/EngineServices.h"
#include "sk2client/services/EntityServices.h"
#include "sk2client/services/LoginServices.h"
#include "sk2client/services/SceneRenderServices.h"
#include "sk2client/services/WorldServices.h"

namespace kor {

// The subsystems the client reaches, one narrow interface each. Not owned: each must outlive the
// client. A null member takes the program's standing implementation (DefaultClientServices).
struct ClientServices {
    EngineServices* engine = nullptr;
    ContentStoreServices* content = nullptr;
    AudioServices* audio = nullptr;
    LoginServices* login = nullptr;
    WorldServices* world = nullptr;
    EntityServices* entities = nullptr;
    SceneRenderServices* sceneRender = nullptr;
};

// The program's implementations: the engine facilities and the settings-store sums for real, null
// forms for the subsystems that do not exist yet (no worker, no disk cache, no endpoint set, no
// world, no entities, no renderer). Process-wide objects.
ClientServices DefaultClientServices();
// Fills every null member of services from DefaultClientServices.
ClientServices WithDefaults(ClientServices services);

}  // namespace kor
