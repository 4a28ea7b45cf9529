#pragma once

#include "sk2client/services/DefinitionServices.h"

namespace kor {

// The definition services with the archive registration in place: RegisterArchives registers the
// client's archives for real (and logs how many); the definition manager and its support parts are
// still empty parts. Main thread; one process-wide instance.
DefinitionServices& GetArchiveDefinitionServices();

}  // namespace kor
