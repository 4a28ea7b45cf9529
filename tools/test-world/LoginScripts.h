#pragma once

#include "game/forgeline5/config/testing/DefinitionWorld.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace kor::testworld {

// The client scripts of the login interface (archive 12, one group per script id). The load script
// runs when the login interface opens: it moves the marker rectangle to (100, 100), colours it
// kMarkerColour, gives it a pointer-enter hook (the hover script, which colours it kHoverColour and
// puts the menu in script mode, so that from then on a right click runs the menu's open trigger
// instead of showing the menu) and queues the hide script on the notice rectangle 50 ticks ahead,
// disables the paged layer's second page (its tab shows the disabled mark and cannot be pressed),
// gives the scroller its vertical drag-scroll hook (the scroll script with the step and the
// scroller's content) and lets it be dragged up and down without a fling, gives the three fields
// their placeholders ("Name", "Password", "Amount") and the panel its wheel hook (the panel wheel
// script with the wheel's steps and the panel). It also limits the name field to kNameMaxLength
// characters, makes the notice take the pointer and drag within the window-wide layer with a drag
// hook (the notice drag script), gives the panel its scroll range (kPanelScrollHeight) and the
// options grid its spacing (kScriptedGridSpacing, over the stylesheet's).
constexpr std::int32_t kLoginLoadScript = 10;
// The load script also sets the client option "ParticleQuality" (option kParticleQualityOption) to
// kWorldParticleQuality ("Medium"), at which the client draws distortion particles.
constexpr std::int32_t kParticleQualityOption = 36;
constexpr std::int32_t kWorldParticleQuality = 2;
// And "VolumetricLighting" (option kVolumetricLightingOption) to kWorldVolumetricLighting
// ("Medium"): the region's haze at half resolution.
constexpr std::int32_t kVolumetricLightingOption = 27;
constexpr std::int32_t kWorldVolumetricLighting = 2;
constexpr std::int32_t kMarkerHoverScript = 11;
constexpr std::int32_t kHideNoticeScript = 12;

constexpr std::uint16_t kMarkerComponent = 22;
constexpr std::uint16_t kNoticeComponent = 23;
constexpr std::uint16_t kPagedLayerComponent = 24;
constexpr std::int32_t kDisabledPage = 1;
constexpr std::int32_t kMarkerX = 100;
constexpr std::int32_t kMarkerY = 100;
constexpr std::uint32_t kMarkerColour = 0x30e060;
constexpr std::uint32_t kHoverColour = 0xe06030;
// The notice: 40 x 40 at (kMarkerX, kMarkerY + 100) until the hide script runs.
constexpr std::uint32_t kNoticeColour = 0xa02080;
constexpr std::int32_t kNoticeDelayTicks = 50;

// The program menu's open trigger (type 30, id 0), which runs when the menu opens in scripted mode;
// found by its name key in archive 12. It colours the marker kMenuTriggerColour.
// The status box the load script places: centred across, kStatusBoxTop from the top, at least
// kStatusBoxMinWidth x kStatusBoxMinHeight, framed with the frame sprite.
constexpr std::int32_t kStatusBoxTop = 8;
constexpr std::int32_t kStatusBoxMinWidth = 200;
constexpr std::int32_t kStatusBoxMinHeight = 40;

constexpr std::int32_t kMenuOpenedScript = 13;
constexpr std::uint32_t kMenuOpenedTriggerKey = 0u << 10 | 30u;

