/*
 * Derives settings records for special pictures and runs one picture under such a record. Each
 * Make function copies the record on top, has the common effects switched off and then sets its
 * own differences, so a field it does not name keeps the value of the top record. ProcessPicture
 * lends the record to the stack for the length of one Process call.
 */
#include "graphics/view/postprocess/PostProcessPictures.h"

#include "graphics/view/postprocess/PostProcessController.h"

namespace kor::graphics {

namespace {

// The switches every special picture turns off.
void PictureEffectsOff(PostProcessSettings& record)
{
    record.toneMap.toneMapping = false;
    record.toneMap.bloom = false;
    record.toneMap.colourCorrection = false;
    record.fxaa = false;
    record.equirectangular = false;
    record.depthOfField = false;
}

}  // namespace

PostProcessSettings MakeGameViewBypassRecord(const PostProcessSettings& top)
{
    PostProcessSettings record = top;
    PictureEffectsOff(record);
    record.toneMap.outputSrgb = false;
    return record;
}

PostProcessSettings MakeInterfaceModelRecord(const PostProcessSettings& top, const InterfacePictureExposure& exposure)
{
    PostProcessSettings record = top;
    PictureEffectsOff(record);
    record.exposureKey = ValueTransition(exposure.exposureKey);
    record.minimumAutoExposure = ValueTransition(exposure.minimumAutoExposure);
    record.maximumAutoExposure = ValueTransition(exposure.maximumAutoExposure);
    record.toneMap.bloomScale = exposure.bloomScale;
    // Refresh recomputes bloomScale from this transition, so both have to carry the same value;
    // otherwise the scale copied from the top record would come back.
    record.toneMap.bloomScaleTransition = ValueTransition(exposure.bloomScale);
    // Has to follow PictureEffectsOff, which clears this switch.
    record.fxaa = true;
    record.toneMap.outputSrgb = true;
    return record;
}

PostProcessSettings MakeItemIconRecord(const PostProcessSettings& top, std::int32_t outlineRings,
                                       std::uint32_t shadowColour)
{
    PostProcessSettings record = top;
    PictureEffectsOff(record);
    record.exposureKey = ValueTransition(1.0f);
    record.maximumAutoExposure = ValueTransition(1.5f);
    record.toneMap.outputSrgb = true;
    // With 0 rings and colour 0xFF000000 the effect is on with outlineSteps 0; with both 0 the
    // step and colour fields stay as copied.
    record.outlineAndShadow = outlineRings > 0 || shadowColour != 0;
    if (record.outlineAndShadow) {
        record.outlineSteps = outlineRings;
        record.stepWidth = 1;
        record.shadowColour = shadowColour;
    }
    return record;
}

void ProcessPicture(PostProcessSettingsStack& stack, PostProcessController& controller,
                    const PostProcessSettings& record, render::RenderContext& context,
                    render::RenderTarget_OGL* destination, render::Texture_OGL* source, render::Texture_OGL* depth,
                    const render::Viewport& viewport, const render::ViewTransforms& transforms, float frameSeconds)
{
    // Taken before the push, because Pop does not remove the last record: pushed onto an empty
    // stack, this picture's record would stay behind as the base.
    const bool pushed = stack.GetTop() != nullptr;
    if (pushed)
        stack.Push(record);
    controller.Process(context, destination, source, depth, viewport, transforms, frameSeconds);
    if (pushed)
        stack.Pop();
}

}  // namespace kor::graphics
