// GPU buffers over the recording driver: what each operation asks of GL, run now or recorded for
// the render thread of a deferred device.
#include "hal/render/buffers/OGL/BufferInterface_OGL.h"

#include "core/testing/CapturedLog.h"
#include "hal/render/RenderContext.h"
#include "hal/render/RenderDevice.h"
#include "hal/render/tests/OGL/BufferEnums.h"
#include "hal/render/testing/FakeDevice.h"
#include "hal/render/tests/OGL/RecordedCalls.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace kor::render {
namespace {

// Drives GPU buffers through a fake device whose GL driver writes calls down as text, and compares
// that text with what creating, mapping, updating and releasing a buffer should ask of GL. The
// fixture sets the device's capabilities and vendor, and single tests change them to steer the
// buffer onto another path. Taking the calls also empties the log, so a test takes and drops what
// came before the step it checks. Switches on the driver make name creation or mapping fail on
// demand.
constexpr std::uint32_t kElement = 0x8893;

class BufferInterfaceTest : public ::testing::Test {
protected:
    // The capabilities and the vendor decide which GL path a buffer takes, so they are set here
    // rather than left to the fake device. The calls logged while the device was made are dropped
    // last, so that each test starts with an empty log.
    void SetUp() override
    {
        ASSERT_TRUE(m_fake.Create());
        DeviceCaps& caps = m_fake.device->deviceCaps;
        caps.m_GLMapBufferRange = true;
        caps.m_GLBufferStorage = true;
        caps.m_persistentReadMapping = true;
        caps.m_persistentWriteMapping = true;
        m_fake.device->m_vendor = GpuVendor::NVIDIA;
        Gl().TakeCalls();
    }
    RecordingGLDrawDriver& Gl() { return m_fake.driver->drawDriver; }
    DeviceCaps& Caps() { return m_fake.device->deviceCaps; }

