#pragma once

#include "core/SharedPtr.h"
#include "core/math/Matrix.h"
#include "graphics/shaders/FeatureMask.h"
#include "graphics/ui/gui/BufferBlockQueue.h"
#include "graphics/ui/gui/GuiCanvas.h"
#include "graphics/ui/gui/GuiProgramSource.h"
#include "graphics/ui/gui/GuiVertices.h"
#include "hal/render/buffers/ContentHashCache.h"
#include "hal/render/state/DrawState.h"

#include <cstdint>
#include <vector>

namespace kor::render {
class RenderContext;
class Texture_OGL;
class VertexLayout;
struct SamplerState;
}  // namespace kor::render

namespace kor::graphics {

class InterfaceOwner;

// One quad or line batch's GPU side: its program, layout, per-flush buffer queue, static index
// buffer (none for lines) and the vertex input state its draws use.
struct GUIBatch {
    kor::shared_ptr<GuiProgram> program;
    kor::shared_ptr<render::VertexLayout> layout;
    DynamicBufferQueue queue;
    render::IndexBuffer indexBuffer;
    std::uint16_t indexType = 0x1403;
    render::VertexInputState input;
};

// The indexed-triangle batch: growable vertex and 16-bit index arrays with a queue for each.
struct GUITriangleBatch {
    kor::shared_ptr<GuiProgram> program;
    kor::shared_ptr<render::VertexLayout> layout;
    render::VertexInputState input;
    std::vector<GuiVertex> vertices;
    std::vector<std::uint16_t> indices;
    // The room the arrays have (2,048 each, raised for a polygon that needs more).
    std::size_t vertexReserve = 0;
    std::size_t indexReserve = 0;
    TriangleVertexQueue vertexQueue;
    IndexBufferQueue indexQueue;
};

// The 2-D interface renderer: turns interface primitives into vertices of one of four batch kinds
// (0 float quads, 1 indexed triangles, 2 integer quads, 3 lines), keeps one batch open and draws
// it with one call when the next primitive cannot join, when it is full or when a caller flushes.
// Output goes to the render target of the draw state on top of its stack. Owned by the renderer
// object; main thread only.
class GUIManager final : public GuiCanvas {
public:
    enum BatchKind : std::int32_t { kFloatQuads = 0, kTriangles = 1, kQuads = 2, kLines = 3 };

    static constexpr std::uint32_t kQuadVertexCapacity = 16384;      // 4,096 quads
    static constexpr std::uint32_t kFloatQuadVertexCapacity = 512;   // 128 quads
    static constexpr std::uint32_t kLineVertexCapacity = 32768;      // 16,384 lines
    static constexpr std::uint32_t kTriangleReserve = 2048;
    // 16-bit indices address no more vertices than this in one batch.
    static constexpr std::size_t kMaxTriangleVertices = 65536;
    static constexpr std::uint32_t kConstantsSize = 80;
    static constexpr float kUntextured = -65000.0f;
    static constexpr std::int32_t kDefaultPivot = -999999;

    // owner gives the clip rectangle and the scaler and must outlive the manager; programs too.
    GUIManager(InterfaceOwner& owner, GuiProgramSource& programs);
    ~GUIManager() override;
    GUIManager(const GUIManager&) = delete;
    GUIManager& operator=(const GUIManager&) = delete;
    // The programs it draws with, for whoever draws beside it.
    GuiProgramSource& GetPrograms() const { return m_programs; }

    // Layouts, CPU arrays, index data and the two static index buffers; false when either index
    // buffer could not be made.
    bool CreateResources();
    // Releases every GPU object (buffers after the recorded frame when off the render thread);
    // CreateResources must run again before drawing.
    void ReleaseResources();
    // ReleaseResources, then returns the stacked draw states' pooled objects.
    void Shutdown();
    // Frame start: trims the queues, empties the triangle arrays, ages the constants cache, keeps
    // last frame's draw count and zeroes the counts.
    void ResetFrame();
    // Drops the pending primitives without drawing them.
    void ResetBatches();

    // GuiCanvas.
    void DrawQuad(std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1, std::uint32_t colour, float s0,
                  float t0, float s1, float t1, render::Texture_OGL* diffuse, render::Texture_OGL* mask,
                  bool maskTransition, std::int32_t blendMode, std::uint32_t tilesU, std::uint32_t tilesV) override;
    // An opaque full-target rectangle with nothing pending is a clear of the target.
    void FillRect(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height, std::uint32_t colour,
                  std::int32_t blendMode) override;
    void DrawImage(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height, std::uint32_t colour,
                   float s0, float t0, float s1, float t1, render::Texture_OGL* texture,
                   std::int32_t blendMode) override;
    void DrawSprite(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height, std::uint32_t colour,
                    const SpriteRef& sprite, std::int32_t blendMode) override;
    std::int32_t GetTargetWidth() const override { return m_targetWidth; }
    std::int32_t GetTargetHeight() const override { return m_targetHeight; }
    // 2: the size given to SetTarget; any other: the screen size in interface units.
    std::int32_t GetTargetMode() const { return m_targetMode; }

