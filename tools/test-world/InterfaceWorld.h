#pragma once

#include "content/testing/SyntheticContent.h"

#include <cstdint>
#include <vector>

namespace kor::testworld {

// The interface ids the definition world's client settings record (defaults file 1) names.
constexpr std::uint32_t kLoginInterface = 258;
constexpr std::uint32_t kLobbyInterface = 7;
// What the lobby server sets after a sign-in (LoginServer): the lobby as the root interface, the
// panel interface mounted in the lobby's inner layer, the account text "Signed in as tester" in gold
// (the 15-bit colour kLobbyAccountColour15), the server-kept variable the swatch watches (its change
// hook paints the swatch kLobbySwatchPainted), the swatch shown, and the world's cutscene played
// (message 187), which the lobby's cutscene layer (bottom left, as the login interface's) draws.
constexpr std::uint32_t kLobbyPanelInterface = 9;
constexpr std::uint16_t kLobbyPanelParent = 1;
constexpr std::uint16_t kLobbyAccountComponent = 3;
constexpr std::uint16_t kLobbySwatchComponent = 4;
constexpr std::uint32_t kLobbyWatchedVariable = 1;
constexpr std::uint32_t kLobbyWatchedValue = 5;
constexpr std::uint32_t kLobbyAccountColour15 = 31u << 10 | 26u << 5;
constexpr std::uint32_t kLobbySwatchColour = 0x606060;
constexpr std::uint32_t kLobbySwatchPainted = 0x40C0F0;
constexpr std::uint32_t kLobbyPanelColour = 0x305080;
constexpr std::uint16_t kLobbyCutsceneLayerComponent = 5;
// The lobby's friends line, written by kLobbyFriendsScript when the lobby opens and again every
// kLobbyFriendsRefreshTicks ("Friends (count): " and the first two friends), and its chat line,
// which its load hook (kLobbyChatScript) sends as open chat; the login server prints the open chat
// it receives.
constexpr std::uint16_t kLobbyFriendsComponent = 6;
constexpr std::uint16_t kLobbyChatComponent = 7;
// The lobby's player line (the signed-in player's name and address, written by kLobbyPlayerScript
// when the lobby opens) and its website button, which opens kLobbyWebsiteAddress (kLobbyLinkScript).
constexpr std::uint16_t kLobbyPlayerComponent = 8;
constexpr std::uint16_t kLobbyLinkComponent = 9;
constexpr const char* kLobbyWebsiteAddress = "http://127.0.0.1/news?from=lobby";
constexpr std::int32_t kLobbyFriendsRefreshTicks = 25;
constexpr const char* kLobbyChatLine = "red:wave:Hello from the lobby";
// The lobby's card view, kLobbyCardWidth x kLobbyCardHeight at kLobbyCardInset from the window's top
// right, in the world's font (font 0); its load hook opens the web peer's card feed (LoginScripts.h).
constexpr std::uint16_t kLobbyCardComponent = 10;
constexpr std::uint16_t kLobbyCardWidth = 240;
constexpr std::uint16_t kLobbyCardHeight = 90;
constexpr std::int16_t kLobbyCardInset = 16;
// Beside the swatch two model components that the lobby's load script (kLobbyNpcScript) points at
// the world's NPC (kWorldNpcDefinition): its body, which plays the NPCs' walk (kWalkSequence), and
// its head.
constexpr std::uint16_t kLobbyNpcBodyComponent = 11;
constexpr std::uint16_t kLobbyNpcHeadComponent = 12;
// The lobby's game view (content kind 1337), kLobbyGameViewWidth x kLobbyGameViewHeight at
// kLobbyGameViewInsetX from the window's right and kLobbyGameViewInsetY from its bottom: it shows the
// region the client walks (its fog colour at least).
constexpr std::uint16_t kLobbyGameViewComponent = 13;
constexpr std::uint16_t kGameViewKind = 1337;
constexpr std::uint16_t kLobbyGameViewWidth = 320;
constexpr std::uint16_t kLobbyGameViewHeight = 180;
constexpr std::int16_t kLobbyGameViewInsetX = 24;
constexpr std::int16_t kLobbyGameViewInsetY = 48;
// A world view: the game view over the whole window and, over it, an NPC tag layer (the game world
// itself keeps the lobby as its root and mounts the tag in kLobbyNpcTagLayer); the tag's text shows
// the NPC's name where the NPC stands in the game view, placed by the tag interface's NPC trigger
// (kNpcTagScript).
constexpr std::uint32_t kWorldViewInterface = 22;
constexpr std::uint16_t kWorldGameViewComponent = 1;
constexpr std::uint16_t kWorldNpcTagLayer = 2;
// At its top left a pile line and a "Take" button, whose click script (kPileTakeScript) makes the
// zone's ground pile the subject, lists its first two items on the line and takes its second (the
// lantern oil) with the pile's ground option 3.
constexpr std::uint16_t kWorldPileLine = 3;
constexpr std::uint16_t kWorldTakeButton = 4;
constexpr std::uint32_t kNpcTagInterface = 21;
constexpr std::uint16_t kNpcTagWidth = 120;
constexpr std::uint16_t kNpcTagHeight = 20;
// The tag's text colour, a magenta nothing else in the game view shows.
constexpr std::uint32_t kNpcTagColour = 0xff30ff;
// The lobby's minimap (content kind 1338), kLobbyMiniMapSide square at kLobbyMiniMapInsetX from the
// window's left and kLobbyMiniMapInsetY from its bottom: the region the client walks from above.
constexpr std::uint16_t kLobbyMiniMapComponent = 14;
constexpr std::uint16_t kMiniMapKind = 1338;
constexpr std::uint16_t kLobbyMiniMapSide = 128;
constexpr std::int16_t kLobbyMiniMapInsetX = 24;
constexpr std::int16_t kLobbyMiniMapInsetY = 48;
// The lobby's play button, beside the website button: a click runs kLobbyPlayScript, which logs in
// to the game world (login_game), whose game port accepts the signed-in account (LoginServer.h).
constexpr std::uint16_t kLobbyPlayComponent = 16;
constexpr std::int16_t kLobbyPlayX = 128;
constexpr std::uint16_t kLobbyPlayWidth = 120;
constexpr std::uint16_t kLobbyPlayHeight = 28;
// Over the whole lobby, the layer in which the game world mounts the NPC tag (kNpcTagInterface) bound
// to its first NPC once the NPCs come into view.
constexpr std::uint16_t kLobbyNpcTagLayer = 17;
// The lobby's map frame (kMapFrameWidth x kMapFrameHeight at (0, kLobbyMapFrameY)): its load
// mounts the world map there too (kLobbyMapScript, LoginScripts.h), so the map stays open in the
// game world.
constexpr std::uint16_t kLobbyMapFrameComponent = 18;
constexpr std::int16_t kLobbyMapFrameY = 210;
// Over the whole lobby, the examine label: the NPC examine script (kNpcExamineScript) writes the
// examined NPC's name on it and moves it to the NPC's head (a screen point, where the game view shows it).
constexpr std::uint16_t kLobbyExamineLabel = 19;
// The options the login badge offers the menu.
constexpr const char* kBadgeOptions[] = {"Inspect", "Polish"};

// Archive 3, the interface definitions: one group per interface, one file per component record.
// The login interface: a full-window layer with margins (showing the world's cursor) holding a titled
// panel layer (centred, proportional size, scroll content), a proportional column, texts and
// rectangles, an aspect-sized badge, a root text, the widgets, a group box, and a marker and a notice
// that the load script (on the backdrop) changes, an idle cutscene layer and the pointer's playground
// (below); the lobby: a layer with an inner layer holding a title, the account text and the
// swatch, and a cutscene layer; the lobby panel: one filled rectangle. Every size mode and position
// mode occurs.
content::testing::SyntheticArchive MakeInterfaceArchive();
// The login interface's component records, one file each, as archive 3 holds them.
std::vector<std::vector<std::uint8_t>> MakeLoginInterfaceRecords();
// The world-map interface's records (kWorldMapInterface, below).
std::vector<std::vector<std::uint8_t>> MakeWorldMapInterfaceRecords();

// The login interface's group box: kOptionsBoxWidth x kOptionsBoxHeight, 16 in from the top right of
// the window's margins (8). Inside it a vertical panel kBandPanelHeight high of three filled bands in
// kBandColours, spaced by the parent stylesheet's "panel.spacing" (kPanelSpacing), then a grid of
// 2 x 2 counted cells kGridHeight high spaced by the child stylesheet's "grid.spacing"
// (kGridSpacing): its first row filled in kCellColours. Both name stylesheet kArrangerStylesheet.
constexpr std::uint16_t kOptionsBoxWidth = 280;
constexpr std::uint16_t kOptionsBoxHeight = 320;
constexpr std::uint16_t kBandPanelHeight = 120;
constexpr std::uint16_t kGridHeight = 100;
constexpr std::uint32_t kBandColours[] = {0xd04040, 0x40d040, 0x4040d0};
constexpr std::uint32_t kCellColours[] = {0xd0d040, 0x40d0d0};
constexpr std::uint32_t kArrangerStylesheet = 1;
constexpr std::uint8_t kPanelSpacing = 6;
constexpr std::uint8_t kGridSpacing = 4;

// The login interface's cutscene layer: kCutsceneLayerWidth x kCutsceneLayerHeight at the bottom
// left of the window's margins.
constexpr std::uint16_t kCutsceneLayerComponent = 46;
constexpr std::uint16_t kCutsceneLayerWidth = 256;
constexpr std::uint16_t kCutsceneLayerHeight = 144;

// The pointer's playground, root components under the group box (window coordinates), after the
// cutscene layer:
// - the pad, a kPadWidth x kPadHeight rectangle in kPadColour that shows the pointing cursor while
//   hovered; its hooks paint it kPadHoverColour when the pointer enters, kPadColour when it leaves
//   and kPadPressedColour when it is pressed;
// - a draggable rectangle in kDraggableColour that follows the pointer (bounded by the window, on top
//   of everything) once it has moved more than kDragDeadZone pixels, and stays where it was;
// - the scroller, a kScrollerWidth x kScrollerHeight layer whose content layer (kScrollContentHeight
//   high, three bands in kScrollBandColours) its vertical drag-scroll hook moves by the step, kept
//   within the scroller;
// - the paint button, whose option 1 ("Paint", also on option key kPaintKey) paints the swatch
//   beside it kPaintedColour.
constexpr std::uint16_t kPadComponent = 47;
constexpr std::uint16_t kDraggableComponent = 48;
constexpr std::uint16_t kScrollerComponent = 49;
constexpr std::uint16_t kScrollContentComponent = 50;
constexpr std::uint16_t kPaintButtonComponent = 54;
constexpr std::uint16_t kSwatchComponent = 55;
constexpr std::int16_t kPadX = 984;
constexpr std::int16_t kPadY = 360;
constexpr std::uint16_t kPadWidth = 120;
constexpr std::uint16_t kPadHeight = 40;
constexpr std::uint32_t kPadColour = 0x6040A0;
constexpr std::uint32_t kPadHoverColour = 0x8060C0;
constexpr std::uint32_t kPadPressedColour = 0xC040C0;
constexpr std::int16_t kDraggableX = 1128;
constexpr std::int16_t kDraggableY = 360;
constexpr std::uint16_t kDraggableWidth = 60;
constexpr std::uint16_t kDraggableHeight = 40;
constexpr std::uint32_t kDraggableColour = 0x20A0A0;
constexpr std::uint8_t kDragDeadZone = 4;
constexpr std::int16_t kScrollerX = 984;
constexpr std::int16_t kScrollerY = 416;
constexpr std::uint16_t kScrollerWidth = 200;
constexpr std::uint16_t kScrollerHeight = 80;
constexpr std::uint16_t kScrollContentHeight = 240;
constexpr std::uint32_t kScrollBandColours[] = {0x806020, 0x208060, 0x602080};
constexpr std::int16_t kPaintButtonX = 984;
constexpr std::int16_t kPaintButtonY = 512;
constexpr std::int16_t kSwatchX = 1160;
constexpr std::int16_t kSwatchY = 512;
constexpr std::uint32_t kSwatchColour = 0x505050;
constexpr std::uint32_t kPaintedColour = 0xF0C000;
// The paint button's option key: the P key, by its number (the keyboard's game key code).
constexpr std::int8_t kPaintKey = 41;

// Two sound buttons under the paint button: a click on the first plays whole sound
// kButtonSoundId (the sound script), on the second streamed sound kButtonJingleId as a jingle,
// which holds the music while it plays (the jingle script).
constexpr std::uint16_t kSoundButtonComponent = 56;
constexpr std::uint16_t kJingleButtonComponent = 57;
// A label at the top right that the load script fills with the map loading percentage and the
// client's language entry ("Loading 0%, language 0").
constexpr std::uint16_t kStatusLabelComponent = 58;
constexpr std::int16_t kStatusLabelX = 990;
constexpr std::int16_t kStatusLabelY = 4;
constexpr std::int16_t kSoundButtonX = 984;
constexpr std::int16_t kSoundButtonY = 552;
constexpr std::int16_t kJingleButtonX = 1080;
constexpr std::int16_t kJingleButtonY = 552;
constexpr std::int32_t kSoundScript = 70;
constexpr std::int32_t kJingleScript = 71;
constexpr std::int32_t kButtonSoundId = 2;
constexpr std::int32_t kButtonJingleId = 0;

// Under the sound buttons the world's item (ItemWorld.h): a graphic that the load script gives
// kItemGraphicAmount of kWorldItem, named after it, with option 1 kItemOption (its menu line carries
// the item's quest icon, and the item's "Wiki" line its name); under the centred panel the
// mouse-over text (kMouseOverWidth wide, in kMouseOverColour), which shows what a left click would do.
constexpr std::uint16_t kItemGraphicComponent = 59;
constexpr std::uint16_t kMouseOverComponent = 60;
constexpr std::int16_t kItemGraphicX = 984;
constexpr std::int16_t kItemGraphicY = 600;
constexpr std::uint16_t kItemGraphicSize = 36;
constexpr std::int32_t kItemGraphicAmount = 25;
constexpr const char* kItemOption = "Use";
constexpr std::int16_t kMouseOverX = 330;
constexpr std::int16_t kMouseOverY = 680;
constexpr std::uint16_t kMouseOverWidth = 400;
constexpr std::uint32_t kMouseOverColour = 0xffff80;

// Two labels over the mouse-over text that the load script fills from the definitions: the item
// search ("Search lantern: 4 found, first Empty lantern") and the quest's progress ("Oil run:
// started 1, finished 0"); see ItemWorld.h.
constexpr std::uint16_t kSearchLabelComponent = 61;
constexpr std::uint16_t kQuestLabelComponent = 62;
constexpr std::int16_t kDefinitionLabelsX = 330;
constexpr std::int16_t kSearchLabelY = 620;
constexpr std::int16_t kQuestLabelY = 640;
constexpr std::uint16_t kDefinitionLabelWidth = 600;

// The world map: the login's last component is a frame (kMapFrameWidth x kMapFrameHeight at
// kMapFrameX, kMapFrameY) in which the load script mounts the world-map interface: the map view
// (kWorldMapViewComponent, content kind 1400) and a label under it that the map script
// (LoginScripts.h) fills with the open area's name and the zoom ("Test Region at 50%").
constexpr std::uint32_t kWorldMapInterface = 11;
constexpr std::uint16_t kWorldMapViewComponent = 1;
constexpr std::uint16_t kWorldMapLabelComponent = 2;
// Under the map, a zoom slider (kWorldMapZoomMinimum..kWorldMapZoomMaximum percent in steps of
// kWorldMapZoomStep); a committed value runs kWorldMapZoomScript (LoginScripts.h) with it.
constexpr std::uint16_t kWorldMapZoomSliderComponent = 3;
constexpr std::int32_t kWorldMapZoomMinimum = 25;
constexpr std::int32_t kWorldMapZoomMaximum = 200;
constexpr std::int32_t kWorldMapZoomStep = 25;
constexpr std::uint16_t kWorldMapViewKind = 1400;
constexpr std::uint16_t kMapFrameComponent = 63;
constexpr std::int16_t kMapFrameX = 640;
constexpr std::int16_t kMapFrameY = 420;
constexpr std::uint16_t kMapFrameWidth = 260;
constexpr std::uint16_t kMapFrameHeight = 160;
// The map view's place in the frame.
constexpr std::int16_t kWorldMapViewX = 10;
constexpr std::int16_t kWorldMapViewY = 8;
constexpr std::uint16_t kWorldMapViewWidth = kMapFrameWidth - 20;
constexpr std::uint16_t kWorldMapViewHeight = kMapFrameHeight - 80;

// The world panel: after a world login the game world mounts it in the lobby's world frame
// (kLobbyWorldFrameComponent, kWorldPanelWidth x kWorldPanelHeight at kLobbyCardInset from the
// window's right, under the card view). Its group line (kWorldGroupComponent) and NPC line
// (kWorldNpcComponent) are written by the world panel script (LoginScripts.h) when the panel opens
// and again every kWorldPanelRefreshTicks; its design button (kWorldDesignComponent) runs the design
// script on the local player's look when clicked.
constexpr std::uint32_t kWorldPanelInterface = 12;
constexpr std::uint16_t kWorldGroupComponent = 1;
constexpr std::uint16_t kWorldNpcComponent = 2;
constexpr std::uint16_t kWorldDesignComponent = 3;
constexpr std::uint16_t kLobbyWorldFrameComponent = 15;
constexpr std::uint16_t kWorldPanelWidth = 320;
constexpr std::uint16_t kWorldPanelHeight = 84;
constexpr std::int16_t kWorldPanelY = 120;
constexpr std::int32_t kWorldPanelRefreshTicks = 50;
std::vector<std::vector<std::uint8_t>> MakeWorldPanelInterfaceRecords();

}  // namespace kor::testworld
