#include "sk2client/services/MiniMenuSide.h"

#include "sk2client/client/ClientController.h"
#include "sk2client/services/InterfaceManagerSide.h"
#include "sk2client/services/KeyCondition.h"
#include "sk2client/services/ShellSides.h"
#include "sk2client/testing/ShellFakes.h"
#include "ui/InterfaceDrawing.h"
#include "ui/InterfaceManager.h"
#include "ui/minimenu/MiniMenuHost.h"

#include <gtest/gtest.h>

#include <memory>

namespace kor {
namespace {

using ui::MenuBinding;

// The program's menu reads its font, shortcut sprite and key conditions from the definitions' menu
// records, and evaluates a condition over the controller's pending press.
TEST(MiniMenuSideTest, RecordsSetTheFontSpriteAndBindings)
{
    testing::ServiceEventLog log;
    testing::FakeShellHost host{log};
    auto& definitions = host.AddPart<testing::RecordingDefinitionManager>(ClientPart::DefinitionManager);
    SubsystemHandle part = MakeMiniMenuPart(host);
    auto* menuHost = dynamic_cast<ui::MiniMenuHost*>(part.get());
    ASSERT_NE(menuHost, nullptr);

    auto controller = std::make_unique<ClientController>(host);
    controller->GetMouseState().RecordPress(12.0f, 7.0f, 0, host.GetInterfaceScaler());
    host.AdoptPart(ClientPart::Controller, std::move(controller));

    // No records: no font, no sprite, nothing fires.
    EXPECT_EQ(menuHost->GetSettings().menuFont, -1);
    EXPECT_FALSE(menuHost->BindingFires(MenuBinding::ChoosePrimary, true));

    MiniMenuRecords& records = definitions.GetMiniMenuRecords();
    records.menuFont = 495;
    records.shortcutSprite = 1386;
    records.keyConditions[static_cast<std::size_t>(MenuBinding::ChoosePrimary)] =
        std::make_shared<MouseButtonCondition>(0, 1, std::vector<std::int32_t>{});
    records.keyConditions[static_cast<std::size_t>(MenuBinding::Open)] =
        std::make_shared<MouseButtonCondition>(2, 1, std::vector<std::int32_t>{});
    EXPECT_EQ(menuHost->GetSettings().menuFont, 495);
    EXPECT_EQ(menuHost->GetSettings().shortcutSprite, 1386);
    EXPECT_TRUE(menuHost->BindingFires(MenuBinding::ChoosePrimary, true));   // the left press is pending
    EXPECT_FALSE(menuHost->BindingFires(MenuBinding::ChoosePrimary, false)); // asked without the event
    EXPECT_FALSE(menuHost->BindingFires(MenuBinding::Open, true));           // right button: no press
    EXPECT_FALSE(menuHost->BindingFires(MenuBinding::ChooseSecond, true));   // no condition

    part.reset();
    host.parts.erase(ClientPart::Controller);  // its destructor looks at the other parts
}

// Once attached, the menu hands its share of the drawing's overlays: its click cross, open menu and
// cursor.
TEST(MiniMenuSideTest, MenuHandsItsShareOfTheOverlaysOnceAttached)
{
    testing::ServiceEventLog log;
    testing::FakeShellHost host{log};
    host.AddPart<testing::RecordingDefinitionManager>(ClientPart::DefinitionManager);
    host.AdoptPart(ClientPart::InterfaceManager, MakeInterfaceManagerPart(host));
    SubsystemHandle part = MakeMiniMenuPart(host);
    auto& menu = dynamic_cast<MiniMenuPart&>(*part);
    EXPECT_EQ(menu.GetMenuOverlays(), nullptr);
    menu.Update();
    ui::InterfaceOverlaySide* overlays = menu.GetMenuOverlays();
    ASSERT_NE(overlays, nullptr);
    EXPECT_FALSE(overlays->IsMenuOpen());
    EXPECT_EQ(overlays->GetMenuCursor(), -1);
    overlays->DrawClickCross();
    overlays->DrawMenu();
}

}  // namespace
}  // namespace kor
