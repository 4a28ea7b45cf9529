#pragma once

#include "sk2client/services/PartFactory.h"

namespace kor {

// What the client uses of textures, sprites, text and 2-D drawing. Parts: TextSystem (made with the
// renderer's 2-D data), FontLibrary (null when the font library cannot be made), ItemIconCache.
// Main thread.
class TextServices : public PartFactory {
public:
    // Points the interface drawing context at the renderer's 2-D data.
    virtual void BindDrawingContext() = 0;
};

}  // namespace kor
