// GPU read-back on the real renderer: the path table, the bytes each path returns, the slot
// rotation, the countdowns with and without fences, and the shared storage-pass target.
#include "hal/render/readback/GpuReadback.h"
#include "hal/render/rendertargets/OGL/RenderTarget_OGL.h"
#include "hal/render/shaders/HalCaches.h"
#include "hal/render/testing/OGL/GLTestDevice.h"
#include "hal/render/textures/OGL/Texture_OGL.h"

#include "core/testing/WaitFor.h"

#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace kor::render {
namespace {

TEST(GpuReadbackPathTest, PathFollowsTheCapabilities)
{
    // The sets are derived from one another by switching single capabilities, so two rows with the
    // same format show what one capability changes.
    DeviceCaps full;
    full.m_GLShaderStorageBufferObject = true;
    full.m_GLMapBufferRange = true;
    full.m_GLTextureFloat = true;
    full.m_GLPixelBufferObject = true;
    DeviceCaps noFloat = full;
    noFloat.m_GLTextureFloat = false;
    DeviceCaps intel = full;
    intel.m_GLIntelMapTexture = true;
    DeviceCaps pixelOnly = full;
    pixelOnly.m_GLShaderStorageBufferObject = false;
    DeviceCaps mapBufferOnly = pixelOnly;
    mapBufferOnly.m_GLMapBufferRange = false;
    mapBufferOnly.m_GLMapBuffer = true;
    DeviceCaps none;

    // The rows fix the order of preference: direct mapping, then storage for the formats that
    // allow it, then a pixel buffer, then plain memory. Float textures matter only to float
    // formats: without them R32F falls back to a pixel buffer while RGBA8 still uses storage.
    const struct {
        const char* name;
        const DeviceCaps* caps;
        std::int32_t format;
        ReadbackPath path;
    } cases[] = {
        {"rgba8", &full, TextureFormat_RGBA8, ReadbackPath::Storage},
        {"bgra8", &full, TextureFormat_BGRA8, ReadbackPath::Storage},
        {"r32f", &full, TextureFormat_R32F, ReadbackPath::Storage},
        {"rgba32f", &full, TextureFormat_RGBA32F, ReadbackPath::Storage},
        {"rg16f never stores", &full, TextureFormat_RG16F, ReadbackPath::PixelBuffer},
        {"float without float textures", &noFloat, TextureFormat_R32F, ReadbackPath::PixelBuffer},
        {"rgba8 without float textures", &noFloat, TextureFormat_RGBA8, ReadbackPath::Storage},
        {"intel mapping first", &intel, TextureFormat_RGBA8, ReadbackPath::DirectMapping},
        {"no storage blocks", &pixelOnly, TextureFormat_RGBA8, ReadbackPath::PixelBuffer},
        {"plain map buffer", &mapBufferOnly, TextureFormat_RGBA8, ReadbackPath::PixelBuffer},
        {"nothing", &none, TextureFormat_RGBA8, ReadbackPath::Memory},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(GpuReadback::ChoosePath(*c.caps, c.format), c.path);
    }
    // Storage copies need both a suitable format and storage blocks; each of these two calls lacks
    // one of them.
    EXPECT_FALSE(GpuReadback::UsesStorageCopy(full, TextureFormat_RG16F));
    EXPECT_FALSE(GpuReadback::UsesStorageCopy(mapBufferOnly, TextureFormat_RGBA8));
}

// Runs read-backs on a real GL device. The path follows the device's capabilities, so a test has
// to lower them before it constructs the GpuReadback. Upload fills the current target, Request
// copies it into a slot, and MapBytes fetches the bytes of the slot whose turn it is.
class GpuReadbackTest : public GLTestDevice {
protected:
    // The shader caches outlive a device: empty them while its context still exists.
    void TearDown() override
    {
        // Without a window the set-up did not get as far as a context, and there is nothing to
        // release in it.
        if (m_window) {
            GpuReadback::ReleaseDefaults();
            DestroyHalCaches();
        }
        // Has to come last, since it takes down the context that the releases above need.
        GLTestDevice::TearDown();
    }