// The NPC tag's trigger (type 24, the tag interface's id; InterfaceWorld.h), run on every walk that
// passes the mounted tag with the NPC as the subject: the tag's text becomes the NPC's name and the
// tag moves to where the NPC's head (its height above its feet) is in the game view.
constexpr std::int32_t kNpcTagScript = 153;
// The world root's take button (InterfaceWorld.h): the pile on the zone's item tile
// (LoginServer.h) becomes the subject; its first two entries' names go on the pile line; its second
// entry is taken with ground option kPileTakeOption (the server prints the message it gets).
constexpr std::int32_t kPileTakeScript = 154;
constexpr std::int32_t kPileTakeOption = 3;
// The server runs it (LoginServer.h, kScriptedMoveLine): movescripted to the tile
// kScriptedMoveTiles east of the region's centre tile (the local player's), at speed 1.
constexpr std::int32_t kScriptedMoveScript = 155;
constexpr std::int32_t kScriptedMoveTiles = 3;
// The server runs it as the game world starts (LoginServer.cpp): the walk markers' look, the walk
// flag's set (kMapFlagSet, SpriteWorld.h) as their icon and the items' box (kItemModel,
// ModelWorld.h) as their model.
constexpr std::int32_t kWalkMarkerLookScript = 156;
// The server runs it (LoginServer.h, kImportantSceneryLine): the humming box (RegionWorld.h), a
// member of its square's scenery batch, becomes the subject location and is marked important.
constexpr std::int32_t kImportantSceneryScript = 157;
// The server runs it with the NPC index an NPC's "Examine" names (LoginServer.h): that NPC becomes
// the subject, its name goes on the examine label in the lobby's game view (InterfaceWorld.h),
// which moves to where its head is, and the console prints the label's text and place as
// "<kNpcExamineLine><text> at <x>, <y>, depth <depth>". Nothing happens for an index naming no NPC.
constexpr std::int32_t kNpcExamineScript = 158;
inline constexpr const char* kNpcExamineLine = "examined: ";
constexpr std::uint32_t kMenuTriggerColour = 0x2060e0;

// Two scripts of arguments the pointer's playground hooks pass (InterfaceWorld.h): the paint script
// (colour, component) colours a component; the scroll script (vertical step, component) moves a
// component by the step, keeping its y within -(kScrollContentHeight - kScrollerHeight) .. 0.
constexpr std::int32_t kPaintScript = 14;
constexpr std::int32_t kScrollScript = 15;
// The panel wheel script (wheel steps, component) scrolls the component's content by
// kPanelWheelStep pixels a step, down for a step towards the user.
constexpr std::int32_t kPanelWheelScript = 16;
constexpr std::int32_t kPanelWheelStep = 40;
constexpr std::uint16_t kPanelComponent = 2;
// The notice drag script colours the notice kNoticeDraggedColour while it is dragged.
constexpr std::int32_t kNoticeDragScript = 17;
constexpr std::uint32_t kNoticeDraggedColour = 0xf0d020;
constexpr std::int32_t kNameMaxLength = 12;
constexpr std::int32_t kPanelScrollHeight = 800;
// The group box's grid (InterfaceWorld.h) and the spacing the load script gives it.
constexpr std::uint16_t kOptionsGridComponent = 40;
constexpr std::int32_t kScriptedGridSpacing = 6;
// The group box is also an options panel: the load script gives each of its three bands a press hook
// that steps one client option through its values (brightness 0 to 4, interface scale 100 to 175 by
// 25, vertical sync 0 to 4 as scripts see it), and the grid's first cell one that puts the window
// back in windowed mode. The client keeps the options in its "Config" settings.
constexpr std::uint16_t kOptionBandComponents[] = {37, 38, 39};
constexpr std::uint16_t kWindowedCellComponent = 41;
constexpr std::int32_t kOptionBandScripts[] = {80, 81, 82};
constexpr std::int32_t kWindowedScript = 83;
// The login fields and their placeholders. The last one's comes from the world's database: the
// prompt of the prompt table's row for field 2 ("Amount", a query and a field read), and the
// enumeration's text for key 2 (" in coins").
constexpr std::uint16_t kFieldComponents[] = {13, 14, 15};
constexpr const char* kFieldPlaceholders[] = {"Name", "Password", "Amount in coins"};
// The prompt table: table 0, column 0 the field number, column 1 the prompt text; rows 0 to 2.
constexpr std::int32_t kPromptTable = 0;
constexpr std::int32_t kPromptFieldColumn = 0;
constexpr std::int32_t kPromptTextColumn = 1;
// Enumeration 0: field number to the unit text after the prompt.
constexpr std::int32_t kPromptUnitEnum = 0;

// Adds the prompt table (its table and row records and index files) and the enumerations the load
// script reads (MakeLoginEnumerations) to the definition world.
void AddLoginDatabase(config::testing::DefinitionWorldOptions& options);

