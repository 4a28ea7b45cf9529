#pragma once

// The name key moved below the client, beside the other text routines, so that the social lists
// compare names with it too.
#include "core/text/NameKey.h"