    // Further primitives.
    void DrawRectOutline(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height,
                         std::int32_t thickness, std::uint32_t colour, std::int32_t blendMode);
    void DrawEdgeFade(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height,
                      std::uint32_t outerColour, std::uint32_t innerColour, bool bevelSide);
    void DrawTiled(std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1, std::uint32_t colour, float s0,
                   float t0, float s1, float t1, render::Texture_OGL* texture, std::int32_t spaceLeft,
                   std::int32_t spaceRight, std::int32_t spaceBottom, std::int32_t spaceTop, std::int32_t maxTilesX,
                   std::int32_t maxTilesY);
    void DrawSpriteWithClip(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height,
                            std::uint32_t colour, const SpriteRef& sprite);
    // matrixA then matrixB applied to the position as a row vector (matrices row by row).
    void DrawProjectedSprite(const float position[3], std::int32_t width, std::int32_t height,
                             const math::Matrix4& matrixB, const math::Matrix4& matrixA, std::uint32_t colour,
                             float s0, float t0, float s1, float t1, render::Texture_OGL* texture, bool divideByW,
                             float offsetX, float offsetY);
    void DrawTransformedImage(std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1, std::uint32_t colour,
                              float s0, float t0, float s1, float t1, render::Texture_OGL* texture,
                              std::int32_t blendMode, float angle, std::int32_t pivotX, std::int32_t pivotY);
    void DrawTransformedImageFloat(float x0, float y0, float x1, float y1, std::uint32_t colour, float s0, float t0,
                                   float s1, float t1, render::Texture_OGL* texture, float angle);
    void DrawRotatedTiles(std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1, float s0, float t0,
                          float s1, float t1, render::Texture_OGL* texture, float angle);
    // corners: four points (x, y), drawn in this order.
    void DrawQuadCorners(const float corners[8], std::uint32_t colour, float s0, float t0, float s1, float t1,
                         render::Texture_OGL* texture, std::int32_t blendMode);
    void DrawQuadFloat(float x0, float y0, float x1, float y1, std::uint32_t colour, float s0, float t0, float s1,
                       float t1, render::Texture_OGL* texture);
    void DrawQuadCornersFloat(const float corners[8], std::uint32_t colour, float s0, float t0, float s1, float t1,
                              render::Texture_OGL* texture);
    void DrawLine(float x0, float y0, float x1, float y1, float width, std::uint32_t colour, std::int32_t blendMode,
                  bool forceLine);
    void DrawLine3D(const float p0[3], const float p1[3], float width, const math::Matrix4& matrixB,
                    const math::Matrix4& matrixA, std::uint32_t colour);
    void FillQuadPoints(const float points[8], std::uint32_t colour, std::int32_t blendMode);
    // vertexData: per vertex x, y, the colour (layout bit 0), s and t in 12.20 fixed point (layout
    // bit 1); indices: three per triangle, relative to the first vertex. A polygon that 16-bit
    // indices cannot address, or whose indices leave its vertices, is refused.
    void DrawPolygon(const std::int32_t* vertexData, std::int32_t vertexCount, const std::int32_t* indices,
                     std::int32_t indexCount, std::uint32_t layout, std::uint32_t colour, float s, float t,
                     render::Texture_OGL* texture, bool skipClipTest);
    bool HasTriangleRoom(std::size_t vertexCount, std::size_t indexCount) const;

    // Draws the open batch; sampler (may be null) goes with both texture bindings.
    void Flush(const render::SamplerState* sampler);
    // Flush, then a copy of state goes on the stack.
    void PushDrawState(const render::DrawState& state);
    // Flush, then the top state leaves the stack and the blend mode becomes 0.
    void PopDrawState();

    // mode 2: the given size; any other: the screen size in interface units.
    void SetTarget(std::int32_t mode, std::int32_t width, std::int32_t height);
    void RefreshTargetSize(bool force);
    void UpdateTargetMetrics();
    // Interface units to target pixels, in place.
    void ScaleForTarget(float& x, float& y) const;

    // The script-set interface viewport in interface units; all -1 for none.
    void SetReferenceViewport(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height);
    bool IsViewportOutOfBounds() const { return m_viewportOutOfBounds; }