// The badge's options, set by the load script: 1 "Inspect" (also on key kInspectKey), 2 "Examine",
// which the deferral filter moves to the end of the menu, and 3 "Polish"; choosing one runs its
// option hook, the paint script colouring the swatch kInspectedColour.
constexpr std::uint16_t kBadgeComponent = 8;
constexpr const char* kBadgeScriptOptions[] = {"Inspect", "Examine", "Polish"};
constexpr std::int32_t kInspectKey = 39;  // I, by its game key code
constexpr std::uint32_t kInspectedColour = 0x40E0A0;
// The region drop-down, refilled by the load script from enumeration kRegionsEnum (integer keys to
// texts) with icons from kRegionIconsEnum (integer keys to sprites), showing kRegionRows rows.
constexpr std::uint16_t kRegionListComponent = 17;
constexpr std::int32_t kRegionsEnum = 4;
constexpr std::int32_t kRegionIconsEnum = 5;
constexpr std::int32_t kRegionRows = 5;
constexpr const char* kRegionNames[] = {"Amberfall", "Brightmoor", "Cinderreach", "Duskmere", "Emberholt",
                                        "Frostvale", "Glimmerdeep"};

// The load script also makes twelve dynamic rectangles under the window-wide layer (component 1),
// a strip overlapping to the right from (kStripX, kStripY) in steps of kStripStep, kStripSize square,
// alternately of category 0 and 1 (sub ids 0 to 5 each) in kStripColours, and sends the sixth to the
// back; labels the paged layer's pages from enumeration kPageLabelsEnumeration (kPageLabels) and
// gives it a dynamic header (category 2, sub id 0) in place of its static one (component 25,
// hidden), styled by the layer's stylesheet kPageHeaderStylesheet; and fills the carousel
// (component 12) with kCarouselEntries, ids 10, 20, ..., selecting the second.
constexpr std::uint16_t kStripParent = 1;
constexpr std::int32_t kStripCount = 12;
constexpr std::int32_t kStripX = 16;
constexpr std::int32_t kStripY = 240;
constexpr std::int32_t kStripStep = 14;
constexpr std::int32_t kStripSize = 24;
constexpr std::int32_t kStripBackIndex = 5;
constexpr std::uint32_t kStripColours[] = {0xe0a020, 0x20a0e0};
constexpr std::int32_t kPageLabelsEnumeration = 6;
constexpr const char* kPageLabels[] = {"Game", "Sound", "Icons"};
constexpr std::uint16_t kStaticHeaderComponent = 25;
constexpr std::int32_t kPageHeaderStylesheet = 4;
constexpr std::uint16_t kCarouselComponent = 12;
constexpr const char* kCarouselEntries[] = {"North", "East", "South", "West"};

// The load script sets the slider (component 20) up from enumeration kVolumeStepsEnum, one step per
// text, and the radio group (21) from kDetailEnum, each at its default text; fills the combo box (18)
// from kCityEnum, selecting its default; and runs the overlay (19) over the play button as a timer of
// kOverlayTimerMs, mirrored.
constexpr std::uint16_t kComboComponent = 18;
constexpr std::uint16_t kOverlayComponent = 19;
constexpr std::uint16_t kSliderComponent = 20;
constexpr std::uint16_t kRadioGroupComponent = 21;
constexpr std::int32_t kVolumeStepsEnum = 7;
constexpr const char* kVolumeSteps[] = {"Off", "Quiet", "Normal", "Loud", "Max"};
constexpr const char* kVolumeDefault = "Normal";
constexpr std::int32_t kDetailEnum = 8;
constexpr const char* kDetailLevels[] = {"Low", "Medium", "High", "Ultra"};
constexpr const char* kDetailDefault = "High";
constexpr std::int32_t kCityEnum = 9;
constexpr const char* kCities[] = {"Westhaven", "Ashford", "Corlin", "Brackwater"};
constexpr const char* kCityDefault = "Corlin";
constexpr std::int32_t kOverlayTimerMs = 10000;

// The load script's touches of the login interface's look: the title text becomes kTitleText in
// kTitleColour; the play button's sprite (part 0) is tinted kPlayTint and mirrored left to right,
// and its label gets a shadow; the rule under the title is made as wide as kTitleText in the world's
// font (font 0, measured by the script) and centred under it.
constexpr std::uint16_t kTitleComponent = 4;
constexpr std::uint16_t kTitleRuleComponent = 5;
constexpr std::uint16_t kPlayButtonComponent = 10;
constexpr const char* kTitleText = "Welcome back";
constexpr std::uint32_t kTitleColour = 0xf0d070;
constexpr std::uint32_t kPlayTint = 0xffb070;
constexpr std::int32_t kTitleRuleY = 30;

