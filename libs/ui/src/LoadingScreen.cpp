/*
 * Draws the loading screen: backdrop, progress bar with a moving shine, notice, error line and an
 * opening fade. LoadingScreenOwner decides which LoadingScreen exists and drives each frame,
 * passing on status and progress, then drawing between BeginFrame and EndFrame. LoadingScreen owns
 * the textures and eases the bar towards the reported percent. Textures are released only by
 * ReleaseResources, which needs the device, so it has to run before a screen is dropped or loaded
 * again.
 */
#include "ui/LoadingScreen.h"

#include "ui/LoadingPictures.h"

#include "content/kx5/ByteBufferView.h"
#include "graphics/ui/sprites/DecodePng.h"
#include "graphics/ui/sprites/Image.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

namespace kor::ui {
namespace {

constexpr float kDesignWidth = 1920.0f;
constexpr float kDesignHeight = 1080.0f;
// Bar edges are in clip coordinates, -1 to 1. At 1920 pixels wide, a half width of 0.6396 makes a
// bar of about 1228 pixels.
constexpr float kBarHalfWidth = 0.6396f;  // at 16:9
constexpr float kBarBottom = -0.4556f;
constexpr float kBarTop = -0.3408f;
// The bar's own edges in another unit: (1 - 0.4556) / 2 = 0.2722 and (1 - 0.3408) / 2 = 0.3296.
// The bar's centre from the top follows as 1 - 0.3009 = 0.6991. Change these together with
// kBarBottom and kBarTop, or the shine and the pictures leave the bar.
constexpr float kShineBottom = 0.2722f;  // of the height, from the bottom
constexpr float kShineTop = 0.3296f;
constexpr float kBarCentreY = 0.6991f;  // of the height, from the top
constexpr float kNoticeCentreY = 0.85f;
constexpr float kErrorLineCentreY = 0.6f;  // just above the bar
// Added once per draw and not per unit of time, so one pass of the shine takes about 100 frames.
constexpr float kShineStep = 0.01f;
constexpr std::uint64_t kFadeMs = 500;
// Loading pictures are drawn to fit the window: none needs more than a 4K screen's width.
constexpr std::int32_t kMaxLoadingPictureSide = 4096;

// The picture decoded to RGBA8, rows reversed when it is marked flipped; 0 x 0 when it fails.
graphics::Image DecodeLoadingPicture(const LoadingPicture& picture)
{
    graphics::Image image;
    if (picture.png.empty())
        return image;
    ByteBufferView view;
    view.m_data = picture.png.data();
    view.m_size = picture.png.size();
    if (!graphics::DecodePng(image, view, kMaxLoadingPictureSide))
        return image;
    if (picture.flipped) {
        const std::size_t stride = static_cast<std::size_t>(image.Width()) * 4;
        std::uint8_t* pixels = image.Pixels();
        // Swaps rows from the outside in; with an odd height the middle row stays where it is.
        for (std::int32_t top = 0, bottom = image.Height() - 1; top < bottom; ++top, --bottom)
            std::swap_ranges(pixels + stride * top, pixels + stride * (top + 1), pixels + stride * bottom);
    }
    return image;
}

// The parameters are references to arrays, so sizeof gives the full 16 bytes and not the size of a
// pointer.
void CopyColour(float (&out)[4], const float (&in)[4]) { std::memcpy(out, in, sizeof out); }

}  // namespace

// Kind 4 gives style 0 and kind 5 gives style 1, the one for which LoadResources fetches a notice.
LoadingScreen::LoadingScreen(std::int32_t kind, std::int32_t value, std::function<std::int32_t()> language)
    : m_kind(kind), m_value(value), m_language(std::move(language)), m_style(kind - 4)
{
}

LoadingScreen::~LoadingScreen() = default;

float LoadingScreen::GetEasedFraction(std::uint64_t nowMs) const { return math::SmoothStepOverTime(m_ease, nowMs); }

void LoadingScreen::SetProgress(float percent, std::uint64_t nowMs)
{
    // Progress only moves forward. Written as a negation, the test also turns away NaN, which a
    // plain percent <= m_progress would let through.
    if (!(percent > m_progress))
        return;
    m_progress = percent;
    if (!(percent > 0.0f))
        return;
    // Read before the ease is replaced, so the new movement starts where the bar stands now, even
    // in the middle of the previous one.
    const float current = GetEasedFraction(nowMs);
    m_ease.endTime = 0;
    m_ease.endValue = current;
    const float fraction = percent / 100.0f;
    // A percent beyond 100 would make the product overflow the integer: it simply jumps.
    const float product = std::min(fraction * 250.0f, 250.0f);
    // The further along, the shorter the movement: 50 percent takes 250 - 125 = 125 ms. At 100
    // percent the duration is 0, and the bar jumps with an end time of 0, which IsSettled reads as
    // finished.
    const std::int64_t duration = 250 - static_cast<std::int64_t>(product);
    if (duration > 0) {
        m_ease = {nowMs, current, nowMs + static_cast<std::uint64_t>(duration), fraction};
    } else {
        m_ease.endValue = fraction;
        m_ease.endTime = 0;
    }
}

bool LoadingScreen::IsSettled(std::uint64_t nowMs) const
{
    // A time before the start also counts as settled, so a clock that steps back cannot keep a
    // caller waiting.
    return nowMs >= m_ease.endTime || nowMs < m_ease.startTime;
}

// Any failure leaves the id at 0, which DrawPicture skips, so a missing picture costs only itself
// and not the screen.
LoadingScreen::Texture LoadingScreen::Load(LoadingScreenDevice& device, const LoadingPicture& picture)
{
    Texture texture;
    const graphics::Image image = DecodeLoadingPicture(picture);
    if (image.IsEmpty())
        return texture;
    texture.id = device.CreateTexture(image.Width(), image.Height(),
                                      {image.Pixels(), static_cast<std::size_t>(image.PixelBytes())});
    if (texture.id != 0) {
        texture.width = image.Width();
        texture.height = image.Height();
    }
    return texture;
}

// Overwrites the texture members without releasing them, so ReleaseResources must come first when
// something is loaded. The error line is not loaded here; Draw fetches it when the status asks for
// it.
void LoadingScreen::LoadResources(LoadingScreenDevice& device)
{
    m_backdrop = Load(device, GetLoadingPicture(LoadingPictureId::Backdrop));
    m_track = Load(device, GetLoadingPicture(LoadingPictureId::BarTrack));
    m_frame = Load(device, GetLoadingPicture(LoadingPictureId::BarFrame));
    if (m_style == 1 && m_language) {
        m_notice = Load(device, GetLoadingNotice(m_language()));
        m_noticeSize[0] = m_notice.width;
        m_noticeSize[1] = m_notice.height;
    }
}

void LoadingScreen::ReleaseResources(LoadingScreenDevice& device)
{
    for (Texture* texture : {&m_backdrop, &m_notice, &m_track, &m_frame, &m_errorLine}) {
        if (texture->id != 0)
            device.ReleaseTexture(texture->id);
        *texture = {};
    }
    m_noticeSize[0] = m_noticeSize[1] = 0;
    // Back to 0, so that after a reload Draw sees a difference from a nonzero status and loads the
    // error line again.
    m_errorLineStatus = 0;
}

void LoadingScreen::DrawPicture(LoadingScreenDevice& device, const Texture& texture, std::int32_t width,
                                std::int32_t height, float fx, float fy)
{
    if (texture.id == 0)
        return;
    const float w = static_cast<float>(width);
    const float h = static_cast<float>(height);
    const float scale = h / kDesignHeight;
    const float design = scale * kDesignWidth;
    const auto pictureWidth = static_cast<std::int32_t>(static_cast<float>(texture.width) * scale);
    const auto pictureHeight = static_cast<std::int32_t>(static_cast<float>(texture.height) * scale);
    // fx runs across a centred 16:9 area, fy down the whole height, and both name the picture's
    // centre. In a 2560 x 1080 window the area is 1920 wide and starts at 320, so fx 0.5 is pixel
    // 1280 and a picture 300 wide starts at 1130.
    const std::int32_t left = static_cast<std::int32_t>((w - design) / 2.0f + design * fx) - pictureWidth / 2;
    const std::int32_t top = static_cast<std::int32_t>(fy * h) - pictureHeight / 2;
    LoadingQuad quad;
    quad.texture = texture.id;
    quad.left = static_cast<float>(left) / w * 2.0f - 1.0f;
    quad.right = static_cast<float>(left + pictureWidth) / w * 2.0f - 1.0f;
    // Pixel rows count downwards and clip coordinates upwards, hence the subtraction from 1.
    quad.top = 1.0f - static_cast<float>(top) / h * 2.0f;
    quad.bottom = 1.0f - static_cast<float>(top + pictureHeight) / h * 2.0f;
    quad.blend = true;
    device.DrawQuad(quad);
}

void LoadingScreen::Draw(LoadingScreenDevice& device, std::int32_t width, std::int32_t height, std::uint64_t nowMs)
{
    if (width <= 0 || height <= 0)
        return;
    const float w = static_cast<float>(width);
    const float h = static_cast<float>(height);
    // Half the width of a 16:9 area in clip units. It is 1 at 16:9 and 0.75 at 2560 x 1080, where
    // the sides stay free; at 1024 x 768 it is 1.33, and the backdrop runs past both edges.
    const float aspect = (h / w) * (16.0f / 9.0f);

    if (m_backdrop.id != 0) {
        LoadingQuad backdrop;
        backdrop.texture = m_backdrop.id;
        backdrop.left = -aspect;
        backdrop.right = aspect;
        device.DrawQuad(backdrop);
    }
    DrawPicture(device, m_track, width, height, 0.5f, kBarCentreY);
    DrawPicture(device, m_notice, width, height, 0.5f, kNoticeCentreY);
    if (m_status != m_errorLineStatus) {
        if (m_errorLine.id != 0)
            device.ReleaseTexture(m_errorLine.id);
        // The language is read when the line is needed: the error may come long after the load.
        m_errorLine = Load(device, GetLoadingErrorLine(m_status, m_language ? m_language() : 0));
        // Noted even when no texture came out, so a picture that is missing or fails to decode is
        // not tried again on each frame.
        m_errorLineStatus = m_status;
    }
    DrawPicture(device, m_errorLine, width, height, 0.5f, kErrorLineCentreY);

    const float k = kBarHalfWidth * aspect;
    // The eased value stays inside the bar even for a percent past 100.
    const float eased = std::clamp(GetEasedFraction(nowMs), 0.0f, 1.0f);
    // Maps the eased value onto the bar: 0 gives -k, 0.5 the middle and 1 gives k.
    const float filled = -k + 2.0f * k * eased;
    LoadingQuad bar;
    bar.left = -k;
    bar.right = k;
    bar.bottom = kBarBottom;
    bar.top = kBarTop;
    CopyColour(bar.leftColour, kBarBackground);
    CopyColour(bar.rightColour, kBarBackground);
    device.DrawQuad(bar);
    LoadingQuad fill = bar;
    fill.right = filled;
    CopyColour(fill.leftColour, kBarFill);
    CopyColour(fill.rightColour, kBarFill);
    device.DrawQuad(fill);

    if (m_progress > 0.0f) {
        m_shinePhase += kShineStep;
        if (m_shinePhase >= 1.0f)
            m_shinePhase -= 1.0f;
        const float shineX = (-k + 1.0f) / 2.0f * w;
        const float shineWidth = (filled + 1.0f) / 2.0f * w - shineX;
        LoadingQuad shine = bar;
        // The shine is a copy of the whole bar moved from -1.5 to 1.5. At 16:9 its right edge
        // starts at -0.86, left of the bar's edge at -0.64, so the jump back to the start is not
        // seen.
        const float shift = m_shinePhase * 3.0f - 1.5f;
        shine.left += shift;
        shine.right += shift;
        CopyColour(shine.leftColour, kShineLeft);
        CopyColour(shine.rightColour, kShineRight);
        shine.blend = true;
        shine.scissored = true;
        // The scissor rectangle is in pixels counted from the bottom left and covers just the
        // filled part. Nothing is drawn when it has no area, as when the bar is still at 0.
        shine.scissor[0] = static_cast<std::int32_t>(shineX);
        shine.scissor[1] = static_cast<std::int32_t>(kShineBottom * h);
        shine.scissor[2] = static_cast<std::int32_t>(shineWidth);
        shine.scissor[3] = static_cast<std::int32_t>((kShineTop - kShineBottom) * h);
        if (shine.scissor[2] > 0 && shine.scissor[3] > 0)
            device.DrawQuad(shine);
    }
    // Drawn last, so the frame lies over the edges of the bar, the fill and the shine.
    DrawPicture(device, m_frame, width, height, 0.5f, kBarCentreY);
}

LoadingScreenOwner::LoadingScreenOwner(LoadingScreenDevice& device, Clock clock, LanguageSource language)
    : m_device(device), m_clock(std::move(clock)), m_language(std::move(language))
{
    // Frames are presented without waiting for the display while loading; Hide sets the interval
    // back to 1.
    m_device.SetSwapInterval(0);
}

LoadingScreenOwner::~LoadingScreenOwner()
{
    if (m_showing)
        Hide();
}

void LoadingScreenOwner::Show(std::int32_t kind, std::int32_t value)
{
    if (m_screen && m_screen->GetKind() == kind && m_screen->GetValue() == value)
        return;
    // The screen's destructor does not release textures, so this must happen before m_screen is
    // replaced. For a kind other than 4 or 5 the existing screen stays and is loaded again below.
    if (m_screen)
        m_screen->ReleaseResources(m_device);
    if (kind == 4 || kind == 5)
        m_screen = std::make_unique<LoadingScreen>(kind, value, m_language);
    if (m_screen) {
        m_screen->LoadResources(m_device);
        m_showing = true;
    }
}

void LoadingScreenOwner::SetStage(std::int32_t stage)
{
    if (stage == 4) {
        Show(4, 4);
        return;
    }
    if (stage < 1 || stage > 3 || !m_screen)
        return;
    if (m_screen->GetKind() == stage && m_screen->GetValue() == stage)
        return;
    // Stages 1 to 3 keep the current screen and its progress but load its pictures anew, which
    // also reads the language again for the notice.
    m_screen->ReleaseResources(m_device);
    m_screen->LoadResources(m_device);
    m_showing = true;
}

bool LoadingScreenOwner::IsSettled() const { return !m_screen || m_screen->IsSettled(Now()); }

void LoadingScreenOwner::DrawFrame()
{
    const std::uint64_t now = Now();
    if (m_screen) {
        // Passed on before BeginFrame, so the bar's movement starts on time even when no frame can
        // be drawn.
        m_screen->SetStatus(m_status);
        m_screen->SetProgress(m_progress, now);
    }
    std::int32_t width = 0;
    std::int32_t height = 0;
    if (!m_device.BeginFrame(width, height))
        return;
    if (width > 0 && height > 0) {
        if (!m_started) {
            // The first frame with a usable size only starts the fade clock and draws nothing, so
            // time spent before the window had a size does not shorten the fade.
            m_fadeStart = now;
            m_started = true;
        } else if (m_screen) {
            m_screen->Draw(m_device, width, height, now);
            const std::uint64_t elapsed = now >= m_fadeStart ? now - m_fadeStart : 0;
            // A black cover thins out over 500 ms: alpha is 0.75 after 125 ms and 0 from 500 ms
            // on, when the quad is left out.
            const float alpha =
                1.0f - static_cast<float>(std::min<std::uint64_t>(elapsed, kFadeMs)) / static_cast<float>(kFadeMs);
            if (alpha > 0.0f) {
                LoadingQuad fade;
                fade.leftColour[0] = fade.leftColour[1] = fade.leftColour[2] = 0.0f;
                fade.leftColour[3] = alpha;
                CopyColour(fade.rightColour, fade.leftColour);
                fade.blend = true;
                m_device.DrawQuad(fade);
            }
        }
    }
    m_device.EndFrame();
}

void LoadingScreenOwner::Hide()
{
    if (m_screen) {
        m_screen->ReleaseResources(m_device);
        m_screen.reset();
    }
    m_showing = false;
    m_device.SetSwapInterval(1);
    // Lets the next screen start its own fade from black.
    m_started = false;
}

}  // namespace kor::ui
