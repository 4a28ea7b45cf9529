#pragma once

#include "ui/components/ChildEntry.h"

#include <cstdint>
#include <vector>

namespace kor::ui {

class LayerBase;

// What containers ask of the interface manager: drawing child lists and mounted interfaces, and
// laying a container's children out again. Implemented by the interface manager; main thread.
class InterfaceHost {
public:
    struct Clip {
        std::int32_t x = 0;
        std::int32_t y = 0;
        std::int32_t width = 0;
        std::int32_t height = 0;
    };

    virtual ~InterfaceHost() = default;

    // Draws the sub-interface mounted under the component packedId (if any) at (x, y).
    virtual void DrawMountedInterface(std::int32_t packedId, std::int32_t x, std::int32_t y, const Clip& clip,
                                      float seconds) = 0;
    // Draws the entries of list that are not hidden, in order, with their layout positions offset by (x, y).
    virtual void DrawComponents(const std::vector<ChildEntry>& list, std::int32_t x, std::int32_t y, const Clip& clip,
                                float seconds) = 0;
    // Lays container's children out again; allowSizeHook says whether size-changed hooks may be queued.
    virtual void LayoutContainerContent(LayerBase& container, bool allowSizeHook) = 0;
};

}  // namespace kor::ui
