#include "ui/Cutscene2DDrawing.h"

#include "ui/Cutscene2DPlayer.h"
#include "ui/components/DrawContext.h"

#include <algorithm>
#include <cmath>

namespace kor::ui {

namespace {

constexpr std::int32_t kCutsceneBlend = 1;

// Whether every value is finite: v - v is 0 for a finite v and NaN for an infinity or NaN, and a
// sum with a NaN in it is NaN. One test for all rather than one per value: every layer makes it.
bool AllFinite(float a, float b, float c, float d, float e)
{
    const float zero = (a - a) + (b - b) + (c - c) + (d - d) + (e - e);
    return zero == 0.0f;
}

// The low byte of trunc(alpha x 255), or 0 (the layer is skipped) for a value that is not finite.
// The product of a float and 255 is exact in double; below 2^23 in size it also fits 32 bits, where
// one conversion truncates, so the usual alpha takes a single test. Beyond, the truncated value is
// clamped so that no conversion overflows.
[[gnu::noinline]] std::uint32_t WideAlphaByte(float alpha)
{
    if (!std::isfinite(alpha))
        return 0;
    const double clamped = std::clamp(std::trunc(static_cast<double>(alpha) * 255.0), -1e15, 1e15);
    return static_cast<std::uint32_t>(static_cast<std::int64_t>(clamped) & 0xFF);
}

std::uint32_t AlphaByte(float alpha)
{
    if (std::fabs(alpha) < 8388608.0f) [[likely]]
        return static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<double>(alpha) * 255.0)) & 0xFF;
    return WideAlphaByte(alpha);
}

// The image of a layer without an entry in the playback's table (a definition decoded again since
// it was scheduled), found by id: out of line, as it is rare.
[[gnu::noinline]] const Cutscene2DImage* FindLayerImage(const Cutscene2DPlayback& playback, std::int32_t imageId)
{
    return playback.FindImage(imageId);
}

// Where one layer lands this frame, from its curves.
struct LayerPose {
    float left;
    float top;
    float width;
    float height;
    float radians;
};

// The pose of a layer at local, or false when a value is not finite (the layer is not drawn).
inline bool PoseLayer(const Cutscene2DLayer& layer, const Cutscene2DFit& fit, float local, LayerPose& pose)
{
    const Vec2f position = layer.position.Evaluate(local, kEmptyPosition);
    const Vec2f scale = layer.scale.Evaluate(local, kEmptyScale);
    const float degrees = layer.rotation.Evaluate(local, kEmptyRotation);
    if (!AllFinite(position.x, position.y, scale.x, scale.y, degrees))
        return false;
    pose.width = static_cast<float>(layer.width) * scale.x * fit.scaleX;
    pose.height = static_cast<float>(layer.height) * scale.y * fit.scaleY;
    pose.left = fit.scaleX * position.x - pose.width / 2 + static_cast<float>(fit.picture.x);
    pose.top = fit.scaleY * position.y - pose.height / 2 + static_cast<float>(fit.picture.y);
    pose.radians = degrees * kCutsceneDegreesToRadians;
    return true;
}

void StartSceneSounds(const Cutscene2DScene& scene, const Cutscene2DPlayback& playback)
{
    const auto& nodes = playback.GetSounds();
    for (auto sound = scene.sounds.rbegin(); sound != scene.sounds.rend(); ++sound) {
        auto at = std::find_if(nodes.begin(), nodes.end(), [&](const Cutscene2DPlayback::SoundNode& node) {
            return node.soundId == sound->soundId && node.start == scene.start && node.end == scene.end;
        });
        if (at != nodes.end() && at->voice)
            at->voice->StartWithScene();
    }
}

