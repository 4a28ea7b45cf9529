#pragma once

#include "core/SharedPtr.h"
#include "hal/render/DeviceResource.h"
#include "hal/render/buffers/ContentHashCache.h"
#include "hal/render/shaders/OGL/ShaderProgram_OGL.h"
#include "hal/render/vertex/VertexLayout.h"

#include <cstdint>
#include <memory>

namespace kor::render {

class DrawState;

// Program slots of the primitive set.
enum PrimitiveShaderSlot : std::int32_t {
    PrimShader_Pos = 0,
    PrimShader_Colour = 1,
    PrimShader_ColourUniform = 2,
    PrimShader_UV = 3,
    PrimShader_UVExplicitDepth = 4,
    PrimShader_UVExplicitDepthMultisample = 5,
    PrimShader_UVColour = 6,
    PrimShader_UVColourArray = 7,
    PrimShader_UVColourMultisample = 8,
    PrimShader_UVColourUint = 9,
    PrimShader_UV4Colour = 10,
    PrimShader_UVDepth = 11,
    PrimShader_UVsRGB = 12,
    PrimShader_ImageCube = 13,
    PrimShader_Image2DDepth = 14,
    PrimShader_Image2DDepthMultisample = 15,
    PrimShader_Image2DSeparateRGBA = 16,
    PrimShader_ImageCubeDepth = 17,
    PrimShader_Image3D = 18,
    PrimShader_RegionUV = 19,
    PrimShader_RegionUVDepth = 20,
    PrimShader_RegionUVsRGB = 21,
    PrimShader_RegionUVColourMultisample = 22,
    PrimShader_Count = 23,
};

// The "PrimitiveShaderConsts" block, std140: matrices as four rows each.
struct PrimitiveShaderConsts {
    float worldMat[16] = {};
    float viewProjMat[16] = {};
    float colour[4] = {};
    float srcUVRegion[4] = {};  // x, y, width, height in texture coordinates
    float explicitDepth = 0.0f;
    float sliceZ = 0.0f;
    std::int32_t cubemapFace = 0;
    std::int32_t spare1 = 0;

    // Both matrices identity, everything else 0.
    static PrimitiveShaderConsts Identity();
};
static_assert(sizeof(PrimitiveShaderConsts) == 176, "the constant block is 176 bytes");

// The process-wide set of small programs that draw untransformed primitives: flat colours,
// textured quads, depth copies, cube-map, 3-D and multisampled sources. Built once by Get() on the
// calling thread (which needs a GL context); slots whose device feature is missing stay unbuilt.
class PrimitiveShaders : public DeviceResource {
public:
    static constexpr std::uint32_t kConstantsSize = sizeof(PrimitiveShaderConsts);

    // Registers with the device (resource and frame listener) when one exists; builds nothing.
    PrimitiveShaders();
    // Releases the programs and the constant buffers.
    ~PrimitiveShaders() override;
    PrimitiveShaders(const PrimitiveShaders&) = delete;
    PrimitiveShaders& operator=(const PrimitiveShaders&) = delete;

    // Builds the programs. False, with every program released, when a build failed.
    bool Create();

    // The shared set, constructed and built on first use (under a process-wide mutex). Null only
    // without a render device.
    static PrimitiveShaders* Get();
    // The shared set when it exists, else null; never builds.
    static PrimitiveShaders* Find();
    // Deletes the shared set (thread with the device's GL context current). None is fine.
    static void DestroyShared();

    // The slot's program ("PRIM_SHADER_..."; unbuilt programs have no GL name) and vertex layout.
    ShaderProgram_OGL& GetProgram(std::int32_t slot) { return *m_programs[slot]; }
    const kor::shared_ptr<VertexLayout>& GetLayout(std::int32_t slot) const { return m_layouts[slot]; }
    static const char* GetProgramName(std::int32_t slot);
    // 176 when the programs read a uniform buffer, else 0 (loose uniforms).
    std::uint32_t GetConstantsSize() const { return m_constantsSize; }
    kor::ContentHashCache& GetConstants() { return m_constants; }

private:
    // Ages the constant buffers once per presented frame.
    struct FrameListener final : DeviceListener {
        PrimitiveShaders* owner = nullptr;
        void OnFramePresented() override;
    };

    bool BuildSlot(std::int32_t slot);
    void ReleaseConstants();
    void ReleasePrograms();

    std::unique_ptr<ShaderProgram_OGL> m_programs[PrimShader_Count];
    kor::shared_ptr<VertexLayout> m_layouts[PrimShader_Count];
    kor::ContentHashCache m_constants;
    std::uint32_t m_constantsSize = 0;
    FrameListener m_listener;
};

namespace PrimitiveShader {

// Feeds the block to a draw with program: through a uniform buffer bound at slot 0 of both binding
// groups of the draw state's pipeline (made when missing), or as loose uniforms on the program.
// Recording thread.
void SetUniforms(PrimitiveShaders& shaders, DrawState& state, ShaderProgram_OGL& program,
                 const PrimitiveShaderConsts& constants);

}  // namespace PrimitiveShader

}  // namespace kor::render
