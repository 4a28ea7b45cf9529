/*
 * Checks two GL helpers at their edges: a string query on a thread without a context, and the
 * deletion of sync handles with and without a device. The fake driver keeps a set of known sync
 * objects and counts the calls it gets, which shows whether a handle was looked up, deleted or
 * merely cleared.
 */
#include "hal/render/GLUtils.h"
#include "hal/render/RenderDevice.h"
#include "hal/render/testing/FakeDevice.h"

#include <GL/glew.h>
#include <gtest/gtest.h>

#include <string>
#include <thread>

namespace kor::render {
namespace {

GLSyncHandle FakeSync(std::uintptr_t value) { return reinterpret_cast<GLSyncHandle>(value); }

TEST(GLUtilsTest, QueryGLStringWithoutAContextEmptiesTheOutput)
{
    // Both start as the opposite of what is expected, so a call that left them untouched would
    // fail the checks.
    bool result = true;
    std::string text = "stale";
    // A fresh thread has no current context.
    std::thread([&] { result = QueryGLString(GL_RENDERER, text); }).join();
    EXPECT_FALSE(result);
    EXPECT_TRUE(text.empty());
}

TEST(GLUtilsTest, DeleteSyncAlwaysClearsTheHandleAndDeletesOnlyRealSyncObjects)
{
    {
        GLSyncHandle sync = FakeSync(0x10);
        DeleteSync(sync);  // no device
        EXPECT_EQ(sync, nullptr);
    }
    FakeDevice fake;
    ASSERT_TRUE(fake.Create());
    ASSERT_TRUE(fake.device->deviceCaps.m_GLSync);

    GLSyncHandle real = FakeSync(0x20);
    fake.driver->AddSync(real);
    GLSyncHandle handle = real;
    DeleteSync(handle);
    EXPECT_EQ(handle, nullptr);
    EXPECT_FALSE(fake.driver->HasSync(real));
    EXPECT_EQ(fake.driver->GetCounts().deleteSyncCalls, 1);

    // Never added to the driver, so it is looked up but not deleted.
    GLSyncHandle stranger = FakeSync(0x30);
    DeleteSync(stranger);
    EXPECT_EQ(stranger, nullptr);
    EXPECT_EQ(fake.driver->GetCounts().deleteSyncCalls, 1);

    GLSyncHandle none = nullptr;
    DeleteSync(none);
    // The two lookups are for real and stranger; the null handle caused none.
    EXPECT_EQ(fake.driver->GetCounts().isSyncCalls, 2);

    // Without sync objects no GL call is made at all.
    fake.device->deviceCaps.m_GLSync = false;
    // Known to the driver, so the unchanged counts come from the capability and not from a failed
    // lookup.
    GLSyncHandle other = FakeSync(0x40);
    fake.driver->AddSync(other);
    DeleteSync(other);
    EXPECT_EQ(other, nullptr);
    EXPECT_EQ(fake.driver->GetCounts().isSyncCalls, 2);
    EXPECT_EQ(fake.driver->GetCounts().deleteSyncCalls, 1);
}

}  // namespace
}  // namespace kor::render