    FakeDevice m_fake;
};

// Each row pairs a vendor, flags and a static usage with the one storage call they must lead to.
// Persistence adds bits to the storage flags: 0x102 becomes 0x142 for dynamic writes (GL's
// persistent map bit, 0x40), and 0x201 becomes 0x2C1 for reads (0x40 and the coherent bit, 0x80).
// On AMD a dynamic buffer gets BufferData with the dynamic usage, 0x88E8, unless persistence is
// asked for, which needs BufferStorage.
TEST_F(BufferInterfaceTest, CreateChoosesStorageByVendorUsageAndPersistence)
{
    struct Case {
        const char* what;
        GpuVendor vendor;
        std::uint32_t flags;
        std::uint32_t staticUsage;
        const char* call;
    };
    const Case cases[] = {
        {"dynamic write, storage-friendly", GpuVendor::NVIDIA, 0x01, kStaticDraw, "BufferStorage 0x8892 64 0x102"},
        {"static write", GpuVendor::Unknown, 0x00, kStaticDraw, "BufferStorage 0x8892 64 0x0"},
        {"read", GpuVendor::NVIDIA, 0x00, 0x88E5, "BufferStorage 0x8892 64 0x201"},
        {"persistent read", GpuVendor::NVIDIA, 0x04, 0x88E5, "BufferStorage 0x8892 64 0x2C1"},
        {"persistent dynamic write", GpuVendor::NVIDIA, 0x05, kStaticDraw, "BufferStorage 0x8892 64 0x142"},
        {"AMD orphans", GpuVendor::AMD, 0x01, kStaticDraw, "BufferData 0x8892 64 0x88E8"},
        {"AMD with persistence", GpuVendor::AMD, 0x05, kStaticDraw, "BufferStorage 0x8892 64 0x142"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        m_fake.device->m_vendor = c.vendor;
        BufferInterface_OGL buffer;
        // Create has to renew the object id, so the id from before it is kept for comparison.
        const std::uint64_t idBefore = buffer.GetObjectId();
        ASSERT_TRUE(buffer.Create("test", kArray, c.staticUsage, kDynamicDraw, 64, c.flags, nullptr));
        EXPECT_NE(buffer.GetObjectId(), idBefore);
        EXPECT_TRUE(Contains(Gl().TakeCalls(), c.call));
        EXPECT_EQ(buffer.GetCapacity(), 64u);
        // Release and a second emptying of the log keep this row's calls out of the next row's
        // check.
        buffer.Release(kArray);
        Gl().TakeCalls();
    }
}

// When GL hands out no name, Create returns false but still records the requested size and flags.
// A caller must therefore judge by the result or by name 0, not by GetSize, which reads 32 here.
TEST_F(BufferInterfaceTest, CreateWithoutANameLeavesTheBufferEmpty)
{
    Gl().failGenBuffer = true;
    BufferInterface_OGL buffer;
    EXPECT_FALSE(buffer.Create("test", kArray, kStaticDraw, kDynamicDraw, 32, 0x10, nullptr));
    EXPECT_EQ(buffer.GetGLName(), 0u);
    EXPECT_EQ(buffer.GetSize(), 32u);
    EXPECT_EQ(buffer.GetFlags(), 0x10u);
    EXPECT_EQ(buffer.GetKind(), BufferInterface_OGL::kUntracked);
}

TEST_F(BufferInterfaceTest, MapTypesFallBackWithoutPersistentMappings)
{
    // Both persistent capabilities go off before Create and Map, so the persistent map types have
    // to turn into ordinary range mappings.
    Caps().m_persistentReadMapping = false;
    Caps().m_persistentWriteMapping = false;
    BufferInterface_OGL buffer;
    ASSERT_TRUE(buffer.Create("test", kArray, kStaticDraw, kDynamicDraw, 64, 0x01, nullptr));
    Gl().TakeCalls();
    ASSERT_NE(buffer.Map("test", kArray, kStaticDraw, kDynamicDraw, BufferMap_PersistentWrite, 16, 8), nullptr);
    EXPECT_TRUE(Contains(Gl().TakeCalls(), "MapBufferRange 0x8892 16 8 0x22"));  // type 6
    // GL refuses to map a buffer that is already mapped, so the write mapping ends before the read
    // mapping starts.
    EXPECT_TRUE(buffer.Unmap("test", kArray));
    ASSERT_NE(buffer.Map("test", kArray, kStaticDraw, kDynamicDraw, BufferMap_PersistentRead, 0, 0), nullptr);
    EXPECT_TRUE(Contains(Gl().TakeCalls(), "MapBufferRange 0x8892 0 64 0x1"));  // type 1, size 0 = to the end
    // The fallback mappings are ordinary ones, so no pointer is kept for later maps to reuse.
    EXPECT_EQ(buffer.GetPersistentMapping(), nullptr);
}

// The first persistent map covers the whole storage whatever range was asked for: a request for 16
// bytes at 0 becomes a GL map of 0 to 64. Unmap then only flushes the 16 bytes requested and
// leaves the mapping in place, so later maps need no GL call.
TEST_F(BufferInterfaceTest, PersistentMappingIsMadeOnceAndReused)
{
    BufferInterface_OGL buffer;
    ASSERT_TRUE(buffer.Create("test", kArray, kStaticDraw, kDynamicDraw, 64, 0x05, nullptr));
    Gl().TakeCalls();
    auto* first = static_cast<std::uint8_t*>(buffer.Map("test", kArray, kStaticDraw, kDynamicDraw, 8, 0, 16));
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(Contains(Gl().TakeCalls(), "MapBufferRange 0x8892 0 64 0x52"));
    EXPECT_TRUE(buffer.Unmap("test", kArray));
    // The immediate context flushes the range at once.
    EXPECT_TRUE(Contains(Gl().TakeCalls(), "FlushMappedBufferRange 0x8892 0 16"));
    // Bytes 24 to 27 lie inside the kept mapping, so the result is its start plus 24, and the log
    // stays empty.
    auto* second = static_cast<std::uint8_t*>(buffer.Map("test", kArray, kStaticDraw, kDynamicDraw, 8, 24, 4));
    EXPECT_EQ(second, first + 24);
    EXPECT_TRUE(Gl().TakeCalls().empty());
    EXPECT_TRUE(buffer.IsMapped());
}

// Update has two routes. It normally copies through a mapping; when mapping fails it gives the
// buffer new storage with BufferData and writes the bytes with BufferSubData.
TEST_F(BufferInterfaceTest, UpdateWritesThroughAMappingOrOrphansWhenMappingFails)
{
    BufferInterface_OGL buffer;
    ASSERT_TRUE(buffer.Create("test", kUniform, kStaticDraw, kDynamicDraw, 8, 0x01, nullptr));
    const char bytes[8] = {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h'};
    buffer.Update("test", kUniform, kDynamicDraw, 0, 8, bytes);
    std::vector<unsigned char> stored = Gl().BufferContents(buffer.GetGLName());
    ASSERT_EQ(stored.size(), 8u);
    EXPECT_EQ(std::memcmp(stored.data(), bytes, 8), 0);
    EXPECT_EQ(buffer.GetFlags() & BufferFlag_NotPooled, 0u);

    Gl().failMap = true;
    Gl().TakeCalls();
    // BufferData names the whole 8 bytes although the update covers only 4 at offset 2, because it
    // replaces the entire storage. The buffer is flagged BufferFlag_NotPooled from then on, which
    // the first update did not do.
    buffer.Update("test", kUniform, kDynamicDraw, 2, 4, "WXYZ");
    const std::vector<std::string> calls = Gl().TakeCalls();
    EXPECT_TRUE(Contains(calls, "BufferData 0x8A11 8 0x88E8"));
    EXPECT_TRUE(Contains(calls, "BufferSubData 0x8A11 2 4"));
    EXPECT_NE(buffer.GetFlags() & BufferFlag_NotPooled, 0u);
}

// A range is checked against the storage before any GL call: 60 + 8 = 68 and 56 + 16 = 72 both
// pass 64. The message carries the name given to the refused call, not the one given to Create,
// which is why each call here uses its own.
TEST_F(BufferInterfaceTest, RangesPastTheStorageAreRefusedAndLoggedByTheBuffersName)
{
    BufferInterface_OGL buffer;
    ASSERT_TRUE(buffer.Create("test", kArray, kStaticDraw, kDynamicDraw, 64, 0x05, nullptr));
    Gl().TakeCalls();
    core::testing::CapturedLog& log = core::testing::CapturedLog::Start();
    EXPECT_EQ(buffer.Map("mapped", kArray, kStaticDraw, kDynamicDraw, BufferMap_Write, 60, 8), nullptr);
    // A refused map must leave the buffer unmapped, or the next map or release would act on a
    // mapping that does not exist.
    EXPECT_FALSE(buffer.IsMapped());
    const std::vector<std::uint8_t> bytes(16, 1);
    buffer.Update("written", kArray, kDynamicDraw, 56, 16, bytes.data());
    EXPECT_TRUE(Gl().TakeCalls().empty());
    // A persistent mapping is not handed out past its end either.
    ASSERT_NE(buffer.Map("test", kArray, kStaticDraw, kDynamicDraw, 8, 0, 0), nullptr);
    buffer.Unmap("test", kArray);
    // Offset 64 is the end of the storage, so even a single byte there is too many.
    EXPECT_EQ(buffer.Map("persistent", kArray, kStaticDraw, kDynamicDraw, 8, 64, 1), nullptr);
    buffer.Release(kArray);
    const std::vector<std::string> lines = log.Take();
    const char* expected[] = {"buffer 'mapped': map of 8 bytes at 60 exceeds its 64 bytes",
                              "buffer 'written': write of 16 bytes at 56 exceeds its 64 bytes",
                              "buffer 'persistent': map of 1 bytes at 64 exceeds its 64 bytes"};
    // Stops the test on a wrong count, since the loop indexes both lists. It also shows that the
    // successful map, unmap and release logged nothing.
    ASSERT_EQ(lines.size(), std::size(expected));
    // Only the end of each line is compared, so whatever the log puts in front of the message does
    // not matter.
    for (std::size_t i = 0; i < lines.size(); ++i)
        EXPECT_TRUE(lines[i].ends_with(expected[i])) << lines[i];
}

TEST_F(BufferInterfaceTest, UpdatesUpTo116BytesTravelInline)
{
    // The buffer is never created, because the commands are only made, copied and destroyed here,
    // not invoked.
    BufferInterface_OGL buffer;
    std::vector<std::uint8_t> bytes(200, 7);
    const RenderCommand small = buffer.MakeUpdateCommand("t", kUniform, kDynamicDraw, 0, 116, bytes.data(), 1);
    const RenderCommand large = buffer.MakeUpdateCommand("t", kUniform, kDynamicDraw, 0, 117, bytes.data(), 1);
    // A command that carries its bytes inside itself has nothing to free, so its destroy function
    // tells the two forms apart: 116 bytes still fit, 117 do not.
    EXPECT_EQ(small.destroy, &RenderCommand::DestroyNothing);
    EXPECT_NE(large.destroy, &RenderCommand::DestroyNothing);
    // A copy of the heap form owns its own bytes (the copy outlives the original).
    RenderCommand copy;
    {
        // 150 bytes is past the inline limit, so this command uses the heap form, and it dies at
        // the end of the block while the copy lives on.
        RenderCommand original = buffer.MakeUpdateCommand("t", kUniform, kDynamicDraw, 0, 150, bytes.data(), 1);
        copy = original;
    }
    EXPECT_NE(copy.invoke, nullptr);
}

TEST_F(BufferInterfaceTest, ReleaseDeletesOnceAndAnEmptyReleaseOnlyZeroesSizes)
{
    BufferInterface_OGL buffer;
    ASSERT_TRUE(buffer.Create("test", kArray, kStaticDraw, kDynamicDraw, 64, 0x05, nullptr));
    // Mapping first gives Release a persistent mapping to end.
    ASSERT_NE(buffer.Map("test", kArray, kStaticDraw, kDynamicDraw, 8, 0, 0), nullptr);
    const std::uint32_t name = buffer.GetGLName();
    Gl().TakeCalls();
    buffer.Release(kArray);
    const std::vector<std::string> calls = Gl().TakeCalls();
    // The persistent mapping is given up before the name dies.
    EXPECT_TRUE(Contains(calls, "UnmapBuffer 0x8892"));
    EXPECT_TRUE(Contains(calls, "DeleteBuffer " + std::to_string(name)));
    EXPECT_EQ(buffer.GetGLName(), 0u);
    EXPECT_EQ(buffer.GetPersistentMapping(), nullptr);
    // With the name already 0 there is nothing to delete, so a repeated Release must not reach GL.
    buffer.Release(kArray);
    EXPECT_TRUE(Gl().TakeCalls().empty());
    EXPECT_EQ(buffer.GetCapacity(), 0u);
}

TEST_F(BufferInterfaceTest, ABufferDestroyedWhileHoldingANameDeletesIt)
{
    // The name is kept outside the block because the buffer is gone by the time the log is
    // checked.
    std::uint32_t name = 0;
    {
        BufferInterface_OGL buffer;
        ASSERT_TRUE(buffer.Create("test", kArray, kStaticDraw, kDynamicDraw, 64, 0x05, nullptr));
        name = buffer.GetGLName();
        ASSERT_NE(name, 0u);
        Gl().TakeCalls();
    }
    EXPECT_TRUE(Contains(Gl().TakeCalls(), "DeleteBuffer " + std::to_string(name)));
}

// A move hands the GL name and capacity over and leaves the source with name 0, so the name has
// one owner. Both objects get new ids, so an id remembered from before the move matches neither of
// them.
TEST_F(BufferInterfaceTest, MovesTakeTheNameAndRenewBothIds)
{
    VertexBuffer a;
    ASSERT_TRUE(a.Create("test", kArray, kStaticDraw, kDynamicDraw, 64, 0x01, nullptr));
    const std::uint32_t name = a.GetGLName();
    const std::uint64_t id = a.GetObjectId();
    VertexBuffer b(std::move(a));
    EXPECT_EQ(b.GetGLName(), name);
    EXPECT_EQ(a.GetGLName(), 0u);
    EXPECT_NE(a.GetObjectId(), id);
    EXPECT_NE(b.GetObjectId(), id);
    EXPECT_EQ(b.GetCapacity(), 64u);
    b.Destroy();
}

// The count is the size in bytes divided by the size of one index: 6 bytes are 3 indices of GL's
// unsigned short (0x1403) or 6 of its unsigned byte (0x1401). UpdateIndexCount is called after
// each change of type, and Destroy resets both type and count.
TEST_F(BufferInterfaceTest, IndexCountFollowsTheIndexType)
{
    IndexBuffer indices;
    ASSERT_TRUE(indices.Create("test", kElement, kStaticDraw, kDynamicDraw, 6, 0x01, nullptr));
    indices.m_indexType = 0x1403;
    indices.UpdateIndexCount();
    EXPECT_EQ(indices.m_indexCount, 3u);
    indices.m_indexType = 0x1401;
    indices.UpdateIndexCount();
    EXPECT_EQ(indices.m_indexCount, 6u);
    indices.Destroy();
    EXPECT_EQ(indices.m_indexType, IndexBuffer::kNoType);
    EXPECT_EQ(indices.m_indexCount, 0u);
}

}  // namespace
}  // namespace kor::render