// The sign-in: the load script gives the play button a click hook, the sign-in script, which signs
// in to the lobby with the name and password typed into the name and password fields (no
// authenticator code, the trust flag clear).
constexpr std::int32_t kSignInScript = 18;
// With a web sign-on token held (a launcher handed the client its tokens) the load script signs in
// by itself: a lobby login of kTokenSignInKind whose non-empty code makes it a token login (a code
// that is not six digits carries no authenticator).
constexpr std::int32_t kTokenSignInKind = 0;
constexpr const char* kTokenSignInCode = "token";

// Account creation: the load script gives the marker a press hook, the account script, which moves
// the login screen to the lobby-session state (accountcreate_start); the client then opens its lobby
// session with the world's login server.
constexpr std::int32_t kCreateAccountScript = 62;

// The load script gives the marker option 1 kMountOptionText, also on key kMountKey; choosing it runs
// the mount script, which mounts the lobby interface in the cutscene layer (a script mount, opened
// without its load hooks).
constexpr std::int32_t kMountLobbyScript = 61;
// The lobby's friends and chat lines (InterfaceWorld.h).
constexpr std::int32_t kLobbyFriendsScript = 63;
constexpr std::int32_t kLobbyChatScript = 64;
// The lobby's player line ("<name> at <address>", from the login's player information) and its
// website button (url_open of kLobbyWebsiteAddress), InterfaceWorld.h.
constexpr std::int32_t kLobbyPlayerScript = 65;
constexpr std::int32_t kLobbyLinkScript = 66;
// The lobby's play button (InterfaceWorld.h): login_game with no authenticator code, not trusted.
constexpr std::int32_t kLobbyPlayScript = 69;
constexpr const char* kMountOptionText = "Show lobby";
constexpr std::int32_t kMountKey = 70;  // M, by its game key code

// Once the login interface has opened, the load script slides the panel in from kPanelSlideDistance
// to the left of its place over kPanelSlideMs (cubic, slowing down).
constexpr std::int32_t kPanelSlideDistance = 400;
constexpr std::int32_t kPanelSlideMs = 300;

// The lobby's card view (InterfaceWorld.h) opens the web peer's card feed when the lobby opens: its
// load hook runs kLobbyCardScript, which starts the feed <web base>/cards/feed with the events under
// <web base>/cards/ for the location kLobbyCardLocation.
constexpr std::int32_t kLobbyCardScript = 67;
// The lobby's NPC models (InterfaceWorld.h): the body component shows the world's NPC's body, the
// head component its head.
constexpr std::int32_t kLobbyNpcScript = 68;
constexpr const char* kLobbyCardLocation = "lobby";

// The compiled scripts by id; webBase is the web peer's "http://<host>:<port>" (empty: the card
// script names no service and its view stays closed).
std::map<std::uint32_t, std::vector<std::uint8_t>> MakeLoginScripts(const std::string& webBase = {});
// The camera scripts. The load script makes the status label a button that turns the camera an
// eighth of a turn (kCameraTurnScript, cam_setangle from the angles read back), gives the
// window-wide layer four options on the arrow keys (kCameraNudgeScript with the option number:
// turn left, turn right, look up, look down), makes the title fly the camera (kCameraFlightScript:
// two stored splines over the region, the eye along the first and the look-at along the second,
// control handed back kCameraFlightTicks later by kCameraHandBackScript with cam_reset) and the
// title rule run the scripted-camera demo (kCameraDemoScript: the scripted camera's position and
// look-at on the local player, the view handed to it with a z-tilt; kCameraDemoEndScript removes
// the tilt and gives the view back kCameraDemoTicks later).
constexpr std::int32_t kCameraTurnScript = 90;
constexpr std::int32_t kCameraNudgeScript = 91;
constexpr std::int32_t kCameraFlightScript = 92;
constexpr std::int32_t kCameraHandBackScript = 93;
constexpr std::int32_t kCameraDemoScript = 94;
constexpr std::int32_t kCameraDemoEndScript = 95;
constexpr std::int32_t kCameraTurnStep = 256;
constexpr std::int32_t kCameraNudgeKeys[] = {96, 97, 98, 99};  // the arrow keys left, right, up, down
constexpr const char* kCameraNudgeOptions[] = {"Turn left", "Turn right", "Look up", "Look down"};
constexpr std::int32_t kCameraFlightTicks = 250;
constexpr std::int32_t kCameraDemoTicks = 500;
// The flight's samples (tiles of the region, heights in quarter units) and its speeds (65,535ths of
// a segment a tick).
constexpr std::int32_t kCameraFlightSamples = 3;
constexpr std::int32_t kCameraFlightSpeed = 1310;
// The demo's orbit: offset, pitch and yaw in 16,384ths; its tilt.
constexpr std::int32_t kCameraDemoOffset[] = {0, 600, -1500};
constexpr std::int32_t kCameraDemoPitch = 1024;
constexpr std::int32_t kCameraDemoTilt = 512;

