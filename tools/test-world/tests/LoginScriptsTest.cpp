#include "content/kx5/Kx5Buffer.h"
#include "game/forgeline5/config/ArchiveRegistration.h"
#include "game/forgeline5/config/testing/DefinitionWorld.h"
#include "game/forgeline5/config/testing/FakeKx5Client.h"
#include "game/forgeline5/script/CommandTable.h"
#include "game/forgeline5/script/ScriptCache.h"
#include "game/forgeline5/script/testing/ScriptAssembler.h"
#include "test-world/InterfaceWorld.h"
#include "test-world/ItemWorld.h"
#include "test-world/LoginScripts.h"
#include "test-world/LoginServer.h"
#include "test-world/ModelWorld.h"
#include "test-world/RegionWorld.h"
#include "test-world/SpriteWorld.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <optional>
#include <string>

namespace kor::testworld {
namespace {

// The world's compiled login scripts are the ones the script assembler writes from their text (the
// scroll and wheel hooks' first argument stands for the event's vertical step or wheel steps).
TEST(LoginScriptsTest, AreTheAssembledScripts)
{
    opcode::RegisterCommands();  // the operand widths
    const std::string marker = std::to_string(kLoginInterface << 16 | kMarkerComponent);
    const std::string notice = std::to_string(kLoginInterface << 16 | kNoticeComponent);
    const std::string paged = std::to_string(kLoginInterface << 16 | kPagedLayerComponent);
    const std::string scroller = std::to_string(kLoginInterface << 16 | kScrollerComponent);
    const std::string content = std::to_string(kLoginInterface << 16 | kScrollContentComponent);
    const std::string panel = std::to_string(kLoginInterface << 16 | kPanelComponent);
    const std::string badge = std::to_string(kLoginInterface << 16 | kBadgeComponent);
    const std::string swatch = std::to_string(kLoginInterface << 16 | kSwatchComponent);
    const std::string regions = std::to_string(kLoginInterface << 16 | kRegionListComponent);
    const std::string label = std::to_string(kLobbyInterface << 16 | kLobbyExamineLabel);
    std::string options;
    for (std::size_t i = 0; i < std::size(kBadgeScriptOptions); ++i)
        options += std::string("const_string ") + kBadgeScriptOptions[i] + "\nconst_int " + std::to_string(i + 1) +
                   "\nconst_int " + badge + "\n2166\n";
    const std::string title = std::to_string(kLoginInterface << 16 | 4);
    const std::string rule = std::to_string(kLoginInterface << 16 | 5);
    const std::string play = std::to_string(kLoginInterface << 16 | 10);
    std::string placeholders;
    const std::size_t last = std::size(kFieldComponents) - 1;
    for (std::size_t i = 0; i < last; ++i)
        placeholders += std::string("const_string ") + kFieldPlaceholders[i] + "\nconst_int " +
                        std::to_string(0x77777700) + "\nconst_int 255\nconst_int " +
                        std::to_string(kLoginInterface << 16 | kFieldComponents[i]) + "\n780\n";
    // The made components: the strip, the page labels and header, the carousel's entries.
    const auto id = [](std::uint32_t index) { return std::to_string(kLoginInterface << 16 | index); };
    const auto ints = [](std::initializer_list<std::int64_t> values) {
        std::string out;
        for (std::int64_t value : values)
            out += "const_int " + std::to_string(value) + "\n";
        return out;
    };
    std::string made;
    for (std::int32_t i = 0; i < kStripCount; ++i)
        made += ints({3, i % 2, i / 2}) + "const_int " + id(kStripParent) + "\n53\n" +
                ints({kStripX + i * kStripStep, kStripY, 0, 0}) + "695\n" + ints({kStripSize, kStripSize, 0, 0}) +
                "518\n" + ints({kStripColours[i % 2]}) + "1391\n" + (i == kStripBackIndex ? "1224\n" : "");
    made += ints({kPageLabelsEnumeration}) + "const_int " + paged + "\n885\n" + ints({2, 0}) + "const_int " + paged +
            "\n1654\n" + ints({0, 522, 1, 0}) + "695\n" + ints({220, 24, 0, 0}) + "518\n" + ints({1}) +
            "const_int " + id(kStaticHeaderComponent) + "\n208\nconst_int " + id(kCarouselComponent) + "\n878\n";
    for (std::size_t i = 0; i < std::size(kCarouselEntries); ++i)
        made += std::string("const_string ") + kCarouselEntries[i] + "\n" + ints({static_cast<std::int64_t>(10 * (i + 1))}) +
                "const_int " + id(kCarouselComponent) + "\n836\n";
    made += ints({20, 0}) + "const_int " + id(kCarouselComponent) + "\n1360\n";
    // The slider, radio group and combo box from their enumerations; the overlay's timer.
    made += ints({kVolumeStepsEnum}) + "const_int " + id(kSliderComponent) + "\n2077\n" + ints({kDetailEnum}) +
            "const_int " + id(kRadioGroupComponent) + "\n1714\n" + ints({kCityEnum}) + "const_int " +
            id(kComboComponent) + "\n882\n" + ints({kOverlayTimerMs, 4}) + "const_int " + id(kOverlayComponent) +
            "\n980\n";
    // The camera: the turn, flight and demo buttons, the four nudge options on the window layer.
    std::string camera;
    const std::pair<std::string, std::int32_t> cameraButtons[] = {
        {id(kStatusLabelComponent), 90}, {title, 92}, {rule, 94}};
    for (const auto& [component, script] : cameraButtons)
        camera += "const_int 1\nconst_int " + component + "\n1703\nconst_int " + std::to_string(script) +
                  "\nconst_string \nconst_int " + component + "\n1961\n";
    const std::string layer = id(1);
    const char* nudgeOptions[] = {"Turn left", "Turn right", "Look up", "Look down"};
    for (std::int64_t i = 0; i < 4; ++i)
        camera += std::string("const_string ") + nudgeOptions[i] + "\n" + ints({i + 1}) + "const_int " + layer +
                  "\n2166\n" + ints({i + 1, 96 + i, 0}) + "const_int " + layer + "\n937\n";
    camera += "const_int 91\nconst_int -2147483644\nconst_string i\nconst_int " + layer + "\n176\n";
    std::string nudges = ".locals 1 0 0\n.args 1 0 0\n";
    const char* nudgeOpcodes[] = {"225", "663", "916", "1552"};
    for (int i = 0; i < 4; ++i)
        nudges += "push_int_local 0\nconst_int " + std::to_string(i + 1) + "\nbranch_not skip" + std::to_string(i) +
                  "\n" + nudgeOpcodes[i] + "\nskip" + std::to_string(i) + ":\n";
    nudges += "return\n";
    const std::string status = id(kStatusLabelComponent);
    std::string flight = "const_int 0\nconst_int 3\n934\nconst_int 1\nconst_int 3\n934\n";
    for (std::int64_t n = 0; n < 3; ++n) {
        const std::int64_t eye = (3230 + 30 * n) << 14 | (3230 + 10 * n);
        const std::int64_t look = (3270 + 20 * n) << 14 | 3300;
        flight += ints({0, n, eye, 600, eye, 0, 1, 1}) + "300\n" + ints({600, 0}) + "927\n" +
                  ints({1, n, look, 0, look, 0, 1, 0}) + "300\n" + ints({0, 0}) + "927\n";
    }
    flight += ints({0, 0, 1310, 1310, 1, 0}) + "140\n" + ints({250, 93}) + "const_string \nconst_int " + status +
              "\n1054\npop_long_discard\nreturn\n";
    const std::string demo = ".locals 1 0 0\n" + ints({1}) + "728\n" + ints({0, 600, -1500, 1024, 0, 1, 200, 500}) +
                             "311\n" + ints({0, 200, 0, 1}) + "50\n" + ints({1}) + "310\n" + ints({512}) +
                             "267\npop_int_local 0\n" + ints({500, 95}) +
                             "push_int_local 0\nconst_string i\nconst_int " + status + "\n1054\npop_long_discard\nreturn\n";
    const std::map<std::uint32_t, std::string> texts = {
        {kLoginLoadScript,
         ".locals 1 0 0\n" + placeholders + "const_int 100\nconst_int 100\nconst_int 0\nconst_int 0\nconst_int " + marker + "\n1495\n"
         "const_int " + std::to_string(kMarkerColour) + "\nconst_int " + marker + "\n1554\n"
         "const_int 11\nconst_string \nconst_int " + marker + "\n1117\n"
         "const_int 50\nconst_int 12\nconst_string \nconst_int " + notice + "\n1054\npop_long_discard\n"
         "const_int 1\nconst_int 0\nconst_int " + paged + "\n841\n"
         "const_int 15\nconst_int " + "-2147483646" + "\nconst_int " + content +
             "\nconst_string ii\nconst_int " + scroller + "\n549\n"
             "const_int 12\nconst_int " + scroller + "\n1032\nconst_int 100\nconst_int " + scroller + "\n1546\n"
             "const_int 16\nconst_int -2147483646\nconst_int " + panel + "\nconst_string ii\nconst_int " + panel +
             "\n322\n"
             "const_int 0\nconst_int 0\nconst_int 12\nconst_int " + std::to_string(kLoginInterface << 16 | kFieldComponents[0]) +
             "\n1220\nconst_int 1\nconst_int " + notice + "\n1703\n"
             "const_int " + std::to_string(kLoginInterface << 16 | 1) + "\nconst_int -1\nconst_int " + notice + "\n812\n"
             "const_int 17\nconst_string \nconst_int " + notice + "\n1561\n"
             "const_int 0\nconst_int 800\nconst_int " + panel + "\n1182\n"
             "const_int 6\nconst_int " + std::to_string(kLoginInterface << 16 | kOptionsGridComponent) + "\n1318\n"
             "const_string Welcome back\nconst_int " + title + "\n506\n"
             "const_int " + std::to_string(0xf0d070) + "\nconst_int 0\nconst_int " + title + "\n2197\n"
             "const_int " + std::to_string(0xffb070) + "\nconst_int 0\nconst_int " + play + "\n1613\n"
             "const_int 0\nconst_int 1\nconst_int 0\nconst_int " + play + "\n1708\n"
             "const_int 1\nconst_int 0\nconst_int " + play + "\n203\n"
             "const_int 0\nconst_string Welcome back\n791\nconst_int 2\nconst_int 0\nconst_int 0\nconst_int " +
             rule + "\n1151\n"
             "const_int 0\nconst_int 30\nconst_int 1\nconst_int 0\nconst_int " + rule + "\n1495\n" +
             options +
             "const_string Examine\nconst_int 0\nconst_int 1\nconst_int " + badge + "\n360\n"
             "const_int 1\nconst_int 39\nconst_int 0\nconst_int " + badge + "\n937\n"
             "const_int 14\nconst_int " + std::to_string(kInspectedColour) + "\nconst_int " + swatch +
             "\nconst_string ii\nconst_int " + badge + "\n176\n"
             "const_int 4\nconst_int " + regions + "\n129\nconst_int 5\nconst_int " + regions +
             "\n572\nconst_int 5\nconst_int " + regions + "\n1121\n" + made +
             // The last placeholder: the prompt of the row whose field is 2, and the unit of key 2.
             "const_int 0\nconst_int 2\nconst_int 3\nconst_int 0\n1430\n"
             "const_int -1\nconst_int 1\nconst_int 1\nconst_int 0\n970\nconst_int -1\n271\n967\n"
             "const_int 16\nconst_int 0\n1462\nconst_int 0\nconst_int 36\nconst_int 0\nconst_int 2\n1432\n"
             "join_string 2\nconst_int " + std::to_string(0x77777700) + "\nconst_int 255\nconst_int " +
             std::to_string(kLoginInterface << 16 | kFieldComponents[last]) + "\n780\n"
             // The play button's click hook: the sign-in script.
             "const_int 18\nconst_string \nconst_int " + play + "\n1983\n"
             // The options panel's press hooks: the three bands' option steps, the cell's windowed mode.
             "const_int 1\nconst_int " + id(37) + "\n1703\nconst_int 80\nconst_string \nconst_int " + id(37) + "\n1961\n"
             "const_int 1\nconst_int " + id(38) + "\n1703\nconst_int 81\nconst_string \nconst_int " + id(38) + "\n1961\n"
             "const_int 1\nconst_int " + id(39) + "\n1703\nconst_int 82\nconst_string \nconst_int " + id(39) + "\n1961\n"
             "const_int 1\nconst_int " + id(41) + "\n1703\nconst_int 83\nconst_string \nconst_int " + id(41) + "\n1961\n"
             // The marker's press hook: the account script.
             "const_int 62\nconst_string \nconst_int " + marker + "\n1961\n"
             "const_string Show lobby\nconst_int 1\nconst_int " + marker + "\n2166\n"
             "const_int 1\nconst_int 70\nconst_int 0\nconst_int " + marker + "\n937\n"
             "const_int 61\nconst_string \nconst_int " + marker + "\n176\n"
             "const_int 5\nconst_int 0\nconst_int 4\nconst_int 1\n44\npop_int_local 0\n"
             "push_int_local 0\nconst_int -400\n765\npush_int_local 0\nconst_int 0\n765\n"
             "push_int_local 0\nconst_int 300\nconst_int 0\nconst_int 1\nconst_int 0\nconst_int 0\nconst_int " +
             panel + "\n72\n"
             // "Loading <percent>%, language <entry>" on the status label.
             "const_string Loading\nconst_int 32\n1696\n116\nconst_int 10\n1214\n"
             "const_string %, language\nconst_int 32\n1696\n160\nconst_int 10\n1214\njoin_string 4\nconst_int " +
             id(kStatusLabelComponent) + "\n506\n"
             // The item search's count and first name; the quest's name and progress.
             "const_string Search\nconst_int 32\n1696\nconst_string lantern\nconst_string :\njoin_string 2\n"
             "const_int 32\n1696\nconst_string lantern\nconst_int 0\n1806\nconst_int 10\n1214\nconst_int 32\n1696\n"
             "const_string found, first\nconst_int 32\n1696\n112\n601\njoin_string 5\nconst_int " +
             id(kSearchLabelComponent) + "\n506\n"
             "const_int 2\n1067\nconst_string : started\nconst_int 32\n1696\nconst_int 2\n755\nconst_int 10\n1214\n"
             "const_string , finished\nconst_int 32\n1696\nconst_int 2\n1408\nconst_int 10\n1214\njoin_string 5\n"
             "const_int " + id(kQuestLabelComponent) + "\n506\n"
             // The world's item on its graphic: object, count, component.
             "const_int " + std::to_string(kWorldItem) + "\nconst_int " + std::to_string(kItemGraphicAmount) +
             "\nconst_int " + id(kItemGraphicComponent) + "\n2129\n"
             + camera +
             // With a web token held: a token login to the lobby of kind 0, trust clear, code "token".
             "2009\nbranch_if_false end\nconst_int 0\nconst_int 0\nconst_int 0\nconst_string token\n297\n"
             // The world map mounted in its frame; the map script queued a tick on.
             "end:\nconst_int " + id(kMapFrameComponent) + "\nconst_int 11\n1509\n"
             "const_int 1\nconst_int 100\nconst_string \nconst_int " + id(kMapFrameComponent) +
             "\n1054\npop_long_discard\n"
             // The status box: modes, position, minimum size, the three sprites, colour, font.
             "const_int 1\nconst_int 0\nconst_int 0\nconst_int 8\nconst_int 200\nconst_int 40\n"
             "const_int 0\nconst_int 0\nconst_int 0\nconst_int 16777215\nconst_int 0\n1066\n"
             // The particle quality and the volumetric lighting "Medium" through the generic client
             // option set.
             "const_int 36\nconst_int 2\n1873\nconst_int 27\nconst_int 2\n1873\nreturn\n"},
        // The flag, the typed name and password, an empty code; the lobby login with credentials.
        {kSignInScript,
         "const_int 0\nconst_int " + std::to_string(kLoginInterface << 16 | kFieldComponents[0]) + "\n2019\n"
         "const_int " + std::to_string(kLoginInterface << 16 | kFieldComponents[1]) + "\n2019\n"
         "const_string \n2051\nreturn\n"},
        {kMountLobbyScript, "const_int " + id(kCutsceneLayerComponent) + "\nconst_int 7\n1509\nreturn\n"},
        {kCreateAccountScript, "1158\nreturn\n"},
        // Brightness, interface scale and vertical sync to their next values; windowed mode.
        {kOptionBandScripts[0], "960\nconst_int 1\n271\nconst_int 5\n2066\n373\nreturn\n"},
        {kOptionBandScripts[1], "1373\nconst_int -75\n271\nconst_int 100\n2066\nconst_int 100\n271\n2155\nreturn\n"},
        {kOptionBandScripts[2], "600\nconst_int 1\n271\nconst_int 5\n2066\n924\nreturn\n"},
        {kWindowedScript, "511\nreturn\n"},
        // The world map: area 0, zoom 50, the jump to tile 3296, 3296, category 1 on, element 1
        // blinking; "<area name> at <zoom>%" on the map label.
        {kWorldMapScript,
         "const_int 0\n2233\nconst_int 50\n1482\nconst_int " + std::to_string(3296 << 14 | 3296) +
             "\n745\nconst_int 1\nconst_int 1\n1468\nconst_int 1\n47\n438\n342\nconst_int 32\n1696\n"
             "const_string at\nconst_int 32\n1696\n684\nconst_int 10\n1214\nconst_string %\njoin_string 4\n"
             "const_int " + std::to_string(kWorldMapInterface << 16 | kWorldMapLabelComponent) + "\n506\nreturn\n"},
        // The world panel: queued again, the group line from three members, the NPC line while
        // NPC 20 is selected; the design script's kit, colour and gender, and the button's label.
        {kWorldPanelScript,
         "const_int 50\nconst_int 101\nconst_string \nconst_int " + std::to_string(kWorldPanelInterface << 16 | 1) +
             "\n1054\npop_long_discard\nconst_string Group (\n1263\nconst_int 10\n1214\nconst_string ):\n"
             "const_int 32\n1696\nconst_int 0\n1068\nconst_string ,\nconst_int 32\n1696\nconst_int 1\n1068\n"
             "const_string ,\nconst_int 32\n1696\nconst_int 2\n1068\njoin_string 8\nconst_int " +
             std::to_string(kWorldPanelInterface << 16 | 1) + "\n506\nconst_int 20\n249\nbranch_if_false end\n1428\n"
             "const_string ,\nconst_int 32\n1696\nconst_string level\nconst_int 32\n1696\n1728\nconst_int 10\n"
             "1214\njoin_string 4\nconst_int " + std::to_string(kWorldPanelInterface << 16 | 2) + "\n506\nend:\nreturn\n"},
        // The zoom slider's value: the zoom, then the label again.
        {kWorldMapZoomScript,
         ".locals 1 0 0\n.args 1 0 0\npush_int_local 0\n1482\n438\n342\nconst_int 32\n1696\n"
         "const_string at\nconst_int 32\n1696\n684\nconst_int 10\n1214\nconst_string %\njoin_string 4\n"
         "const_int " + std::to_string(kWorldMapInterface << 16 | kWorldMapLabelComponent) + "\n506\nreturn\n"},
        // The lobby's map frame: the world map mounted there, the map script queued a tick on.
        {kLobbyMapScript,
         "const_int " + std::to_string(kLobbyInterface << 16 | kLobbyMapFrameComponent) + "\nconst_int 11\n1509\n"
         "const_int 1\nconst_int 100\nconst_string \nconst_int " +
             std::to_string(kLobbyInterface << 16 | kLobbyMapFrameComponent) + "\n1054\npop_long_discard\nreturn\n"},
        // The map follow: not loaded, asked again a tick later; loaded, the jump to the player's tile.
        {kWorldMapFollowScript,
         "718\nconst_int 1\n271\nconst_int 2\n2066\nbranch_if_false loaded\nconst_int 1\nconst_int 104\n"
         "const_string \nconst_int " + std::to_string(kWorldPanelInterface << 16 | 3) +
             "\n1054\npop_long_discard\nloaded:\n718\nbranch_if_false end\n951\n745\nend:\nreturn\n"},
        // The chosen element's id and the player's coordinate: the jump to the nearest such element.
        {kMapElementVisitScript, ".locals 1 0 0\npush_int_local 0\n951\n1911\n745\nreturn\n"},
        {kWorldDesignScript,
         "const_int 0\nconst_int 3\n1077\nconst_int 0\nconst_int 5\n913\nconst_int 1\n1156\n"
             "const_string Look changed\nconst_int " + std::to_string(kWorldPanelInterface << 16 | 3) + "\n506\nreturn\n"},
        // The camera: a turn an eighth on; the nudges by option; the flight and its hand-back; the
        // scripted-camera demo and its end.
        {kCameraTurnScript, "891\n1442\nconst_int 256\n271\n1362\nreturn\n"},
        {kCameraNudgeScript, nudges},
        {kCameraFlightScript, flight},
        {kCameraHandBackScript, "14\nreturn\n"},
        {kCameraDemoScript, demo},
        {kCameraDemoEndScript, ".locals 1 0 0\n.args 1 0 0\npush_int_local 0\n1942\nconst_int 0\n310\nreturn\n"},
        // The friends line: "Friends (" count "): " and two friends' names, set, then again later.
        {kLobbyFriendsScript,
         "const_string Friends (\n446\nconst_int 10\n1214\nconst_string ):\nconst_int 32\n1696\nconst_int 0\n2062\n"
         "const_string ,\nconst_int 32\n1696\nconst_int 1\n2062\njoin_string 8\nconst_int " + std::to_string(kLobbyInterface << 16 | kLobbyFriendsComponent) +
             "\n506\nconst_int 25\nconst_int 63\nconst_string \nconst_int " +
             std::to_string(kLobbyInterface << 16 | kLobbyFriendsComponent) + "\n1054\npop_long_discard\nreturn\n"},
        // The chat line's text as open chat.
        {kLobbyChatScript,
         "const_int " + std::to_string(kLobbyInterface << 16 | kLobbyChatComponent) + "\n2019\n863\nreturn\n"},
        // "<name> at <address>" on the player line; the website button's address.
        {kLobbyPlayerScript,
         "1037\nconst_int 32\n1696\nconst_string at\nconst_int 32\n1696\n979\njoin_string 3\nconst_int " +
             std::to_string(kLobbyInterface << 16 | kLobbyPlayerComponent) + "\n506\nreturn\n"},
        // The world's NPC on the lobby's body and head model components.
        {kLobbyNpcScript,
         "const_int 1\nconst_int " + std::to_string(kLobbyInterface << 16 | kLobbyNpcBodyComponent) +
             "\n1895\nconst_int 1\nconst_int " + std::to_string(kLobbyInterface << 16 | kLobbyNpcHeadComponent) +
             "\n1960\nreturn\n"},
        {kLobbyLinkScript, std::string("const_int 0\nconst_string ") + kLobbyWebsiteAddress + "\n703\nreturn\n"},
        {kLobbyPlayScript, "const_int 0\nconst_string \n1171\nreturn\n"},
        {kMarkerHoverScript,
         "const_int " + std::to_string(kHoverColour) + "\nconst_int " + marker + "\n1554\nconst_int 1\n216\nreturn\n"},
        {kHideNoticeScript, "const_int 1\nconst_int " + notice + "\n208\nreturn\n"},
        {kNoticeDragScript, "const_int " + std::to_string(kNoticeDraggedColour) + "\nconst_int " + notice + "\n1554\nreturn\n"},
        {kMenuOpenedScript, "const_int " + std::to_string(kMenuTriggerColour) + "\nconst_int " + marker + "\n1554\nreturn\n"},
        // The take button: the pile at the zone's item tile, its first two names on the pile line,
        // its second entry taken with option 3.
        {kPileTakeScript,
         ".locals 1 0 0\nconst_int " + std::to_string((kWorldZoneFirstTile + 2) << 14 | (kWorldZoneFirstTile + 2)) +
             "\nconst_int -1\nconst_int 0\nconst_int 0\n396\npop_int_local 0\nconst_int 0\n1808\nconst_string /\n"
             "const_int 1\n1808\njoin_string 3\nconst_int " + std::to_string(kWorldViewInterface << 16 | kWorldPileLine) +
             "\n506\nconst_int 1\nconst_int 3\n668\npop_int_local 0\nreturn\n"},
        // The scripted move: speed 1, then the tile east of the region's centre.
        {kScriptedMoveScript, "const_int 1\nconst_int " +
                                  std::to_string((kWorldRegionCentreChunk * 8 + kScriptedMoveTiles) << 14 |
                                                 kWorldRegionCentreChunk * 8) +
                                  "\n1135\nreturn\n"},
        // The walk markers' look: the flag's set and the items' box.
        {kWalkMarkerLookScript,
         "const_int " + std::to_string(kMapFlagSet) + "\nconst_int " + std::to_string(kItemModel) + "\n1517\nreturn\n"},
        // The humming box found as the subject location and marked important.
        {kImportantSceneryScript,
         ".locals 1 0 0\nconst_int " +
             std::to_string((kHummingSquare * 64 + kHummingTileX) << 14 | (kHummingSquare * 64 + kHummingTileZ)) +
             "\nconst_int " + std::to_string(kHummingScenery) + "\n850\npop_int_local 0\nconst_int 1\n1685\nreturn\n"},
        // An NPC examined: the NPC by the argument's index; its name on the label, the label to its
        // head's screen point; the label's text and the point on the console.
        {kNpcExamineScript,
         ".locals 4 0 0\n.args 1 0 0\npush_int_local 0\n249\nbranch_if_false end\n2175\nconst_int " + label +
             "\n506\n171\n1978\npop_int_local 3\npop_int_local 2\npop_int_local 1\npush_int_local 1\n"
             "push_int_local 2\nconst_int 0\nconst_int 0\nconst_int " + label + "\n1495\nconst_int 99\nconst_int 0\n"
             "const_string examined:\nconst_int 32\n1696\nconst_int " + label + "\n2019\nconst_int 32\n1696\n"
             "const_string at\nconst_int 32\n1696\npush_int_local 1\nconst_int 10\n1214\nconst_int 44\n1696\n"
             "const_int 32\n1696\npush_int_local 2\nconst_int 10\n1214\nconst_int 44\n1696\nconst_int 32\n1696\n"
             "const_string depth\nconst_int 32\n1696\npush_int_local 3\nconst_int 10\n1214\njoin_string 7\n1801\n"
             "end:\nreturn\n"},
        // The NPC tag: the subject NPC's name on the tag, the tag to its head's screen point.
        {kNpcTagScript,
         ".locals 3 0 0\n2175\nconst_int " + std::to_string(kNpcTagInterface << 16) + "\n506\n171\n1978\n"
         "pop_int_local 2\npop_int_local 1\npop_int_local 0\npush_int_local 0\npush_int_local 1\nconst_int 0\n"
         "const_int 0\nconst_int " + std::to_string(kNpcTagInterface << 16) + "\n1495\nreturn\n"},
        {kPaintScript, ".locals 2 0 0\n.args 2 0 0\npush_int_local 0\npush_int_local 1\n1554\nreturn\n"},
        // Sound id, plays, delay: sound_play; sound id and a dropped value: sound_playjingle.
        {kSoundScript, "const_int 2\nconst_int 1\nconst_int 0\n1583\nreturn\n"},
        {kJingleScript, "const_int 0\nconst_int 0\n730\nreturn\n"},
        {kScrollScript,
         ".locals 2 0 0\n.args 2 0 0\nconst_int 0\npush_int_local 1\n2043\npush_int_local 0\n271\n"
         "const_int -160\n2026\nconst_int 0\n1697\nconst_int 0\nconst_int 0\npush_int_local 1\n1495\nreturn\n"},
        {kPanelWheelScript,
         ".locals 2 0 0\n.args 2 0 0\nconst_int 0\npush_int_local 1\n1779\npush_int_local 0\nconst_int 40\n415\n"
         "271\npush_int_local 1\n224\nreturn\n"},
        // The lobby's card view: the feed and events addresses under the web base, the location, the
        // definition's hide mode, the view; the answer kept in a local.
        {kLobbyCardScript,
         ".locals 1 0 0\nconst_string http://127.0.0.1:8/cards/feed\nconst_string http://127.0.0.1:8/cards/\n"
         "const_string lobby\nconst_int -1\nconst_int " + std::to_string(kLobbyInterface << 16 | kLobbyCardComponent) +
             "\n2058\npop_int_local 0\nreturn\n"},
        // The world panel's status reports: interval, retry delay and the sink's address; then on.
        {kWorldStatusScript,
         "const_int 20000\nconst_int 5000\nconst_string http://127.0.0.1:8/status/report\n2156\nconst_int 1\n643\n"
         "return\n"},
    };
    const std::map<std::uint32_t, std::vector<std::uint8_t>> scripts = MakeLoginScripts("http://127.0.0.1:8");
    ASSERT_EQ(scripts.size(), texts.size());
    for (const auto& [id, text] : texts) {
        SCOPED_TRACE(id);
        std::string error;
        const game::testing::AssembledScript assembled = game::testing::AssembleScript(text, &error);
        ASSERT_TRUE(error.empty()) << error;
        ASSERT_EQ(scripts.count(id), 1u);
        EXPECT_EQ(scripts.at(id), assembled.bytes);
    }
}

// The menu's open trigger (type 30, id 0) and the NPC tag's trigger find their scripts by name key in
// the world's script archive, as the client's script cache looks them up; the close trigger (id 1)
// finds none.
TEST(LoginScriptsTest, TheMenuTriggerIsFoundByNameInTheScriptArchive)
{
    config::testing::DefinitionWorldOptions options;
    options.scriptFiles = MakeLoginScripts();
    options.scriptNameKeys = MakeTriggerNameKeys();
    config::testing::FakeKx5Client content;
    std::vector<Kx5BufferRef> files;
    for (const content::testing::SyntheticArchive& archive : config::testing::MakeDefinitionWorld(options)) {
        if (archive.id != 12)
            continue;
        for (const auto& [id, group] : archive.groups) {
            files.resize(std::max<std::size_t>(files.size(), id + 1));
            files[id] = MakeKx5Buffer(group.forUse);
        }
        content.AddArchive(archive);
    }
    const std::unique_ptr<config::RegisteredArchives> archives = config::RegisterArchives(std::nullopt, nullptr);
    opcode::RegisterCommands();
    game::ScriptCache cache(&files, nullptr, &content, config::GetArchiveGlobal(12));
    const LoadResult* status = nullptr;
    const shared_ptr<game::ClientScript> opened = cache.FindTriggerScript(status, 30, 0, 0);
    ASSERT_TRUE(status->IsReady());
    EXPECT_EQ(opened->GetId(), kMenuOpenedScript);
    cache.FindTriggerScript(status, 30, 1, 0);
    EXPECT_TRUE(status->IsFailed());
    // The NPC tag's trigger (type 24) by the tag interface's id.
    const shared_ptr<game::ClientScript> tag = cache.FindTriggerScript(status, 24, kNpcTagInterface, 0);
    ASSERT_TRUE(status->IsReady());
    EXPECT_EQ(tag->GetId(), kNpcTagScript);
    // Every map element's first option (type 14) finds the visit script; the second option none.
    for (const std::uint32_t element : {1u, 3u}) {
        const shared_ptr<game::ClientScript> visit = cache.FindTriggerScript(status, 14, element, -1);
        ASSERT_TRUE(status->IsReady());
        EXPECT_EQ(visit->GetId(), kMapElementVisitScript);
    }
    cache.FindTriggerScript(status, 13, 3, -1);
    EXPECT_TRUE(status->IsFailed());
}

}  // namespace
}  // namespace kor::testworld
