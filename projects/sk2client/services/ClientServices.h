#pragma once

#include "sk2client/services/AudioServices.h"
#include "sk2client/services/ConsoleServices.h"
#include "sk2client/services/ContentStoreServices.h"
#include "sk2client/services/DefinitionServices.h"
#include "sk2client/services/EffectServices.h"
#include "sk2client/services/EngineServices.h"
#include "sk2client/services/EntityServices.h"
#include "sk2client/services/GameServices.h"
#include "sk2client/services/InterfaceServices.h"
#include "sk2client/services/LoadingScreenServices.h"
#include "sk2client/services/LoginServices.h"
#include "sk2client/services/MapServices.h"
#include "sk2client/services/SceneRenderServices.h"
#include "sk2client/services/TextServices.h"
#include "sk2client/services/WorldServices.h"

namespace kor::hal {
class CredentialStore;
}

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
    DefinitionServices* definitions = nullptr;
    TextServices* text = nullptr;
    EffectServices* effects = nullptr;
    LoadingScreenServices* loadingScreen = nullptr;
    InterfaceServices* interfaces = nullptr;
    ConsoleServices* console = nullptr;
    MapServices* maps = nullptr;
    GameServices* game = nullptr;
    // Direct login's passwords: the system keyring where one is reachable, else the session only.
    hal::CredentialStore* credentials = nullptr;
};

// The program's implementations: the engine facilities, page requests and settings categories for
// real, null forms for the subsystems that do not exist yet (each makes empty parts and succeeds;
// the store platform is not present, so asking for it fails). Process-wide objects.
ClientServices DefaultClientServices();
// Fills every null member of services from DefaultClientServices.
ClientServices WithDefaults(ClientServices services);

}  // namespace kor
