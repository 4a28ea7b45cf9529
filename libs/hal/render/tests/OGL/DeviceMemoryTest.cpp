/*
 * Checks how the render device turns driver answers and system facts into memory sizes in
 * megabytes, tiers and a low-memory flag. Facts go in two ways: through the fake driver's strings,
 * integers and extensions, and through the system info handed to the device. Both must be in place
 * before the estimate runs, which happens during creation in the first test and by a direct call
 * in the second. The results are then read straight from the device's members.
 */
#include "hal/render/RenderDevice.h"
#include "hal/render/testing/FakeDevice.h"

#include <GL/glew.h>
#include <gtest/gtest.h>

namespace kor::render {
namespace {

TEST(DeviceMemoryTest, EstimateFromDriverQueriesAndSystemFacts)
{
    // Where memory is shared, video gets 33 percent rounded down and the rest stays with the
    // system: 6144 gives 2027 and 4117, 1024 gives 337 and 687.
    struct Case {
        const char* name;
        const char* renderer;
        std::int32_t glMajor;
        std::uint32_t systemMB;
        std::uint32_t dedicatedMB;
        std::int32_t nvxKB;  // -1: no such extension
        std::int32_t amdFreeKB;  // each of the three pools; 0: not answered
        std::uint32_t totalVideo, video, available;
        std::int32_t systemTier, videoTier;
        bool low;
    };
    const Case cases[] = {
        {"Intel without video memory, 6 GB", "Intel(R) HD", 4, 6144, 0, -1, 0, 0, 2027, 4117, 4, 3, false},
        {"Intel on GL 3", "Intel(R) HD", 3, 6144, 0, -1, 0, 0, 2027, 4117, 4, 0, true},
        {"Intel shares even with dedicated memory", "Intel(R) Iris", 4, 8192, 1024, -1, 0, 1024, 2703, 5489, 4, 4,
         false},
        {"NVIDIA reports its total", "NVIDIA GeForce", 4, 16384, 0, 4194304, 0, 4096, 4096, 16384, 4, 4, false},
        {"NVIDIA's report wins over the system's", "NVIDIA GeForce", 4, 16384, 2048, 1048576, 0, 1024, 1024, 16384,
         4, 2, false},
        {"AMD free pools add up", "AMD Radeon", 4, 8192, 0, -1, 524288, 1536, 1536, 8192, 4, 3, false},
        {"unknown vendor with system facts", "Renderer", 4, 8192, 3072, -1, 0, 3072, 3072, 8192, 4, 4, false},
        {"unknown vendor, nothing known, 1 GB", "Renderer", 4, 1024, 0, -1, 0, 0, 337, 687, 0, 0, false},
        {"a negative report counts as none", "NVIDIA GeForce", 4, 4096, 0, -5, 0, 0, 1351, 2745, 3, 2, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeDevice fake;
        fake.driver->SetString(GL_RENDERER, c.renderer);
        fake.driver->SetVersion(c.glMajor, 3);
        // Versions compare as one number: for major 4 the limit is 403, so 4.3 is granted and 4.4
        // (404) is refused.
        const std::int32_t newest = c.glMajor * 100 + 3;
        fake.surface->grants = [newest](FakeGLSurface::Version v) { return v.first * 100 + v.second <= newest; };
        // Only -1 leaves the extension out. The row with -5 still advertises it, so there the
        // value itself has to be turned down, and 4096 MB is shared as 1351 and 2745.
        if (c.nvxKB != -1) {
            fake.driver->AddExtension("GL_NVX_gpu_memory_info");
            fake.driver->SetInteger(GL_GPU_MEMORY_INFO_TOTAL_AVAILABLE_MEMORY_NVX, {c.nvxKB});
        }
        // Only the first of the four integers counts: 524288 KB is 512 MB, and three pools give
        // the expected 1536.
        if (c.amdFreeKB != 0) {
            for (GLenum pool : {0x87FB, 0x87FC, 0x87FD})
                fake.driver->SetInteger(pool, {c.amdFreeKB, 1, 2, 3});
        }
        DeviceSystemInfo info;
        info.physicalMemoryMB = c.systemMB;
        info.dedicatedVideoMemoryMB = c.dedicatedMB;
        info.driverYear = 2022;
        fake.device->SetSystemInfo(info);
        ASSERT_TRUE(fake.Create());
        const RenderDevice& d = *fake.device;
        EXPECT_EQ(d.m_systemMemoryMB, c.systemMB);
        EXPECT_EQ(d.m_totalVideoMemoryMB, c.totalVideo == 0 ? c.dedicatedMB : c.totalVideo);
        EXPECT_EQ(d.m_videoMemoryMB, c.video);
        EXPECT_EQ(d.m_availableSystemMemoryMB, c.available);
        EXPECT_EQ(d.m_systemMemoryTier, c.systemTier);
        EXPECT_EQ(d.m_videoMemoryTier, c.videoTier);
        // The flag does not follow from the tier alone: 337 MB is tier 0 and not low, while Intel
        // on GL 3 is tier 0 and low.
        EXPECT_EQ(d.m_lowVideoMemory, c.low);
    }
}

TEST(DeviceMemoryTest, TierBoundaries)
{
    // One device serves all rows, because EstimateMemory can be run again after new system info.
    FakeDevice fake;
    ASSERT_TRUE(fake.Create());
    struct Case {
        std::uint32_t megabytes;
        std::int32_t tier;
    };
    // With dedicated memory nothing is shared, so the system count is the physical memory.
    const Case system[] = {{1535, 0}, {1536, 1}, {2047, 1}, {2048, 3}, {3071, 3}, {3072, 4}};
    // The rows sit on both sides of each limit. Tier 2 does not occur here: 2047 is tier 1 and
    // 2048 is already tier 3.
    for (const Case& c : system) {
        SCOPED_TRACE(c.megabytes);
        DeviceSystemInfo info;
        info.physicalMemoryMB = c.megabytes;
        info.dedicatedVideoMemoryMB = 4096;
        fake.device->SetSystemInfo(info);
        fake.device->EstimateMemory();
        EXPECT_EQ(fake.device->m_availableSystemMemoryMB, c.megabytes);
        EXPECT_EQ(fake.device->m_systemMemoryTier, c.tier);
    }
    const Case video[] = {{511, 0}, {512, 1}, {1023, 1}, {1024, 2}, {1535, 2}, {1536, 3}, {2047, 3}, {2048, 4}};
    for (const Case& c : video) {
        SCOPED_TRACE(c.megabytes);
        DeviceSystemInfo info;
        info.physicalMemoryMB = 8192;
        info.dedicatedVideoMemoryMB = c.megabytes;
        fake.device->SetSystemInfo(info);
        fake.device->EstimateMemory();
        EXPECT_EQ(fake.device->m_videoMemoryMB, c.megabytes);
        EXPECT_EQ(fake.device->m_videoMemoryTier, c.tier);
    }
}

}  // namespace
}  // namespace kor::render