    // The option word of shader features; the renderer sets bits 42 and 51 after CreateResources.
    FeatureMask& GetFeatureMask() { return m_featureMask; }
    const math::Matrix4& GetProjection() const { return m_projection; }
    std::int32_t GetBatchKind() const { return m_batchKind; }
    std::uint32_t GetPrimitiveCount() const { return m_primitiveCount; }
    std::int32_t GetBlendMode() const { return m_blendMode; }
    std::uint32_t GetDrawCallsThisFrame() const { return m_drawCallsThisFrame; }
    std::uint32_t GetDrawCallsLastFrame() const { return m_drawCallsLastFrame; }
    // Flushes whose buffer upload failed and whose draw was left out.
    std::uint32_t GetSkippedDraws() const { return m_skippedDraws; }
    std::uint32_t GetTargetPixelWidth() const { return m_targetPixelWidth; }
    std::uint32_t GetTargetPixelHeight() const { return m_targetPixelHeight; }
    float GetPixelsPerUnit() const { return m_pixelsPerUnit; }
    float GetPixelsPerViewportUnit() const { return m_pixelsPerViewportUnit; }
    std::size_t GetDrawStateDepth() const { return m_drawStates.size(); }
    // The draw state pushed last, null when none is.
    const render::DrawState* GetTopDrawState() const { return m_drawStates.empty() ? nullptr : &m_drawStates.back(); }
    const GUIBatch& GetBatch(std::int32_t kind) const;
    const GUITriangleBatch& GetTriangleBatch() const { return m_triangles; }
    const ContentHashCache& GetConstantsCache() const { return m_constants; }
    InterfaceOwner& GetOwner() const { return m_owner; }

private:
    // The owner's clip rectangle as the primitives test it; inactive while no clip is set.
    struct ClipEdges {
        bool active = false;
        std::int32_t left = -1;
        std::int32_t top = -1;
        std::int32_t right = -1;
        std::int32_t bottom = -1;
    };
    GUIBatch& Batch(std::int32_t kind);
    ClipEdges Clip() const;
    // Mode 0 with an opaque colour takes the open batch's mode.
    std::int32_t SubstituteMode(std::int32_t mode, std::uint32_t colour) const;
    // Flushes unless the open batch is of kind with no mask and no transition, then starts kind
    // with the texture (kept when null) and mode.
    void StartBatch(std::int32_t kind, render::Texture_OGL* texture, std::int32_t mode, std::uint32_t capacity);
    struct QuadTexels;
    static QuadTexels TiledTexels(float s0, float t0, float s1, float t1, std::uint32_t tilesU, std::uint32_t tilesV);
    // DrawQuad with a clip rectangle set or a batch to start.
    void DrawQuadOutlined(std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1, std::uint32_t colour,
                          float s0, float t0, float s1, float t1, render::Texture_OGL* diffuse,
                          render::Texture_OGL* mask, bool maskTransition, std::int32_t blendMode,
                          std::uint32_t tilesU, std::uint32_t tilesV);
    // Whether the quad array holds four more vertices (it holds none without resources).
    bool HasQuadRoom() const { return m_quadVertexCount + 4 <= m_quadVertices.size(); }
    // The next quad's four vertices in the quad array, counted as written; HasQuadRoom first.
    GuiVertex* TakeQuad();
    // Appends the quad's vertices to the open quad batch (the corners in target pixels, y down).
    void WriteQuad(std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1, std::uint32_t colour,
                   const QuadTexels& texels);
    void AppendQuad(const GuiVertex (&vertices)[4]);
    void AppendFloatQuad(const GuiFloatVertex (&vertices)[4]);
    // Makes the triangle arrays hold at least this many more vertices and indices.
    void ReserveTriangles(std::size_t vertices, std::size_t indices);
    void BuildLayouts();
    void SetShaderConstants(render::DrawState& state, GuiProgram& program, bool lines,
                            const render::SamplerState* sampler);
    // False when the uniform buffer of the constants could not be made.
    bool UploadConstants();
    render::RenderContext* Context() const;

    InterfaceOwner& m_owner;
    GuiProgramSource& m_programs;
    std::int32_t m_targetMode = 1;
    FeatureMask m_featureMask;
    std::int32_t m_targetWidth = -1;
    std::int32_t m_targetHeight = -1;
    std::vector<render::DrawState> m_drawStates;
    std::int32_t m_batchKind = kQuads;
    std::uint32_t m_primitiveCount = 0;
    std::uint32_t m_primitiveCapacity = 0;
    render::Texture_OGL* m_diffuse = nullptr;
    render::Texture_OGL* m_mask = nullptr;
    bool m_maskTransition = false;
    std::int32_t m_blendMode = 1;
    float m_lineWidth = 1.0f;

    // Kinds 2, 0 and 3.
    GUIBatch m_quads;
    GUIBatch m_floatQuads;
    GUIBatch m_lines;
    std::vector<GuiVertex> m_quadVertices;
    std::vector<GuiFloatVertex> m_floatQuadVertices;
    std::vector<GuiLineVertex> m_lineVertices;
    std::uint32_t m_quadVertexCount = 0;
    std::uint32_t m_floatQuadVertexCount = 0;
    std::uint32_t m_lineVertexCount = 0;
    GUITriangleBatch m_triangles;

    float m_lineCorners[8] = {};
    ContentHashCache m_constants;
    std::uint32_t m_constantsSize = 0;
    GuiConstants m_constantsBlock;
    std::int32_t m_referenceViewport[4] = {-1, -1, -1, -1};
    bool m_viewportOutOfBounds = false;
    math::Matrix4 m_projection;
    std::uint32_t m_drawCallsThisFrame = 0;
    std::uint32_t m_drawCallsLastFrame = 0;
    std::uint32_t m_skippedDraws = 0;
    std::uint32_t m_targetPixelWidth = 1;
    std::uint32_t m_targetPixelHeight = 1;
    float m_pixelsPerUnit = 1.0f;
    float m_pixelsPerViewportUnit = 1.0f;
    bool m_hasResources = false;
};

}  // namespace kor::graphics
