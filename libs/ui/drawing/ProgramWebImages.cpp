/*
 * Fetches image bytes over HTTP and turns PNG data or raw pixels into textures the interface can
 * draw. A request passes its URL through IsAllowedImageAddress before a transfer starts, and a
 * refusal shows up as the same state a failed transfer has. PNG bytes go through a header check,
 * then the decoder, then CreateRgbaTexture, which uploads the pixels and wraps the texture. A
 * failure at a step of that path yields an empty pointer.
 */
#include "ui/drawing/ProgramWebImages.h"

#include "content/kx5/ByteBufferView.h"
#include "core/http/HttpRequest.h"
#include "graphics/ui/sprites/DecodePng.h"
#include "hal/render/RenderStateLibrary.h"
#include "hal/render/TextureFormat.h"
#include "hal/render/textures/OGL/Texture_OGL.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cctype>
#include <string>

namespace kor::ui {
namespace {

constexpr std::uint32_t kWebTextureTarget = 0x0DE1;
// The device's interface sampler: the one the interface sprite pages are drawn with.
constexpr int kInterfaceSampler = 3;
constexpr std::uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

// PNG stores integers most significant byte first: 00 00 01 2C reads as 300. The shifted bytes are
// widened to unsigned 32 bits beforehand, since a byte of 0x80 or more shifted by 24 as an int
// would reach the sign bit.
std::uint32_t ReadBigEndian32(const std::uint8_t* bytes)
{
    return std::uint32_t{bytes[0]} << 24 | std::uint32_t{bytes[1]} << 16 | std::uint32_t{bytes[2]} << 8 | bytes[3];
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix)
{
    // The length test must come first: std::equal walks the whole prefix and would read past the
    // end of a shorter text.
    return text.size() >= prefix.size() &&
           std::equal(prefix.begin(), prefix.end(), text.begin(), [](char a, char b) {
               // tolower is undefined for negative values other than EOF, and a plain char above
               // 0x7F may be negative, hence the casts.
               return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
           });
}

// A refused URL is not handed to m_request. Content type and body stay empty until the transfer is
// done, so callers can ask for them in any state.
class HttpWebRequest final : public WebRequest {
public:
    void SetProxy(const std::string& user, const std::string& password) override
    {
        if (m_request)
            m_request->SetProxy(user, password);
    }
    void StartGet(const std::string& url) override
    {
        if (!m_request || !IsAllowedImageAddress(url)) {
            m_refused = true;
            return;
        }
        m_request->StartGet(url.c_str());
    }
    std::int32_t GetState() const override
    {
        if (m_refused || !m_request)
            return net::HttpRequest::kFailed;
        return m_request->GetState();
    }
    std::string_view GetContentType() const override
    {
        return Finished() ? std::string_view(m_request->GetContentType()) : std::string_view();
    }
    std::span<const std::uint8_t> GetBody() const override
    {
        return Finished() ? std::span<const std::uint8_t>(m_request->GetBody()) : std::span<const std::uint8_t>();
    }

private:
    bool Finished() const { return !m_refused && m_request && m_request->GetState() == net::HttpRequest::kDone; }