// The world map (InterfaceWorld.h): the load script mounts the world-map interface in the map frame
// and queues the map script for the next tick, which opens the region's area (kWorldMapArea), zooms
// to kWorldMapZoom percent, jumps to the region's middle tile (kWorldMapJumpTile, level 0),
// switches element category kWorldMapCategory on, blinks map element kWorldMapBlinkElement and
// writes "<area name> at <zoom>%" on the map's label.
constexpr std::int32_t kWorldMapScript = 100;
constexpr std::int32_t kWorldMapArea = 0;
constexpr std::int32_t kWorldMapZoom = 50;
constexpr std::int32_t kWorldMapJumpTile = 3296;
constexpr std::int32_t kWorldMapCategory = 1;
constexpr std::int32_t kWorldMapBlinkElement = 1;

// The world panel (InterfaceWorld.h). The world panel script writes the group line, "Group (<member
// count>): <first>, <second>, <third>" from the player group the game world sends (LoginServer.h), and,
// while NPC kWorldPanelNpc is in view, the NPC line "<name>, level <level>"; it runs again every
// kWorldPanelRefreshTicks. The design script gives the local player's body part kDesignBodyPart kit
// kDesignKit, colour kDesignColourIndex the choice kDesignColour and gender kDesignGender, so that its
// model is built again, and labels the button "Look changed".
// In the game world the world panel's load also runs the map-follow script: it waits, a tick at a
// time, until the world map has loaded around the local player, then jumps the map to the
// player's tile.
constexpr std::int32_t kWorldMapFollowScript = 104;
// The map's zoom slider (InterfaceWorld.h) runs the zoom script with its value: the map zooms to
// that percentage and the label reads "<area name> at <zoom>%" again.
constexpr std::int32_t kWorldMapZoomScript = 105;
// The lobby's map frame mounts the world map and queues the map script a tick later.
constexpr std::int32_t kLobbyMapScript = 106;
// The first option of every map element ("Visit", RegionWorld.h; trigger type 14, the default
// key): the map jumps to the element of the chosen id nearest to the local player.
constexpr std::int32_t kMapElementVisitScript = 107;
constexpr std::int32_t kWorldPanelScript = 101;
constexpr std::int32_t kWorldDesignScript = 102;
// The world panel's load script sends status reports to the web peer's status sink (<web base>
// /status/report) every kWorldStatusIntervalMs (retries after kWorldStatusRetryMs) and starts them.
constexpr std::int32_t kWorldStatusScript = 103;
constexpr std::int32_t kWorldStatusIntervalMs = 20000;
constexpr std::int32_t kWorldStatusRetryMs = 5000;
constexpr std::int32_t kWorldPanelNpc = 20;
constexpr std::int32_t kDesignBodyPart = 0;
constexpr std::int32_t kDesignKit = 3;
constexpr std::int32_t kDesignColourIndex = 0;
constexpr std::int32_t kDesignColour = 5;
constexpr std::int32_t kDesignGender = 1;

// The name keys of the scripts that triggers find, by script id.
std::map<std::uint32_t, std::uint32_t> MakeTriggerNameKeys();
// The enumeration records the load script reads (archive 17), by enumeration id.
std::map<std::int32_t, std::vector<std::uint8_t>> MakeLoginEnumerations();

}  // namespace kor::testworld
