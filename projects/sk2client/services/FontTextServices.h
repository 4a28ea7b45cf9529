#pragma once

#include "sk2client/services/TextServices.h"

namespace kor {

// Text services with the FreeType holder as the FontLibrary part and the program's sprite cache and
// fonts as the TextSystem part; the item-icon cache stays an empty part.
TextServices& GetFontTextServices();

}  // namespace kor