// The scene's layers at t; images holds the playback's entry for every layer, or is null (each
// layer's image is then found by its id).
void DrawLayers(InterfaceCanvas& canvas, const Cutscene2DScene& scene, const Cutscene2DFit& fit, float t,
                const Cutscene2DPlayback& playback, const Cutscene2DPlayback::LayerImage* images,
                const Cutscene2DImage* placeholder)
{
    if (!(scene.start <= t && t < scene.end))
        return;
    const float local = t - scene.start;
    // Last layer first: the file's first layer ends on top. A value that is not finite cannot be
    // drawn: the layer is skipped, as it is with an alpha byte of 0 or without a picture. The
    // picture is asked for between the alpha and the other curves, so that no pose waits across
    // the call.
    for (std::size_t i = scene.layers.size(); i-- > 0;) {
        const Cutscene2DLayer& layer = scene.layers[i];
        const std::uint32_t alphaByte = AlphaByte(layer.alpha.Evaluate(local, kEmptyAlpha));
        if (alphaByte == 0)
            continue;
        std::uint32_t holder = Cutscene2DPlayback::kNoNode;
        const Cutscene2DImage* image = nullptr;
        if (images && images[i].imageId == layer.imageId) [[likely]] {
            holder = images[i].holder;
            image = images[i].image;
        } else {
            image = FindLayerImage(playback, layer.imageId);
        }
        SpriteTexture texture;
        float uv[4];
        if (image) {
            const bool hasTexture = image->GetTexture(texture, uv);
            playback.NoteDrawn(holder, hasTexture);
            if (!hasTexture)
                continue;
        } else if (!placeholder || !placeholder->GetTexture(texture, uv)) {
            continue;
        }
        LayerPose pose;
        if (!PoseLayer(layer, fit, local, pose))
            continue;
        canvas.DrawStretched(pose.left, pose.top, pose.width, pose.height, 0xFFFFFF00u | alphaByte, uv[0], uv[1],
                             uv[0] + uv[2], uv[1] + uv[3], texture, pose.radians, pose.left + pose.width / 2,
                             pose.top + pose.height / 2);
    }
    StartSceneSounds(scene, playback);
}

}  // namespace

void DrawCutscene2DLayers(InterfaceCanvas& canvas, const Cutscene2DScene& scene, const Cutscene2DFit& fit, float t,
                          const Cutscene2DPlayback& playback, const Cutscene2DImage* placeholder)
{
    DrawLayers(canvas, scene, fit, t, playback, nullptr, placeholder);
}

void DrawCutscene2D(InterfaceCanvas& canvas, const Cutscene2DDefinition& definition, const PixelRect& rect, float t,
                    const Cutscene2DPlayback& playback, const Cutscene2DImage* placeholder,
                    const Cutscene2DSubtitleDrawing* subtitles)
{
    const Cutscene2DFit& fit = playback.FitPicture(definition.designWidth, definition.designHeight, rect);
    canvas.FillRect(rect.x, rect.y, rect.w, rect.h, kCutsceneBarColour, kCutsceneBlend);
    if (!fit.drawsPicture)
        return;
    const PixelRect& p = fit.picture;
    canvas.PushClip(static_cast<float>(p.x), static_cast<float>(p.y), static_cast<float>(p.w), static_cast<float>(p.h));
    for (std::size_t i = 0; i < definition.scenes.size(); ++i) {
        const Cutscene2DScene& scene = definition.scenes[i];
        DrawLayers(canvas, scene, fit, t, playback, playback.GetSceneLayerImages(i, scene.layers.size()), placeholder);
    }
    if (subtitles && (subtitles->enabled & 0xFF) != 0) {
        for (const Cutscene2DScene& scene : definition.scenes)
            DrawCutscene2DSubtitles(canvas, scene, p, t, playback.GetTextSource(), *subtitles);
    }
    canvas.PopClip();
    const Cutscene2DEdgeLines edges = GetCutscene2DEdgeLines(fit, rect);
    for (std::int32_t i = 0; i < edges.count; ++i) {
        const PixelRect& line = edges.lines[static_cast<std::size_t>(i)];
        canvas.FillRect(line.x, line.y, line.w, line.h, kCutsceneEdgeColour, kCutsceneBlend);
    }
}

}  // namespace kor::ui
