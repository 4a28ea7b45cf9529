/*
 * Works out how one render target can be copied to another, without copying anything itself.
 * Compute reads the size, sample count and attachments of both sides, settles the two rectangles,
 * and then decides separately whether a framebuffer blit and a direct image copy are possible.
 * Both answers can be true at once, and the choice is left to the caller.
 */
#include "hal/render/rendertargets/BlitPlan.h"

#include "hal/render/GLEnums.h"
#include "hal/render/TextureFormat.h"
#include "hal/render/rendertargets/OGL/RenderTarget_OGL.h"
#include "hal/render/textures/OGL/Texture_OGL.h"

namespace kor::render {
namespace {

struct Side {
    Texture_OGL* colour = nullptr;
    Texture_OGL* depth = nullptr;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t samples = 1;
};

// False when the target has neither attachment.
bool ReadSide(RenderTarget_OGL* target, Side& side)
{
    if (!target)
        return false;
    target->RetainForFrame();
    const AttachmentList& colours = target->GetColourTextures();
    side.colour = colours.empty() ? nullptr : colours[0];
    side.depth = target->GetDepthStencilTexture();
    // Size and sample count come from the first colour texture, or from the depth texture if there
    // is no colour.
    const Texture_OGL* sized = side.colour ? side.colour : side.depth;
    if (!sized)
        return false;
    const TextureDesc& desc = sized->GetDesc();
    side.width = static_cast<std::uint32_t>(desc.width > 0 ? desc.width : 0);
    side.height = static_cast<std::uint32_t>(desc.height > 0 ? desc.height : 0);
    // A sample count of 0 or 1 both become 1, so later tests can compare with 1 directly.
    side.samples = static_cast<std::uint32_t>(desc.samples > 1 ? desc.samples : 1);
    return true;
}

std::int32_t FormatOf(const Texture_OGL* texture) { return texture ? texture->GetDesc().format : TextureFormat_None; }

// Two colour formats may differ, but as soon as one side is a depth format both must be identical.
bool BlitFormatsAllowed(std::int32_t a, std::int32_t b) { return (!IsDepthFormat(a) && !IsDepthFormat(b)) || a == b; }

bool IsImage(const Texture_OGL* texture) { return texture && texture->GetTarget() != kRenderbuffer; }

}  // namespace

void BlitPlan::Compute(RenderTarget_OGL* source, RenderTarget_OGL* destinationTarget, std::uint32_t mask,
                       std::uint32_t options, const BlitRect& requestedSource, const BlitRect& requestedDestination)
{
    *this = BlitPlan();
    Side from;
    if (!ReadSide(source, from))
        return;
    sourceColour = from.colour;
    sourceDepth = from.depth;
    sourceWidth = from.width;
    sourceHeight = from.height;
    sourceSamples = from.samples;
    // An empty size or a negative origin selects the whole source. For the destination below, only
    // an empty size does so.
    const bool wholeSource = requestedSource.width == 0 || requestedSource.height == 0 || requestedSource.x < 0 || requestedSource.y < 0;
    sourceRect = wholeSource ? BlitRect{0, 0, static_cast<std::int32_t>(sourceWidth), static_cast<std::int32_t>(sourceHeight)}
                             : requestedSource;

    Side to;
    if (!ReadSide(destinationTarget, to))
        return;
    destination = destinationTarget;
    destinationColour = to.colour;
    destinationDepth = to.depth;
    destinationWidth = to.width;
    destinationHeight = to.height;
    destinationSamples = to.samples;
    fullDestinationRect = {0, 0, static_cast<std::int32_t>(destinationWidth), static_cast<std::int32_t>(destinationHeight)};
    destinationRect = requestedDestination.width == 0 || requestedDestination.height == 0 ? fullDestinationRect : requestedDestination;

    const bool colour = (mask & BlitMask_Colour) != 0;
    const bool depth = (mask & BlitMask_Depth) != 0;
    // Parts not named in the mask do not restrict the result, so both flags start as true.
    bool compatible = true;
    bool blitFormats = true;
    if (colour) {
        compatible = AreFormatsCopyCompatible(FormatOf(sourceColour), FormatOf(destinationColour));
        blitFormats = BlitFormatsAllowed(FormatOf(sourceColour), FormatOf(destinationColour));
    }
    if (depth) {
        compatible = compatible && AreFormatsCopyCompatible(FormatOf(sourceDepth), FormatOf(destinationDepth));
        blitFormats = blitFormats && BlitFormatsAllowed(FormatOf(sourceDepth), FormatOf(destinationDepth));
    }

    resolve = (options & BlitOption_NeverResolve) == 0 && sourceSamples >= 2;
    scaled = sourceRect.width != destinationRect.width || sourceRect.height != destinationRect.height;
    // Depth is never blitted with scaling. Multisampled sources need the resolve: 4 samples with
    // BlitOption_NeverResolve fail here, since neither side of the last condition holds.
    canBlit = blitFormats && (options & BlitOption_NeverBlit) == 0 && !(scaled && depth) &&
              (resolve || (sourceSamples == 1 && destinationSamples == 1));
    // Needs equal sizes, equal sample counts and real textures, not renderbuffers. Copying 4
    // samples to 4 is possible this way, while 4 to 1 is left to the resolving blit.
    canCopyImage = compatible && !scaled && (!colour || (IsImage(sourceColour) && IsImage(destinationColour))) &&
                   (!depth || (IsImage(sourceDepth) && IsImage(destinationDepth))) &&
                   sourceSamples == destinationSamples;
    valid = true;
}

bool BlitPlan::IsSourceSlice() const
{
    // True if the rectangle differs from the full source: for 800 by 600, a 400 by 600 rectangle
    // at the origin already counts.
    return sourceRect.x != 0 || sourceRect.y != 0 || sourceRect.width != static_cast<std::int32_t>(sourceWidth) ||
           sourceRect.height != static_cast<std::int32_t>(sourceHeight);
}

}  // namespace kor::render
