#pragma once

#include "sk2client/services/TextServices.h"

namespace kor {

// Text services with the FreeType holder as the FontLibrary part; the text system and the item-icon
// cache stay empty parts until the program has a content client, definitions and a sprite cache.
TextServices& GetFontTextServices();

}  // namespace kor