    // Forces the capabilities down to the pixel-buffer or the memory path.
    void ForceNoStorage() { m_device->deviceCaps.m_GLShaderStorageBufferObject = false; }
    // Storage has to go as well, because it is preferred and would be chosen before memory is
    // considered.
    void ForceMemory()
    {
        ForceNoStorage();
        m_device->deviceCaps.m_GLPixelBufferObject = false;
    }

    // Bytes of a w x h image of the format with every byte different (floats stay exact).
    static std::vector<std::uint8_t> Pattern(std::int32_t format, std::uint32_t width, std::uint32_t height,
                                             std::uint32_t seed)
    {
        const std::uint32_t bytesPerPixel = GetFormatBitsPerPixel(format) / 8;
        std::vector<std::uint8_t> bytes(width * height * bytesPerPixel);
        // Floats go in steps of a quarter, which binary floats hold exactly, so results can be
        // compared byte by byte. With seed 3 the first values are -2.25 and -2.
        if (format == TextureFormat_R32F || format == TextureFormat_RGBA32F) {
            for (std::size_t i = 0; i < bytes.size() / 4; ++i) {
                const float value = static_cast<float>(i + seed) * 0.25f - 3.0f;
                std::memcpy(&bytes[i * 4], &value, 4);
            }
        } else {
            // Steps of 7 repeat only after 256 bytes, so the small images used here have no two
            // equal bytes. With seed 3 they start 94, 101, 108 and wrap at 256.
            for (std::size_t i = 0; i < bytes.size(); ++i)
                bytes[i] = static_cast<std::uint8_t>(i * 7 + seed * 31 + 1);
        }
        return bytes;
    }

    static void Upload(GpuReadback& readback, std::int32_t format, std::uint32_t width, std::uint32_t height,
                       const std::vector<std::uint8_t>& bytes)
    {
        kor::shared_ptr<RenderTarget_OGL> target = readback.GetCurrentTarget();
        // A failed ASSERT leaves only this helper, not the calling test, which then goes on and
        // fails on its comparison.
        ASSERT_TRUE(target);
        ASSERT_FALSE(target->GetColourTextures().empty());
        target->GetColourTextures()[0]->UploadSubImage(0, 0, 0, 0, static_cast<std::int32_t>(width),
                                                       static_cast<std::int32_t>(height), 1, format, bytes.data());
    }

    // Copies the bytes out before Unmap ends the mapping. A map without data gives an empty
    // vector, which no pattern equals, so the comparison in the test reports it. Unmap is called
    // in both cases.
    static std::vector<std::uint8_t> MapBytes(GpuReadback& readback)
    {
        ReadbackMapping mapping;
        readback.Map(mapping);
        EXPECT_EQ(mapping.readback, &readback);
        std::vector<std::uint8_t> bytes;
        if (mapping.data)
            bytes.assign(static_cast<const std::uint8_t*>(mapping.data),
                         static_cast<const std::uint8_t*>(mapping.data) + mapping.byteSize);
        readback.Unmap(mapping);
        return bytes;
    }
};

TEST_F(GpuReadbackTest, EveryPathReturnsTheTexelsRowZeroFirst)
{
    // Width and height differ and the rows have different contents, so swapped sizes or flipped
    // rows would change the bytes.
    constexpr std::uint32_t kW = 5;
    constexpr std::uint32_t kH = 3;
    const struct {
        const char* name;
        ReadbackPath path;
        std::int32_t format;
    } cases[] = {
        {"storage rgba8", ReadbackPath::Storage, TextureFormat_RGBA8},
        {"storage bgra8", ReadbackPath::Storage, TextureFormat_BGRA8},
        {"storage r32f", ReadbackPath::Storage, TextureFormat_R32F},
        {"storage rgba32f", ReadbackPath::Storage, TextureFormat_RGBA32F},
        {"pixel buffer rgba8", ReadbackPath::PixelBuffer, TextureFormat_RGBA8},
        {"pixel buffer r32f", ReadbackPath::PixelBuffer, TextureFormat_R32F},
        {"memory rgba8", ReadbackPath::Memory, TextureFormat_RGBA8},
        {"memory rgba32f", ReadbackPath::Memory, TextureFormat_RGBA32F},
    };
    // The forcing helpers only switch capabilities off, so each case starts again from this copy;
    // otherwise one memory case would push the later ones onto that path too.
    const DeviceCaps probed = m_device->deviceCaps;
    ASSERT_TRUE(probed.m_GLShaderStorageBufferObject) << "the renderer lacks storage blocks";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_device->deviceCaps = probed;
        if (c.path == ReadbackPath::PixelBuffer)
            ForceNoStorage();
        if (c.path == ReadbackPath::Memory)
            ForceMemory();
        GpuReadback readback(1, kW, kH, c.format);
        // The path is fixed by the capabilities at construction, so a wrong one is caught here
        // before its bytes are compared.
        ASSERT_EQ(readback.GetPath(), c.path);
        ASSERT_TRUE(readback.CreateTargets(0));
        const std::vector<std::uint8_t> pattern = Pattern(c.format, kW, kH, 3);
        Upload(readback, c.format, kW, kH, pattern);
        readback.Request();
        // One slot: the map returns this very request's data.
        EXPECT_EQ(MapBytes(readback), pattern);
        // Matching bytes are not enough: the path must not leave a GL error behind either.
        EXPECT_EQ(TakeGLError(), static_cast<GLenum>(GL_NO_ERROR));
    }
    m_device->deviceCaps = probed;
}

