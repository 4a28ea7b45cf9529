#pragma once

#include "ui/components/DrawContext.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace kor::ui {

// The web images' requests over HTTP(S) and their textures on the render device. Addresses must be
// https (certificates checked) or plain http to this machine; any other request fails without a
// transfer. Main thread (textures with the render context locked).
class ProgramWebImages final : public WebImageServices {
public:
    std::unique_ptr<WebRequest> CreateRequest() override;
    // Refused without decoding when the header declares a side above kMaxWebImageSide (or none).
    kor::shared_ptr<ComponentTexture> CreatePngTexture(std::span<const std::uint8_t> png) override;
};

// A texture of RGBA pixels (4 bytes a pixel, rows top down) on the render device, sampled as the
// interface samples; none without pixels or storage. Main thread.
kor::shared_ptr<ComponentTexture> CreateRgbaTexture(const void* pixels, std::int32_t width, std::int32_t height);

struct PngSize {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

// The size a PNG file's header declares; none when the bytes do not start with a PNG header.
std::optional<PngSize> ReadPngDeclaredSize(std::span<const std::uint8_t> png);

// Whether a web image may be fetched from url: https, or http to localhost, 127.0.0.0/8 or [::1].
bool IsAllowedImageAddress(std::string_view url);

}  // namespace kor::ui
