#pragma once

#include "graphics/ui/gui/UIScaler.h"

#include <cstdint>
#include <optional>

namespace kor::graphics {

// A display whose back-buffer size and main-window DPI the test sets.
class FakeScalerDisplay final : public ScalerDisplay {
public:
    FakeScalerDisplay(std::int32_t width = 0, std::int32_t height = 0) : m_size{width, height} {}

    Size GetBackBufferSize() const override { return m_size; }
    std::optional<std::int32_t> GetMainWindowDpi() const override { return m_dpi; }

    void SetSize(std::int32_t width, std::int32_t height) { m_size = {width, height}; }
    // none: no main window.
    void SetDpi(std::optional<std::int32_t> dpi) { m_dpi = dpi; }

private:
    Size m_size;
    std::optional<std::int32_t> m_dpi = 96;
};

}  // namespace kor::graphics