TEST_F(GpuReadbackTest, StorageRgba8IsRgbaBytesOfRowZeroFirst)
{
    // One red texel in row 0 and one blue texel in row 1 of a 2 x 2 target.
    GpuReadback readback(1, 2, 2, TextureFormat_RGBA8);
    ASSERT_EQ(readback.GetPath(), ReadbackPath::Storage);
    ASSERT_TRUE(readback.CreateTargets(0));
    // A row is 2 texels of 4 bytes, so row 1 starts at byte 8, where the blue texel stands as 0,
    // 0, 255, 128. The alpha of 128 tells it from a texel whose alpha was forced to 255.
    const std::vector<std::uint8_t> texels = {255, 0, 0, 255, 0, 0, 0, 0, 0, 0, 255, 128, 0, 0, 0, 0};
    Upload(readback, TextureFormat_RGBA8, 2, 2, texels);
    readback.Request();
    const std::vector<std::uint8_t> bytes = MapBytes(readback);
    ASSERT_EQ(bytes.size(), 16u);
    EXPECT_EQ(bytes, texels);
}

TEST_F(GpuReadbackTest, FourSlotsReturnTheDataOfThreeRequestsEarlier)
{
    for (const bool storage : {true, false}) {
        SCOPED_TRACE(storage ? "storage" : "pixel buffer");
        const DeviceCaps probed = m_device->deviceCaps;
        if (!storage)
            ForceNoStorage();
        // Constructed after the capabilities are set, so the second round gets the pixel-buffer
        // path.
        GpuReadback readback(4, 4, 2, TextureFormat_RGBA8);
        ASSERT_TRUE(readback.CreateTargets(0));
        EXPECT_EQ(readback.GetWriteSlot(), 0u);
        // The read slot is the one after the write slot, which makes it the oldest. After requests
        // 0, 1 and 2 the write slot is 3 and the read slot wraps to 0, which holds request 0.
        EXPECT_EQ(readback.GetReadSlot(), 1u);
        for (std::uint32_t n = 0; n < 8; ++n) {
            // Before three requests have been made, the read slot has not been written yet.
            if (n >= 3) {
                EXPECT_EQ(MapBytes(readback), Pattern(TextureFormat_RGBA8, 4, 2, n - 3)) << "before request " << n;
            }
            // The seed is the request's number, so the bytes tell which request they came from.
            Upload(readback, TextureFormat_RGBA8, 4, 2, Pattern(TextureFormat_RGBA8, 4, 2, n));
            readback.Request();
        }
        m_device->deviceCaps = probed;
    }
}

