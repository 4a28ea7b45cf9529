#pragma once

// The client's URL texts live with the core library's text helpers.
#include "core/text/UrlText.h"
