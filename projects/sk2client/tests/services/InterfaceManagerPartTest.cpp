#include "sk2client/services/InterfaceManagerSide.h"

#include "hal/platform/Clipboard.h"
#include "sk2client/services/ShellSides.h"
#include "sk2client/testing/ShellFakes.h"
#include "ui/InterfaceManager.h"

#include <gtest/gtest.h>

namespace kor {
namespace {

// The text widgets get the host's clipboard once there is one (the window may come after the
// first tick), and keep it; without the program's text system they get no fonts.
TEST(InterfaceManagerPartTest, TheWidgetsGetTheClipboardOnceTheHostHasOne)
{
    testing::ServiceEventLog log;
    testing::FakeShellHost host(log);
    host.AdoptPart(ClientPart::InterfaceManager, MakeInterfaceManagerPart(host));
    auto& part = host.Part<InterfaceManagerPart>(ClientPart::InterfaceManager);
    ui::InterfaceManager& manager = *part.GetManager();

    part.Update(true);
    EXPECT_EQ(manager.GetClipboard(), nullptr);

    hal::MemoryClipboard desktop;
    host.clipboard = &desktop;
    part.Update(true);
    EXPECT_EQ(manager.GetClipboard(), &desktop);

    hal::MemoryClipboard other;
    host.clipboard = &other;
    part.Update(true);
    EXPECT_EQ(manager.GetClipboard(), &desktop);
    EXPECT_FALSE(manager.GetFont(0));
    host.parts.clear();
}

}  // namespace
}  // namespace kor