TEST_F(GpuReadbackTest, WithoutFencesASlotIsReadyFourFramesAfterItsRequest)
{
    // Without fences there is no signal to wait for, and a fixed number of presented frames takes
    // its place.
    m_device->deviceCaps.m_GLSyncReadback = false;
    GpuReadback readback(1, 4, 4, TextureFormat_RGBA8);
    ASSERT_TRUE(readback.CreateTargets(0));
    // A slot that was never requested counts as ready.
    EXPECT_TRUE(readback.IsReadSlotReady());
    readback.Request();
    EXPECT_EQ(readback.GetSlotCountdown(0), 4);
    // The slot is checked before each hook, so it has to be unready at counts 4, 3, 2 and 1 and
    // ready only at 0.
    for (int frame = 1; frame <= 4; ++frame) {
        EXPECT_FALSE(readback.IsReadSlotReady()) << frame;
        readback.OnFramePresented();
    }
    EXPECT_TRUE(readback.IsReadSlotReady());
}

TEST_F(GpuReadbackTest, FencedSlotIsReadyThreeFramesAfterTheSignal)
{
    // The flags and the vendor are set by hand, so that the countdown does not depend on the
    // machine running the test.
    m_device->deviceCaps.m_GLSync = true;
    m_device->deviceCaps.m_GLSyncReadback = true;
    m_device->m_vendor = GpuVendor::NVIDIA;
    GpuReadback readback(1, 4, 4, TextureFormat_RGBA8);
    ASSERT_TRUE(readback.CreateTargets(0));
    readback.Request();
    // The countdown starts at 60 while the fence is pending and is cut short once the signal is
    // seen.
    EXPECT_EQ(readback.GetSlotCountdown(0), 60);
    // Waits until GL has finished all earlier commands, the fence among them, so the next hook is
    // certain to find it signalled.
    glFinish();
    readback.OnFramePresented();  // the signal is seen here
    // The hook that sees the signal sets the count to 3 and does not also take one off, so three
    // more hooks are needed: 3, 2, 1, 0.
    EXPECT_EQ(readback.GetSlotCountdown(0), 3);
    readback.OnFramePresented();
    readback.OnFramePresented();
    EXPECT_FALSE(readback.IsReadSlotReady());
    readback.OnFramePresented();
    EXPECT_TRUE(readback.IsReadSlotReady());

    // Imagination drivers read at once after the signal.
    m_device->m_vendor = GpuVendor::Imagination;
    readback.Request();
    glFinish();
    readback.OnFramePresented();
    // One hook is enough here, where the NVIDIA case took four.
    EXPECT_TRUE(readback.IsReadSlotReady());
    EXPECT_EQ(TakeGLError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(GpuReadbackTest, ARequestOnAThreadWithoutAGLContextOnlyCountsTheSlotDown)
{
    m_device->deviceCaps.m_GLSync = true;
    m_device->deviceCaps.m_GLSyncReadback = true;
    // Copied after the fence flags are switched on, so each path runs with fences allowed and
    // still has to count from four.
    const DeviceCaps probed = m_device->deviceCaps;
    const std::pair<const char*, ReadbackPath> paths[] = {
        {"storage", ReadbackPath::Storage}, {"pixel buffer", ReadbackPath::PixelBuffer}, {"memory", ReadbackPath::Memory}};
    for (const auto& [name, path] : paths) {
        SCOPED_TRACE(name);
        m_device->deviceCaps = probed;
        if (path == ReadbackPath::PixelBuffer)
            ForceNoStorage();
        if (path == ReadbackPath::Memory)
            ForceMemory();
        GpuReadback readback(1, 4, 4, TextureFormat_RGBA8);
        ASSERT_EQ(readback.GetPath(), path);
        ASSERT_TRUE(readback.CreateTargets(0));
        // Nothing can be copied or fenced there: the slot is ready four frames on, as without fences.
        std::thread([&readback] { readback.Request(); }).join();
        // It is 4 and not 60, because no fence was placed. The thread has been joined, so the slot
        // can be read here without a race.
        EXPECT_EQ(readback.GetSlotCountdown(0), 4);
        for (int frame = 1; frame <= 4; ++frame) {
            EXPECT_FALSE(readback.IsReadSlotReady()) << frame;
            readback.OnFramePresented();
        }
        EXPECT_TRUE(readback.IsReadSlotReady());
    }
    m_device->deviceCaps = probed;
}

TEST_F(GpuReadbackTest, StorageTargetGrowsToTheLargestSizeAndNeverShrinks)
{
    // All three read-backs use the storage path and share one target, which grows in each
    // direction separately: 8 x 4 and then 4 x 16 give 8 x 16, although neither asked for that
    // size. The 2 x 2 one changes nothing.
    GpuReadback wide(1, 8, 4, TextureFormat_RGBA8);
    ASSERT_TRUE(wide.CreateTargets(0));
    GpuReadback tall(1, 4, 16, TextureFormat_R32F);
    ASSERT_TRUE(tall.CreateTargets(0));
    GpuReadback small(1, 2, 2, TextureFormat_RGBA8);
    ASSERT_TRUE(small.CreateTargets(0));
    kor::shared_ptr<RenderTarget_OGL> temp = GpuReadback::GetStorageTempTarget();
    ASSERT_TRUE(temp);
    EXPECT_EQ(temp->GetName(), "SSBOTemp");
    ASSERT_EQ(temp->GetColourTextures().size(), 1u);
    const TextureDesc& desc = temp->GetColourTextures()[0]->GetDesc();
    EXPECT_EQ(desc.width, 8);
    EXPECT_EQ(desc.height, 16);
    // The shared target has its own format, whatever the formats of the read-backs that use it.
    EXPECT_EQ(desc.format, TextureFormat_R8);
}

TEST_F(GpuReadbackTest, ReleaseDropsTargetsAndCreateTargetsMakesThemAgain)
{
    GpuReadback readback(2, 4, 4, TextureFormat_RGBA8);
    ASSERT_TRUE(readback.CreateTargets(0));
    EXPECT_TRUE(readback.GetCurrentTarget());
    readback.Release();
    // Releasing gives up the targets but not the object, which can make new ones below.
    EXPECT_FALSE(readback.GetCurrentTarget());
    ASSERT_TRUE(readback.CreateTargets(0));
    const std::vector<std::uint8_t> pattern = Pattern(TextureFormat_RGBA8, 4, 4, 9);
    Upload(readback, TextureFormat_RGBA8, 4, 4, pattern);
    // With two slots, two requests fill both from the one upload, so the slot that is mapped has
    // been written.
    readback.Request();
    readback.Request();
    EXPECT_EQ(MapBytes(readback), pattern);
}

}  // namespace
}  // namespace kor::render

