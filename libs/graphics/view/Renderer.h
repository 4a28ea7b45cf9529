#pragma once

#include <cstdint>

namespace kor {
class ThreadPool;
}

namespace kor::render {
class DrawState;
class RenderContext;
}  // namespace kor::render

namespace kor::graphics {

class DepthDownsamplePass;
class EffectRegistry;
class RenderList;
class ScenePass;
class ShaderManager;

// A renderer that draws its own share of every whole-bucket draw of a pass (the particles).
class BucketDrawExtra {
public:
    virtual ~BucketDrawExtra() = default;
    virtual void DrawPass(render::RenderContext* context, render::DrawState& drawState, const RenderList& list,
                          std::uint32_t passType, EffectRegistry& registry) = 0;
};

// What the passes and lists read of the renderer that owns them.
struct Renderer {
    render::RenderContext* context = nullptr;  // not owned; null: no GL work
    BucketDrawExtra* particleRenderer = nullptr;  // not owned; may be null
    // The client's frame number, which tells how old an occlusion buffer is.
    std::uint32_t frameNumber = 0;
    // Shader programs made so far: program numbers in draw keys lie below it.
    std::uint32_t programCount = 0;
    ShaderManager* shaders = nullptr;                 // not owned; null: nothing that needs a program draws
    DepthDownsamplePass* depthDownsample = nullptr;  // not owned; null: no occlusion depth is requested
    ThreadPool* workerPool = nullptr;                // not owned; null: occlusion reprojection runs inline
    // The passes the occlusion source is chosen from (not owned; null: none).
    ScenePass* geometryPass = nullptr;
    ScenePass* forwardPass = nullptr;
};

}  // namespace kor::graphics
