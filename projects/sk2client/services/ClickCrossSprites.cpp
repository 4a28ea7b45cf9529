/*
 * Works out which frame of a click cross to show, loads the frames of a set and draws one of them.
 * StepClickCross is pure arithmetic on age and frame count. GetFrames decodes a set once and keeps
 * it in m_sets until Release, and DrawFrame takes one of those frames with the step's alpha.
 */
#include "sk2client/services/ClickCrossSprites.h"

#include "content/kx5/ByteBufferView.h"
#include "content/kx5/Kx5ContentClient.h"
#include "game/forgeline5/config/ArchiveRegistration.h"
#include "graphics/ui/sprites/DecodeSpriteSet.h"
#include "graphics/ui/sprites/SpriteCache.h"
#include "sk2client/services/ContentClientServices.h"
#include "sk2client/services/ProgramTextSystem.h"
#include "ui/components/Visuals.h"

namespace kor {
namespace {

constexpr std::uint32_t kCrossSpriteArchive = 8;
// Frames are placed with a one-pixel edge, as the sprite cache places sprite sets.
constexpr std::int32_t kFrameBorder = 1;

}  // namespace

ClickCrossStep StepClickCross(std::int32_t kind, std::int32_t age, std::int32_t frameCount,
                              std::int32_t ticksPerFrame, bool fade)
{
    // An odd count rounds down: of 5 frames, kind 2 shows 2 and 3, and frame 4 is not used.
    const std::int32_t half = frameCount / 2;
    const std::int32_t shown = (age < 0 ? 0 : age) / (ticksPerFrame < 1 ? 1 : ticksPerFrame);
    // This return also protects the division by half below, since 0 or 1 frames make half 0 and
    // shown is at least 0.
    if (shown >= half)
        return {true, 0, 0};
    ClickCrossStep step;
    step.frame = kind == 2 ? shown + half : shown;
    // With 8 frames half is 4, and the alpha steps through 255, 192, 128 and 64 without reaching
    // 0.
    if (fade)
        step.alpha = static_cast<std::uint8_t>(255 - 255 * shown / half);
    return step;
}

const std::vector<ClickCrossSprites::Frame>* ClickCrossSprites::GetFrames(std::int32_t setId)
{
    if (const auto found = m_sets.find(setId); found != m_sets.end())
        return &found->second;
    ProgramFonts* fonts = GetProgramFonts();
    Kx5ContentClient* content = GetContentClient();
    const config::ArchiveDescriptor* archive = config::GetArchiveGlobal(kCrossSpriteArchive);
    if (!fonts || !content || !archive)
        return nullptr;
    // The entry is made before the load, so a set that fails stays as an empty list and is not
    // fetched again until Release. Map nodes do not move, so a returned pointer outlasts the
    // loading of other sets.
    std::vector<Frame>& frames = m_sets[setId];
    if (setId < 0)
        return &frames;
    Kx5BufferRef bytes;
    const LoadResult& loaded =
        content->GetGroup(bytes, *archive, static_cast<std::uint32_t>(setId), 0, 0, 1, false, false);
    if (loaded.IsPending()) {
        // A pending set must leave no entry, or the next call would take the empty list as final.
        m_sets.erase(setId);
        return nullptr;
    }
    std::vector<graphics::Image> images;
    ByteBufferView view = ByteBufferView::Of(bytes);
    if (!loaded.IsReady() || !bytes || !graphics::DecodeSpriteSet(images, view))
        return &frames;
    for (const graphics::Image& image : images) {
        Frame frame;
        const graphics::ImageMargins& margins = image.Margins();
        frame.left = margins.m_left;
        frame.top = margins.m_top;
        frame.pictureWidth = image.Width();
        frame.pictureHeight = image.Height();
        frame.width = margins.m_left + image.Width() + margins.m_right;
        frame.height = margins.m_top + image.Height() + margins.m_bottom;
        // A frame without pixels is still added, which keeps list positions equal to frame
        // numbers.
        if (!image.IsEmpty() && image.Pixels())
            frame.sprite =
                fonts->sprites.CreateFromImage(image.Pixels(), image.Width(), image.Height(), kFrameBorder, margins, {});
        frames.push_back(std::move(frame));
    }
    return &frames;
}

void ClickCrossSprites::DrawFrame(const Frame& frame, std::int32_t x, std::int32_t y, std::uint8_t alpha,
                                  ui::SpriteRequester& sprites, ui::SpriteCanvas& canvas)
{
    ui::SpriteTexture texture;
    float rect[4];
    if (!frame.sprite || !sprites.GetSpriteImage(frame.sprite, texture, rect) || !texture.handle)
        return;
    // A canvas 32 wide with its picture 5 in, centred on x 100, puts the picture at 100 - 16 + 5 =
    // 89.
    const std::int32_t left = x - frame.width / 2 + frame.left;
    const std::int32_t top = y - frame.height / 2 + frame.top;
    canvas.DrawStretched(static_cast<float>(left), static_cast<float>(top), static_cast<float>(frame.pictureWidth),
                         static_cast<float>(frame.pictureHeight), 0xFFFFFF00u | alpha, rect[0], rect[1],
                         rect[0] + rect[2], rect[1] + rect[3], texture, 0.0f, 0.0f, 0.0f);
}

}  // namespace kor
