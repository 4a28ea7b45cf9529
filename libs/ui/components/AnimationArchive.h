#pragma once

#include "ui/components/InterfaceAnimation.h"

#include <cstdint>

namespace kor::io {
class ByteReader;
}

namespace kor::ui {

// The interface manager's animations with the curves and definitions of the animation archive:
// group 0 holds the easing curves (file i is curve i), the other group the definitions (file i is
// definition i, found by id below kFirstDeferredId). Filled while the definitions load. Main thread.
class InterfaceAnimationManager final : public AnimationManager {
public:
    const EasingCurveTable& GetCurves() const override { return m_curves; }
    const KeyframeTrackTable& GetDefinitions() const override { return m_definitions; }

    // One file of a group of fileCount files, handed over in group order (curves before the
    // definitions that refer to them). The first file of a group sizes its table to fileCount; a file
    // whose index lies outside the table is dropped. A short record keeps what was read.
    void DecodeArchiveFile(std::int32_t group, std::int32_t fileCount, std::int32_t index, io::ByteReader& reader);

private:
    EasingCurveTable m_curves;
    KeyframeTrackTable m_definitions;
};

}  // namespace kor::ui