namespace kor::render {
namespace {

// The main context deferred: this thread records, the render thread copies, and this thread maps
// through its own shared context.
class GpuReadbackDeferredTest : public GLDeferredTestDevice {
protected:
    // The read-back defaults and the shader caches go on the render thread, while its context exists.
    void TearDown() override
    {
        // The callback needs the context to run through, so without one only the base class tears
        // down.
        if (m_window && m_context)
            m_context->WaitIdle([](RenderContext&) {
                GpuReadback::ReleaseDefaults();
                DestroyHalCaches();
            });
        GLDeferredTestDevice::TearDown();
    }
};

TEST_F(GpuReadbackDeferredTest, RecordedCopiesAndReadsOffTheOwningThread)
{
    RenderDevice* device = m_device;
    RenderContext& context = *m_context;
    // Both parts matter: the request has to be recorded for another thread, and this thread needs
    // a context of its own to map in.
    const bool deferred = context.IsDeferred() && device->GetCurrentContext() != nullptr;
    EXPECT_TRUE(deferred) << "the main context stayed immediate or this thread has no context";
    // The failed expectation above is already recorded; the rest would make no sense on an
    // immediate context.
    if (deferred) {
        ASSERT_TRUE(RenderDevice::IsDeferredCaller());
        const DeviceCaps probed = device->deviceCaps;
        for (const ReadbackPath path : {ReadbackPath::Storage, ReadbackPath::Memory}) {
            SCOPED_TRACE(path == ReadbackPath::Storage ? "storage" : "memory");
            device->deviceCaps = probed;
            // With fences off the slot depends on presented frames alone, and the countdown below
            // is fixed.
            device->deviceCaps.m_GLSyncReadback = false;
            if (path == ReadbackPath::Memory) {
                device->deviceCaps.m_GLShaderStorageBufferObject = false;
                device->deviceCaps.m_GLPixelBufferObject = false;
            }
            // Held by pointer so that it can be destroyed before the flush at the end of the
            // round.
            auto readback = std::make_unique<GpuReadback>(1, 4, 2, TextureFormat_RGBA8);
            ASSERT_EQ(readback->GetPath(), path);
            ASSERT_TRUE(readback->CreateTargets(0));
            // 4 x 2 texels of 4 bytes are 32 bytes; the values run from 2 to 157 and do not wrap.
            std::vector<std::uint8_t> pattern(4 * 2 * 4);
            for (std::size_t i = 0; i < pattern.size(); ++i)
                pattern[i] = static_cast<std::uint8_t>(i * 5 + 2);
            // The upload and the request are recorded in the same frame, in this order, so the
            // copy finds the new texels.
            ASSERT_TRUE(context.BeginFrame(false));
            readback->GetCurrentTarget()->GetColourTextures()[0]->UpdateRegion(0, 0, 0, 0, 4, 2, 1,
                                                                               TextureFormat_RGBA8, pattern.data());
            readback->Request();
            // A recorded request counts down from four at once.
            EXPECT_EQ(readback->GetSlotCountdown(0), 4);
            context.EndFrame();
            // The copy has to be carried out before the map. The countdown cannot show that, since
            // it runs on presented frames.
            context.Flush();
            for (int frame = 0; frame < 4; ++frame)
                readback->OnFramePresented();
            EXPECT_TRUE(readback->IsReadSlotReady());

            ReadbackMapping mapping;
            readback->Map(mapping);
            // Stops before the pointer is used to build the vector below.
            ASSERT_NE(mapping.data, nullptr);
            const auto* bytes = static_cast<const std::uint8_t*>(mapping.data);
            EXPECT_EQ(std::vector<std::uint8_t>(bytes, bytes + mapping.byteSize), pattern);
            readback->Unmap(mapping);
            readback.reset();
            // Lets work recorded by the destructor finish before the next round changes the
            // capabilities.
            context.Flush();
        }
        device->deviceCaps = probed;
    }
}

// GLEW's glFenceSync entry while a test holds the render thread inside a read-back copy: the
// first call there waits until the test opens the gate.
PFNGLFENCESYNCPROC g_fenceSync = nullptr;
// The flags pass between the test and the render thread: the test arms the gate, the render thread
// reports that it has reached it, and the test opens it. They are atomic because each is written
// on one thread and read on another.
std::atomic<bool> g_gateArmed{false};
std::atomic<bool> g_gateReached{false};
std::atomic<bool> g_gateOpen{false};

// GLAPIENTRY gives the function the calling convention GLEW's function pointer expects.
GLsync GLAPIENTRY GatedFenceSync(GLenum condition, GLbitfield flags)
{
    // The thread is tested first, so a call from another thread does not use up the gate. The
    // exchange disarms it in the same step, so one call is held and later ones pass straight
    // through.
    if (RenderDevice::IsRenderThread() && g_gateArmed.exchange(false)) {
        g_gateReached.store(true);
        core::testing::WaitFor([] { return g_gateOpen.load(); });
    }
    // Held or not, the real fence is placed in the end and the caller gets a usable sync object.
    return g_fenceSync(condition, flags);
}

// Whether the thread sleeps in the kernel (blocked on a lock or a condition).
bool IsThreadSleeping(pid_t tid)
{
    std::ifstream stat("/proc/self/task/" + std::to_string(tid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // The thread's name stands in parentheses and may itself contain spaces or a ')', so the last
    // one is searched for. In "12 (a) b) S 1" it is followed by a space and the state letter, two
    // characters on. An unreadable file gives an empty text and so false.
    const std::size_t end = text.rfind(')');
    return end != std::string::npos && end + 2 < text.size() && text[end + 2] == 'S';
}

TEST_F(GpuReadbackDeferredTest, ACopyInProgressHoldsUpNeitherTheFrameHookNorAMapWaitingForTheRenderThread)
{
    RenderDevice* device = m_device;
    RenderContext& context = *m_context;
    ASSERT_TRUE(context.IsDeferred() && RenderDevice::IsDeferredCaller());
    const DeviceCaps probed = device->deviceCaps;
    ASSERT_TRUE(probed.m_GLSync);
    // Fences must be on, or the copy would not reach the gate. Storage and pixel buffers are off,
    // so the read-back takes the memory path.
    device->deviceCaps.m_GLSyncReadback = true;
    device->deviceCaps.m_GLShaderStorageBufferObject = false;
    device->deviceCaps.m_GLPixelBufferObject = false;
    auto readback = std::make_unique<GpuReadback>(1, 4, 2, TextureFormat_RGBA8);
    ASSERT_EQ(readback->GetPath(), ReadbackPath::Memory);
    ASSERT_TRUE(readback->CreateTargets(0));

    // The render thread stops inside the copy, just before it places the fence.
    g_fenceSync = glFenceSync;
    g_gateReached.store(false);
    g_gateOpen.store(false);
    // Armed last: from here on the render thread may enter the gate, and resetting the other flags
    // later could wipe out its report.
    g_gateArmed.store(true);
    // glFenceSync is GLEW's macro for this pointer, so calls made through GLEW now go to the gate.
    // The real entry was saved before the swap; saved after it, the gate would call itself.
    __glewFenceSync = &GatedFenceSync;
    ASSERT_TRUE(context.BeginFrame(false));
    readback->Request();
    context.EndFrame();
    // Reaching the gate proves that the render thread is inside the copy, which the rest of the
    // test depends on.
    ASSERT_TRUE(core::testing::WaitFor([] { return g_gateReached.load(); }));

    // The frame hook counts down without waiting for the copy.
    std::atomic<bool> counted{false};
    // Runs on its own thread, so a hook that blocks shows up as a failed check and does not stop
    // the test from opening the gate.
    std::thread hook([&] {
        readback->OnFramePresented();
        counted.store(true);
    });
    // Not an ASSERT: returning here would destroy a thread that has not been joined, which ends
    // the program.
    EXPECT_TRUE(core::testing::WaitFor([&] { return counted.load(); })) << "the frame hook waited for the copy";

    // A thread without a GL context maps: the memory read waits for the render thread while the
    // read-back is held. Once it sleeps there, the copy goes on to its fence.
    std::atomic<pid_t> mapperTid{0};
    std::atomic<bool> mapped{false};
    std::thread mapper([&] {
        // Stored before the map, so that the test can look up this thread's state while it is
        // blocked.
        mapperTid.store(gettid());
        ReadbackMapping mapping;
        readback->Map(mapping);
        readback->Unmap(mapping);
        mapped.store(true);
    });
    // A zero id means that the thread has not started yet, so it is ruled out before the state is
    // read.
    EXPECT_TRUE(core::testing::WaitFor([&] { return mapperTid.load() != 0 && IsThreadSleeping(mapperTid.load()); }));
    // The mapper now holds the read-back and waits for the render thread. The copy has to finish
    // without needing what the mapper holds, or neither can go on.
    g_gateOpen.store(true);
    if (!core::testing::WaitFor([&] { return mapped.load(); })) {
        // The two threads wait for each other: nothing more can end.
        ADD_FAILURE() << "the map and the render thread's copy deadlocked";
        // _Exit runs no destructors and flushes no streams, so the failure message is written out
        // first. Returning or joining is no option while both threads are stuck.
        std::fflush(nullptr);
        std::_Exit(1);
    }
    mapper.join();
    hook.join();
    // Put back only after both threads have ended and the gate has been passed, so the following
    // tests call the real entry directly.
    __glewFenceSync = g_fenceSync;
    readback.reset();
    // The destructor's recorded work is finished under the same capabilities the read-back was
    // made with; they are restored only afterwards.
    context.Flush();
    device->deviceCaps = probed;
}

}  // namespace
}  // namespace kor::render
