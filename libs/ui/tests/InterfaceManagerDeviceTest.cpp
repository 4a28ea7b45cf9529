// The interface manager and its client's device link: asked for once at construction, kept until the
// manager ends, unregistered there before it is destroyed; without one there is no uniform cache.
// Also the client's services in the frame record.
#include "ui/InterfaceManager.h"

#include "hal/input/PointerState.h"
#include "hal/render/buffers/ContentHashCache.h"
#include "ui/InterfaceDeviceLink.h"
#include "ui/testing/ManagerFixture.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace kor::ui {
namespace {

class RecordingLink final : public InterfaceDeviceLink {
public:
    explicit RecordingLink(std::string& log) : m_log(log) { m_log += "made;"; }
    ~RecordingLink() override { m_log += "destroyed;"; }
    kor::ContentHashCache& GetUniformCache() override { return m_cache; }
    void Unregister() override { m_log += "unregistered;"; }

    kor::ContentHashCache m_cache;

private:
    std::string& m_log;
};

class InterfaceManagerDeviceTest : public testing::ManagerFixture {
protected:
    std::unique_ptr<InterfaceManager> MakeManager()
    {
        return std::make_unique<InterfaceManager>(m_client, m_hooks, m_records, &m_resources, [this] { return m_now; });
    }
};

TEST_F(InterfaceManagerDeviceTest, TheClientsLinkLivesWithTheManagerAndIsUnregisteredBeforeItGoes)
{
    // The fixture's manager was made while the client had no link.
    EXPECT_EQ(m_manager->GetDeviceLink(), nullptr);
    EXPECT_EQ(m_manager->GetUniformCache(), nullptr);
    m_manager.reset();

    std::string log;
    RecordingLink* link = nullptr;
    m_client.m_makeDeviceLink = [&]() -> std::unique_ptr<InterfaceDeviceLink> {
        auto made = std::make_unique<RecordingLink>(log);
        link = made.get();
        return made;
    };
    m_manager = MakeManager();
    EXPECT_EQ(log, "made;");
    ASSERT_EQ(m_manager->GetDeviceLink(), link);
    EXPECT_EQ(m_manager->GetUniformCache(), &link->m_cache);
    m_manager->Update(true);
    m_manager->Update(true);
    EXPECT_EQ(log, "made;");
    m_manager.reset();
    EXPECT_EQ(log, "made;unregistered;destroyed;");
}

// The frame record carries the services the client has when the manager is made, and those it has
// when asked again (the program's 2-D renderer comes with the first frame).
TEST_F(InterfaceManagerDeviceTest, TheFrameRecordTakesTheClientsServices)
{
    hal::PointerState pointer;
    m_client.m_frameServices.pointer = &pointer;
    m_manager = MakeManager();
    const FrameContext& frame = m_manager->GetFrameContext();
    EXPECT_EQ(frame.services.pointer, &pointer);
    EXPECT_EQ(frame.services.renderer, nullptr);
    EXPECT_EQ(frame.host, m_manager.get());

    m_client.m_frameServices = {};
    EXPECT_EQ(frame.services.pointer, &pointer);
    m_manager->RefreshFrameServices();
    EXPECT_EQ(frame.services.pointer, nullptr);
}

}  // namespace
}  // namespace kor::ui
