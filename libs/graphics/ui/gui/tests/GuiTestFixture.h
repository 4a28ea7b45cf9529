/*
 * Sets up a GUIManager on the fake device for a test and turns the buffers it fills back into
 * typed vertices. Open creates the device, then the owner and its GUI, pushes an output state and
 * clears the call log, so a test starts with nothing recorded. After a Flush the reading helpers
 * copy the newest buffer of a batch's queue, and Draws picks the draw calls out of the log.
 * TearDown takes everything down again, users before the things they use.
 */
#pragma once

// The 2-D renderer on the fake render device: every GL call is recorded and every buffer's bytes
// can be read back, so batches are checked byte by byte without a display.
#include "core/threadpool/ThreadPool.h"
#include "graphics/ui/gui/GUIManager.h"
#include "graphics/ui/gui/InterfaceOwner.h"
#include "graphics/ui/gui/testing/FakeScalerDisplay.h"
#include "graphics/ui/gui/testing/RecordingGuiProgramSource.h"
#include "hal/render/GLEnums.h"
#include "hal/render/RenderContext.h"
#include "hal/render/RenderDevice.h"
#include "hal/render/buffers/BufferPool.h"
#include "hal/render/testing/FakeDevice.h"
#include "hal/render/TextureFormat.h"
#include "hal/render/textures/OGL/Texture_OGL.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace kor::graphics {

// A texture that only describes itself: a GL name for the bindings, never a GL object.
class DescribedTexture final : public render::Texture_OGL {
public:
    DescribedTexture(std::uint32_t name, std::int32_t width, std::int32_t height,
                     std::int32_t format = render::TextureFormat_RGBA8, std::int32_t levels = 1)
        : render::Texture_OGL(render::kTexture2D)
    {
        // Name and description are written straight into the base class's fields, without Create,
        // so nothing is allocated or uploaded.
        m_glName = name;
        m_desc.width = width;
        m_desc.height = height;
        m_desc.format = format;
        m_desc.mipLevels = levels;
    }
    // This body runs before the base destructor, which therefore finds no name and has no GL
    // object to delete.
    ~DescribedTexture() override { m_glName = 0; }
};

class GuiFakeDeviceTest : public ::testing::Test {
protected:
    // Must equal the height given to m_display below, because tests expect y to be stored as
    // kHeight - y.
    static constexpr std::int32_t kHeight = 600;

    void SetUp() override { Open(false); }
    // Kept apart from SetUp so that a fixture can open a deferred context instead. A failed ASSERT
    // returns from here at once, leaving the later members unset.
    void Open(bool deferred)
    {
        ASSERT_TRUE(m_fake.Create([&](render::RenderContextSettings& s) {
            s.deferred = deferred;
            s.workerContexts = deferred;
        }));
        // Set between creating the device and creating the GUI, so the GUI is built with uniform
        // buffers reported as available.
        m_fake.device->deviceCaps.m_GLUniformBufferObject = true;
        m_owner = std::make_unique<InterfaceOwner>(m_display, false);
        ASSERT_TRUE(m_owner->CreateGui(m_programs));
        m_output.GetOutputState();  // the back buffer
        // Stays pushed for the whole test, which is why m_output is a member and not a local.
        Gui().PushDrawState(m_output);
        Gui().RefreshTargetSize(true);
        // Drops the calls made during setup, so they cannot show up in a test's first Draws.
        Gl().TakeCalls();
    }
    void TearDown() override
    {
        // The GUI goes first, while the pools and the device behind its buffers still exist.
        m_owner.reset();
        render::BufferPool::DestroyPools();
        render::RenderDevice::Destroy();
        ThreadPool::DestroyDefault();
    }

    GUIManager& Gui() { return *m_owner->GetGui(); }
    render::RecordingGLDrawDriver& Gl() { return m_fake.driver->drawDriver; }

    template <class Vertex>
    std::vector<Vertex> Read(const render::BufferInterface_OGL& buffer)
    {
        const std::vector<unsigned char> bytes = Gl().BufferContents(buffer.GetGLName());
        // Bounded by both the recorded bytes and the buffer's own size, and rounded down to whole
        // elements, so a partial one at the end is left out.
        std::vector<Vertex> out(std::min<std::size_t>(bytes.size(), buffer.GetSize()) / sizeof(Vertex));
        // An empty vector may hand out a null pointer, which memcpy must not be given even for
        // zero bytes.
        if (!out.empty())
            std::memcpy(out.data(), bytes.data(), out.size() * sizeof(Vertex));
        return out;
    }
    // The vertices of the last flushed batch of kind.
    std::vector<GuiVertex> QuadVertices() { return Read<GuiVertex>(Gui().GetBatch(GUIManager::kQuads).queue.Newest()); }
    std::vector<GuiFloatVertex> FloatVertices()
    {
        return Read<GuiFloatVertex>(Gui().GetBatch(GUIManager::kFloatQuads).queue.Newest());
    }
    std::vector<GuiLineVertex> LineVertices()
    {
        return Read<GuiLineVertex>(Gui().GetBatch(GUIManager::kLines).queue.Newest());
    }
    // Triangles keep vertices and indices in separate queues, so each has its own reader.
    std::vector<GuiVertex> TriangleVertices() { return Read<GuiVertex>(Gui().GetTriangleBatch().vertexQueue.Newest()); }
    std::vector<std::uint16_t> TriangleIndices()
    {
        return Read<std::uint16_t>(Gui().GetTriangleBatch().indexQueue.Newest());
    }
    // The draw calls logged since the last look.
    std::vector<std::string> Draws()
    {
        std::vector<std::string> draws;
        // Taking empties the whole log, so calls that are not draws are gone as well after this.
        for (std::string& call : Gl().TakeCalls()) {
            if (call.rfind("Draw", 0) == 0)
                draws.push_back(std::move(call));
        }
        return draws;
    }

    render::FakeDevice m_fake;
    FakeScalerDisplay m_display{800, 600};
    RecordingGuiProgramSource m_programs;
    // Declared after the display and the program source it is given, so it is destroyed before
    // them even if TearDown did not reset it.
    std::unique_ptr<InterfaceOwner> m_owner;
    render::DrawState m_output;
};

}  // namespace kor::graphics