    net::HttpRequestPtr m_request = net::HttpRequest::Create();
    // Nothing clears this again: after one refusal the object keeps reporting kFailed.
    bool m_refused = false;
};

class WebTexture final : public ComponentTexture {
public:
    explicit WebTexture(kor::shared_ptr<render::Texture_OGL> texture) : m_texture(std::move(texture)) {}
    SpriteTexture GetTexture() const override
    {
        // m_texture needs no null check, because CreateRgbaTexture makes a WebTexture only after
        // the texture's Create succeeded. The pointer returned is raw; this object's reference is
        // what holds the texture for it.
        const render::TextureDesc& desc = m_texture->GetDesc();
        return {m_texture.Get(), desc.width, desc.height};
    }

private:
    kor::shared_ptr<render::Texture_OGL> m_texture;
};

}  // namespace

// 24 bytes is the least that holds both sizes: 8 of signature, 4 of chunk length, 4 of chunk type,
// then the width at offset 16 and the height at 20. The values come back as declared, zero or huge
// ones included, so limits are up to the caller.
std::optional<PngSize> ReadPngDeclaredSize(std::span<const std::uint8_t> png)
{
    // Signature, then the first chunk: length, "IHDR", width, height.
    if (png.size() < 24 || !std::equal(std::begin(kPngSignature), std::end(kPngSignature), png.begin()) ||
        !std::equal(png.begin() + 12, png.begin() + 16, "IHDR"))
        return std::nullopt;
    return PngSize{ReadBigEndian32(png.data() + 16), ReadBigEndian32(png.data() + 20)};
}

bool IsAllowedImageAddress(std::string_view url)
{
    if (StartsWithNoCase(url, "https://"))
        return true;
    if (!StartsWithNoCase(url, "http://"))
        return false;
    std::string_view rest = url.substr(7);
    std::string_view host;
    if (rest.starts_with('[')) {
        const std::size_t close = rest.find(']');
        if (close == std::string_view::npos)
            return false;
        // The brackets stay part of host because the comparison below is with "[::1]". For
        // "[::1]:8080/a.png" rest becomes ":8080/a.png".
        host = rest.substr(0, close + 1);
        rest = rest.substr(close + 1);
    } else {
        const std::size_t end = rest.find_first_of(":/?#");
        host = rest.substr(0, end);
        // With no delimiter end is npos, and substr(npos) would throw, so rest is set empty
        // explicitly.
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end);
    }
    // This matters after a bracketed host: "[::1]x" leaves "x" here and is refused.
    if (!rest.empty() && rest.front() != ':' && rest.front() != '/' && rest.front() != '?' && rest.front() != '#')
        return false;
    if (host.find('@') != std::string_view::npos)
        return false;
    std::string name(host);
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (name == "localhost" || name == "[::1]")
        return true;
    in_addr address{};
    return inet_pton(AF_INET, name.c_str(), &address) == 1 && (ntohl(address.s_addr) >> 24) == 127;
}

std::unique_ptr<WebRequest> ProgramWebImages::CreateRequest()
{
    return std::make_unique<HttpWebRequest>();
}

kor::shared_ptr<ComponentTexture> ProgramWebImages::CreatePngTexture(std::span<const std::uint8_t> png)
{
    const std::optional<PngSize> declared = ReadPngDeclaredSize(png);
    // The limit is cast to unsigned to match the declared sides, so 0xFFFFFFFF compares as a huge
    // number and not as -1. A side equal to kMaxWebImageSide still passes.
    if (!declared || declared->width == 0 || declared->height == 0 ||
        declared->width > static_cast<std::uint32_t>(kMaxWebImageSide) ||
        declared->height > static_cast<std::uint32_t>(kMaxWebImageSide))
        return {};
    ByteBufferView view;
    view.m_data = png.data();
    view.m_size = png.size();
    graphics::Image image;
    if (!graphics::DecodePng(image, view, kMaxWebImageSide))
        return {};
    return CreateRgbaTexture(image.Pixels(), image.Width(), image.Height());
}

kor::shared_ptr<ComponentTexture> CreateRgbaTexture(const void* pixels, std::int32_t width, std::int32_t height)
{
    if (!pixels || width <= 0 || height <= 0)
        return {};
    render::TextureDesc desc;
    desc.width = width;
    desc.height = height;
    desc.format = render::TextureFormat_RGBA8;
    desc.mipLevels = 1;
    auto texture = kor::MakeShared<render::Texture_OGL>(kWebTextureTarget);
    // Widened before multiplying: 40000 x 40000 x 4 is 6.4 billion, more than 32 bits hold. The
    // check above has already ruled out negative sides, which would turn into huge values here.
    const std::uint64_t bytes = static_cast<std::uint64_t>(desc.width) * static_cast<std::uint64_t>(desc.height) * 4u;
    // Without storage there is nothing to draw: no texture.
    if (!texture->Create(desc, pixels, bytes))
        return {};
    {
        // The lock spans both fetching the library and reading its sampler. Without a library the
        // texture is still returned, just with no sampler state set here.
        std::lock_guard lock(render::RenderStateLibrary::GetMutex());
        if (const render::RenderStateLibrary* states = render::RenderStateLibrary::Get())
            texture->SetSamplerState(states->m_samplers[kInterfaceSampler], false);
    }
    return kor::MakeShared<WebTexture>(std::move(texture));
}

}  // namespace kor::ui
