#pragma once

#include "core/SharedPtr.h"
#include "hal/render/DeviceResource.h"
#include "hal/render/buffers/ContentHashCache.h"
#include "hal/render/buffers/OGL/BufferInterface_OGL.h"
#include "hal/render/shaders/OGL/ShaderProgram_OGL.h"
#include "hal/render/state/DrawState.h"
#include "hal/render/vertex/VertexLayout.h"

#include <cstdint>
#include <memory>

namespace kor::render {

class RenderContext;
class RenderTarget_OGL;
struct BlitPlan;

// Program slots of the copy set (in set order).
enum CopyProgram : std::int32_t {
    CopyProgram_ColourDepth = 0,
    CopyProgram_ColourDepthDownsample,
    CopyProgram_Colour,
    CopyProgram_Depth,
    CopyProgram_DepthDownsample,
    CopyProgram_ColourDepthMS,
    CopyProgram_ColourDepthDownsampleMS,
    CopyProgram_ColourMS,
    CopyProgram_DepthMS,
    CopyProgram_DepthDownsampleMS,
    CopyProgram_ColourSlice,
    CopyProgram_ColourSliceMS,
    CopyProgram_DepthSlice,
    CopyProgram_DepthSliceMS,
    CopyProgram_ColourDepthSlice,
    CopyProgram_ColourDepthSliceMS,
    CopyProgram_Count,
    CopyProgram_None = -1,
};

// The sixteen programs that copy colour and/or depth between render targets by drawing a
// full-screen quad: plain, 2:1 depth-downsampling (farthest of each 2 x 2), multisampled (sample 0)
// and sub-rectangle ("slice") copies. One set per primary GL context, used on its owning thread.
class CopyShaders final : public DeviceListener {
public:
    // Registers as a device listener and prepares the layout; creates no GL object.
    CopyShaders();
    // Releases everything and leaves the device's listeners.
    ~CopyShaders() override;
    CopyShaders(const CopyShaders&) = delete;
    CopyShaders& operator=(const CopyShaders&) = delete;

    // Owning thread: creates the quad buffer and builds the programs the device can run. True
    // when everything succeeded; a context goes on without the programs that failed.
    bool CreateGLObjects();
    // Builds program from the two sources and binds its "ResolverShaderConsts" block to slot 0.
    bool BuildProgram(ShaderProgram_OGL& program, const std::string& vertexSource, const std::string& fragmentSource,
                      const VertexLayout& layout);
    // Owning thread: gives every GL object back.
    void Release();

    // Main thread: submits the ageing of the constant buffers.
    void OnFramePresented() override;

    ShaderProgram_OGL& GetProgram(std::int32_t slot) { return *m_programs[slot]; }
    kor::ContentHashCache& GetConstants() { return m_constants; }
    VertexInputState& GetVertexInput() { return m_vertexInput; }
    const kor::shared_ptr<VertexLayout>& GetLayout() const { return m_layout; }
    BufferInterface_OGL& GetQuad() { return m_quadVertexBuffer; }

private:
    BufferInterface_OGL m_quadVertexBuffer;
    kor::shared_ptr<VertexLayout> m_layout;
    std::unique_ptr<ShaderProgram_OGL> m_programs[CopyProgram_Count];
    VertexInputState m_vertexInput;
    kor::ContentHashCache m_constants;
    std::uint32_t m_quadBytes = 0;
};

// The program a copy with this plan and mask (0x4000 colour, 0x100 depth) draws with;
// CopyProgram_None when the mask names neither.
std::int32_t ChooseCopyProgram(const BlitPlan& plan, std::uint32_t mask);

// Owning thread of context: draws the copy the plan describes with the chosen program into the
// plan's destination. Nothing when the program is missing (not built, or failed).
void ResolveDepthColour(CopyShaders& shaders, RenderContext& context, const BlitPlan& plan, std::uint32_t mask);

// Owning thread of context: a copy between two render targets (neither null) chosen by the blit
// plan: image copies where allowed, else a framebuffer blit where allowed, else the copy programs
// of the context. Rectangles are x0, y0, x1, y1; filter carries the option bits and, in bit 0,
// linear scaling. Nothing when the plan is not valid.
void CopyBetweenTargets(RenderContext& context, RenderTarget_OGL* source, RenderTarget_OGL* destination,
                        std::uint32_t mask, std::uint32_t filter, const std::int32_t sourceRect[4],
                        const std::int32_t destinationRect[4]);

}  // namespace kor::render
