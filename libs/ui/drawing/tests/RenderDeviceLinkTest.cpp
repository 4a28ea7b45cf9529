// The interface manager's device link as a listener of the render device (over the fake driver): its
// uniform-buffer cache ages once per presented frame, and no frame reaches a link whose manager is
// gone, whichever of manager and device goes first.
#include "ui/drawing/RenderDeviceLink.h"

#include "core/threadpool/ThreadPool.h"
#include "hal/render/RenderContext.h"
#include "hal/render/RenderDevice.h"
#include "hal/render/buffers/BufferPool.h"
#include "hal/render/buffers/ContentHashCache.h"
#include "hal/render/testing/FakeDevice.h"
#include "ui/InterfaceManager.h"
#include "ui/testing/ManagerFixture.h"

#include <gtest/gtest.h>

#include <memory>

namespace kor::ui {
namespace {

class RenderDeviceLinkTest : public testing::ManagerFixture {
protected:
    // The fixture's own manager is made before: it has no link.
    RenderDeviceLinkTest()
    {
        m_client.m_makeDeviceLink = [] { return std::make_unique<RenderDeviceLink>(); };
    }
    void TearDown() override
    {
        m_manager.reset();
        m_fake.reset();
        render::BufferPool::DestroyPools();
        render::RenderDevice::Destroy();
        ThreadPool::DestroyDefault();
    }

    // A device with its main context (immediate) and uniform buffers.
    render::RenderDevice& MakeDevice()
    {
        m_fake.reset();  // a device made while another lives would be destroyed with the older one
        m_fake = std::make_unique<render::FakeDevice>();
        EXPECT_TRUE(m_fake->Create());
        m_fake->device->deviceCaps.m_GLUniformBufferObject = true;
        return *m_fake->device;
    }
    std::unique_ptr<InterfaceManager> MakeManager()
    {
        return std::make_unique<InterfaceManager>(m_client, m_hooks, m_records, &m_resources, [this] { return m_now; });
    }
    static bool Registered(InterfaceManager& manager)
    {
        return static_cast<RenderDeviceLink*>(manager.GetDeviceLink())->registered;
    }
    // Uploads blocks in this order inside one frame of the device.
    void Upload(kor::ContentHashCache& cache, std::initializer_list<float> firstValues)
    {
        render::RenderContext& context = *m_fake->device->GetContext();
        ASSERT_TRUE(context.BeginFrame(false));
        for (float value : firstValues) {
            const float block[8] = {value, 1.0f, 0.0f, 0.0f, 1.0f / value, 1.0f, 0.0f, 0.0f};
            ASSERT_TRUE(cache.Upload(sizeof block, block));
        }
        context.EndFrame();
        context.Present();
    }
    static std::int32_t FramesLeft(const kor::ContentHashCache& cache, float firstValue)
    {
        const float block[8] = {firstValue, 1.0f, 0.0f, 0.0f, 1.0f / firstValue, 1.0f, 0.0f, 0.0f};
        const auto it = cache.m_entries.find(kor::ContentHash(block, sizeof block));
        return it == cache.m_entries.end() ? -1 : it->second.framesLeft;
    }

    std::unique_ptr<render::FakeDevice> m_fake;
};

TEST_F(RenderDeviceLinkTest, PresentedFramesAgeTheUniformCacheOnceEach)
{
    render::RenderDevice& device = MakeDevice();
    m_manager = MakeManager();
    EXPECT_TRUE(Registered(*m_manager));
    kor::ContentHashCache& cache = *m_manager->GetUniformCache();
    EXPECT_GE(cache.m_entries.bucket_count(), 32u);

    // 800 is left behind by 640: it counts down with every frame and is gone after the seventh;
    // the last upload is kept (refreshed, then counted down once, every frame).
    Upload(cache, {800.0f, 640.0f});
    for (std::int32_t frame = 1; frame <= 6; ++frame) {
        device.NotifyFramePresented();
        EXPECT_EQ(FramesLeft(cache, 800.0f), kor::ContentHashCache::kFramesKept - frame);
        EXPECT_EQ(FramesLeft(cache, 640.0f), kor::ContentHashCache::kFramesKept - 1);
    }
    device.NotifyFramePresented();
    EXPECT_EQ(FramesLeft(cache, 800.0f), -1);
    EXPECT_EQ(cache.GetEntryCount(), 1u);

    // Gone before the device: the next frames find no listener of it (ASan would see one).
    m_manager.reset();
    device.NotifyFramePresented();
    device.NotifyFramePresented();
}

TEST_F(RenderDeviceLinkTest, AManagerOutlivingItsDeviceOrMadeWithoutOneIsLeftAlone)
{
    // Made before any device: nothing registered, so a later device's frames leave its cache be.
    m_manager = MakeManager();
    EXPECT_FALSE(Registered(*m_manager));
    render::RenderDevice& first = MakeDevice();
    Upload(*m_manager->GetUniformCache(), {800.0f, 640.0f});
    for (int frame = 0; frame < 3; ++frame)
        first.NotifyFramePresented();
    EXPECT_EQ(FramesLeft(*m_manager->GetUniformCache(), 800.0f), kor::ContentHashCache::kFramesKept);
    m_manager.reset();

    // Registered with a device that goes first, then destroyed while another device presents.
    m_manager = MakeManager();
    ASSERT_TRUE(Registered(*m_manager));
    Upload(*m_manager->GetUniformCache(), {800.0f});
    render::BufferPool::DestroyPools();
    m_fake.reset();
    EXPECT_EQ(render::RenderDevice::Get(), nullptr);
    render::RenderDevice& second = MakeDevice();
    second.NotifyFramePresented();
    EXPECT_EQ(FramesLeft(*m_manager->GetUniformCache(), 800.0f), kor::ContentHashCache::kFramesKept);
    m_manager.reset();
    second.NotifyFramePresented();
}

}  // namespace
}  // namespace kor::ui
