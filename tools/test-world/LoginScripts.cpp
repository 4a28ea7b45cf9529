#include "test-world/LoginScripts.h"

#include "game/forgeline5/config/testing/DbTableBuilder.h"
#include "game/forgeline5/config/testing/RecordWriter.h"
#include "test-world/InterfaceWorld.h"
#include "test-world/ItemWorld.h"
#include "test-world/LoginServer.h"
#include "test-world/ModelWorld.h"
#include "test-world/RegionWorld.h"
#include "test-world/SpriteWorld.h"

#include <algorithm>
#include <iterator>
#include <span>
#include <string_view>
#include <utility>

namespace kor::testworld {
namespace {

// Writes a compiled client script: the name, the instructions (16-bit opcode, then a one-byte
// operand, a four-byte one for a local, or the constant's kind and value), then the trailer:
// instruction count, local and argument counts (int, string, long) and an empty switch block. The
// int arguments are the first int locals.
class ScriptWriter {
public:
    ScriptWriter& Int(std::int32_t value)
    {
        Op16(kPushConstant);
        m_bytes.push_back(0);
        Put32(static_cast<std::uint32_t>(value));
        ++m_count;
        return *this;
    }
    // ASCII text (the same bytes in Windows-1252).
    ScriptWriter& Text(std::string_view text)
    {
        Op16(kPushConstant);
        m_bytes.push_back(2);
        m_bytes.insert(m_bytes.end(), text.begin(), text.end());
        m_bytes.push_back(0);
        ++m_count;
        return *this;
    }
    // Skips the next count instructions when the int on top of the stack (popped) is 0.
    ScriptWriter& SkipIfFalse(std::uint32_t count)
    {
        Op16(kBranchIfFalse);
        Put32(count);
        ++m_count;
        return *this;
    }
    ScriptWriter& Op(std::uint16_t opcode)
    {
        Op16(opcode);
        m_bytes.push_back(0);
        ++m_count;
        return *this;
    }
    // Takes count int arguments.
    ScriptWriter& IntArguments(std::uint16_t count)
    {
        m_intArguments = count;
        return *this;
    }
    // Joins the count top strings (the operand is four bytes wide).
    ScriptWriter& Join(std::uint32_t count)
    {
        Op16(kJoinString);
        Put32(count);
        ++m_count;
        return *this;
    }
    // Skips the next count instructions unless the two ints on top of the stack (popped) are equal.
    ScriptWriter& SkipUnlessEqual(std::uint32_t count)
    {
        Op16(kBranchNot);
        Put32(count);
        ++m_count;
        return *this;
    }
    // Int locals beyond the arguments (the locals' count is the larger of the two).
    ScriptWriter& IntLocals(std::uint16_t count)
    {
        m_intLocals = count;
        return *this;
    }
    // Pops the top int into local index.
    ScriptWriter& PopLocal(std::uint32_t index)
    {
        Op16(kPopIntLocal);
        Put32(index);
        ++m_count;
        return *this;
    }
    // Pushes int local (or argument) index.
    ScriptWriter& Local(std::uint32_t index)
    {
        Op16(kPushIntLocal);
        Put32(index);
        ++m_count;
        return *this;
    }
    std::vector<std::uint8_t> Finish()
    {
        Op(kReturn);
        std::vector<std::uint8_t> out = m_bytes;
        Put32To(out, m_count);
        // Int, string and long locals, then the same counts of arguments.
        for (int round = 0; round < 2; ++round) {
            const std::uint16_t ints = round == 0 ? std::max(m_intLocals, m_intArguments) : m_intArguments;
            out.push_back(static_cast<std::uint8_t>(ints >> 8));
            out.push_back(static_cast<std::uint8_t>(ints));
            for (int i = 0; i < 4; ++i)
                out.push_back(0);
        }
        out.insert(out.end(), {0, 0, 1});  // no switch tables; the block is that one byte
        return out;
    }

private:
    static constexpr std::uint16_t kPushConstant = 2074;
    static constexpr std::uint16_t kReturn = 1927;
    static constexpr std::uint16_t kPushIntLocal = 1207;
    static constexpr std::uint16_t kPopIntLocal = 759;
    static constexpr std::uint16_t kJoinString = 301;
    static constexpr std::uint16_t kBranchIfFalse = 1600;
    static constexpr std::uint16_t kBranchNot = 769;

    void Op16(std::uint16_t opcode)
    {
        m_bytes.push_back(static_cast<std::uint8_t>(opcode >> 8));
        m_bytes.push_back(static_cast<std::uint8_t>(opcode));
    }
    void Put32(std::uint32_t value) { Put32To(m_bytes, value); }
    static void Put32To(std::vector<std::uint8_t>& out, std::uint32_t value)
    {
        for (int shift = 24; shift >= 0; shift -= 8)
            out.push_back(static_cast<std::uint8_t>(value >> shift));
    }

    std::vector<std::uint8_t> m_bytes{0};  // an empty name
    std::uint32_t m_count = 0;
    std::uint16_t m_intArguments = 0;
    std::uint16_t m_intLocals = 0;
};

// The camera commands.
constexpr std::uint16_t kCamSetAngle = 1362;
constexpr std::uint16_t kCamGetPitch = 891;
constexpr std::uint16_t kCamGetYaw = 1442;
constexpr std::uint16_t kCamReset = 14;
constexpr std::uint16_t kCamSetFocus = 310;
constexpr std::uint16_t kCamNudges[] = {225, 663, 916, 1552};  // yaw left, yaw right, pitch up, pitch down
constexpr std::uint16_t kCamClearSpline = 934;
constexpr std::uint16_t kCamAddSplinePoint = 927;
constexpr std::uint16_t kCamMoveAlong = 140;
constexpr std::uint16_t kCoordOffset = 300;
constexpr std::uint16_t kCam2SetPositionMode = 728;
constexpr std::uint16_t kCam2SetPositionEntityPlayer = 311;
constexpr std::uint16_t kCam2SetLookAtEntityPlayer = 50;
constexpr std::uint16_t kCam2AddEffectZTilt = 267;
constexpr std::uint16_t kCam2RemoveEffect = 1942;
// The option event's option number (the hook's placeholder).
constexpr std::int32_t kEventOptionNumber = static_cast<std::int32_t>(0x80000004u);

// The sound commands: an effect and a jingle.
constexpr std::uint16_t kSoundPlay = 1583;
constexpr std::uint16_t kSoundPlayJingle = 730;

// The component commands' by-id forms.
constexpr std::uint16_t kSetPosition = 1495;
constexpr std::uint16_t kSubjectNpcName = 2175;
constexpr std::uint16_t kSubjectPileFind = 396;
constexpr std::uint16_t kMoveScripted = 1135;
constexpr std::uint16_t kFadingObjectsSetIds = 1517;
constexpr std::uint16_t kSubjectLocationFind = 850;
constexpr std::uint16_t kSetLocationImportant = 1685;
constexpr std::uint16_t kSubjectPileEntryName = 1808;
constexpr std::uint16_t kSubjectPileEntryOp = 668;
constexpr std::uint16_t kSubjectCharacterScreenPos = 1978;
constexpr std::uint16_t kSubjectCharacterHeight = 171;
constexpr std::uint16_t kSetColour = 1554;
constexpr std::uint16_t kSetHide = 208;
constexpr std::uint16_t kSetOnPointerEnter = 1117;
constexpr std::uint16_t kScriptQueueAdd = 1054;
constexpr std::uint16_t kPopLongDiscard = 1585;
constexpr std::uint16_t kSetPageEnabled = 841;
constexpr std::uint16_t kSetMenuScriptMode = 216;
constexpr std::uint16_t kGetY = 2043;
constexpr std::uint16_t kSetOnVerticalScroll = 549;
constexpr std::uint16_t kIntAdd = 271;
constexpr std::uint16_t kIntModulo = 2066;
// The client option shorthands (get, set) and the windowed-mode command.
constexpr std::uint16_t kGetBrightness = 960;
constexpr std::uint16_t kSetBrightness = 373;
constexpr std::uint16_t kGetInterfaceScale = 1373;
constexpr std::uint16_t kSetInterfaceScale = 2155;
constexpr std::uint16_t kGetVSync = 600;
constexpr std::uint16_t kSetVSync = 924;
constexpr std::uint16_t kWindowed = 511;
constexpr std::uint16_t kIntMin = 1697;
constexpr std::uint16_t kIntMax = 2026;
constexpr std::uint16_t kIntMultiply = 415;
constexpr std::uint16_t kSetOnWheel = 322;
constexpr std::uint16_t kSetPanDirections = 1032;
constexpr std::uint16_t kSetFlingDecay = 1546;
constexpr std::uint16_t kSetScrollPosition = 224;
constexpr std::uint16_t kGetScrollY = 1779;
constexpr std::uint16_t kInputSetEmptyText = 780;
constexpr std::uint16_t kSetOption = 2166;
// The generic client option set: the option's id, then its value.
constexpr std::uint16_t kClientOptionSet = 1873;
constexpr std::uint16_t kSetDeferralText = 360;
constexpr std::uint16_t kSetOptionKey = 937;
constexpr std::uint16_t kSetOnOption = 176;
constexpr std::uint16_t kListSetEntries = 129;
constexpr std::uint16_t kListSetEntryIcons = 572;
constexpr std::uint16_t kListSetDropDownRows = 1121;
constexpr std::uint16_t kCreateChild = 53;
constexpr std::uint16_t kActiveSetPosition = 695;
constexpr std::uint16_t kActiveSetSize = 518;
constexpr std::uint16_t kActiveSetColour = 1391;
constexpr std::uint16_t kActiveSendToBack = 1224;
constexpr std::uint16_t kSetPageLabels = 885;
constexpr std::uint16_t kCreateHeader = 1654;
constexpr std::uint16_t kCarouselClear = 878;
constexpr std::uint16_t kCarouselAddText = 836;
constexpr std::uint16_t kCarouselSelect = 1360;
constexpr std::uint16_t kInputSetup = 1220;
constexpr std::uint16_t kSetDraggable = 812;
constexpr std::uint16_t kSetOnDrag = 1561;
constexpr std::uint16_t kSetNoClickThrough = 1703;
constexpr std::uint16_t kSetScrollSize = 1182;
constexpr std::uint16_t kSetChildSpacing = 1318;
constexpr std::uint16_t kWindowLayerComponent = 1;
constexpr std::uint16_t kSetSize = 1151;
constexpr std::uint16_t kSetText = 506;
constexpr std::uint16_t kSetNpcBodyModel = 1895;
constexpr std::uint16_t kSetNpcHeadModel = 1960;
constexpr std::uint16_t kSetStatusBox = 1066;
constexpr std::uint16_t kSetPartTextColour = 2197;
constexpr std::uint16_t kSetPartTextShadow = 203;
constexpr std::uint16_t kSetPartColour = 1613;
constexpr std::uint16_t kSetPartFlip = 1708;
constexpr std::uint16_t kTextWidthInFont = 791;
constexpr std::uint16_t kSetOnClick = 1983;
constexpr std::uint16_t kGetText = 2019;
constexpr std::uint16_t kLoginLobbyWithCredentials = 2051;
constexpr std::uint16_t kOpenSubInterface = 1509;
constexpr std::uint16_t kAnimEasedNew = 44;
constexpr std::uint16_t kAnimAddValX = 765;
constexpr std::uint16_t kAnimPlay = 72;
constexpr std::int32_t kAnimateX = 4;
constexpr std::int32_t kAnimateAdd = 1;
constexpr std::int32_t kEaseOutCubic = 5;
constexpr std::uint16_t kWebTokenHeld = 2009;
constexpr std::uint16_t kLoginLobbyOfKind = 297;
constexpr std::uint16_t kAccountCreateStart = 1158;
constexpr std::uint16_t kSetOnPointerPress = 1961;
constexpr std::uint16_t kFriendsCount = 446;
constexpr std::uint16_t kFriendsEntryNames = 2062;
constexpr std::uint16_t kIntToStringRadix = 1214;
constexpr std::uint16_t kChatSendOpen = 863;
constexpr std::uint16_t kAppendChar = 1696;
constexpr std::uint16_t kCardViewInit = 2058;
constexpr std::uint16_t kStatusReportSetup = 2156;
constexpr std::uint16_t kStatusReportEnable = 643;
constexpr std::uint16_t kWorldMapAreaOpen = 2233;
constexpr std::uint16_t kWorldMapZoomSet = 1482;
constexpr std::uint16_t kWorldMapZoomGet = 684;
constexpr std::uint16_t kWorldMapJumpToWorld = 745;
constexpr std::uint16_t kWorldMapCategorySet = 1468;
constexpr std::uint16_t kWorldMapBlinkElementOp = 47;
constexpr std::uint16_t kWorldMapCurrentArea = 438;
constexpr std::uint16_t kWorldMapAreaName = 342;
constexpr std::uint16_t kWorldMapIsLoaded = 718;
constexpr std::uint16_t kWorldMapNearestElement = 1911;
constexpr std::uint16_t kCoordLocalPlayer = 951;
constexpr std::uint16_t kGroupMemberCount = 1263;
constexpr std::uint16_t kGroupMemberName = 1068;
constexpr std::uint16_t kNpcSelectByIndex = 249;
constexpr std::uint16_t kNpcName = 1428;
constexpr std::uint16_t kNpcVisibleLevel = 1728;
// A typed message line; type 99 is the console's.
constexpr std::uint16_t kAddTypedMessage = 1801;
constexpr std::int32_t kConsoleLineType = 99;
constexpr std::uint16_t kBaseIdKit = 1077;
constexpr std::uint16_t kBaseColour = 913;
constexpr std::uint16_t kSetGender = 1156;
// The loading, language, player information and link commands.
constexpr std::uint16_t kLoadingPercent = 116;
constexpr std::uint16_t kClientLanguage = 160;
constexpr std::uint16_t kPlayerInfoName = 1037;
constexpr std::uint16_t kPlayerInfoAddressText = 979;
constexpr std::uint16_t kUrlOpen = 703;
constexpr std::uint16_t kLoginGame = 1171;
constexpr std::uint16_t kSetObjectAlwaysCount = 2129;
// The item search and item names; a quest's name and progress.
constexpr std::uint16_t kItemFind = 1806;
constexpr std::uint16_t kItemFindNext = 112;
constexpr std::uint16_t kItemName = 601;
constexpr std::uint16_t kQuestName = 1067;
constexpr std::uint16_t kQuestStarted = 755;
constexpr std::uint16_t kQuestFinished = 1408;
// Type bytes of the made components; the header's id.
constexpr std::int32_t kRectangleType = 3;
constexpr std::int32_t kHeaderCategory = 2;
// Where the static header stands (centred across its panel, 522 down), so the made one takes its place.
constexpr std::int32_t kHeaderY = 522;
constexpr std::int32_t kHeaderWidth = 220;
constexpr std::int32_t kHeaderHeight = 24;
constexpr std::int32_t kCentred = 1;
// The slider, radio group, combo box and overlay commands (component-id forms).
constexpr std::uint16_t kSliderSetupFromEnum = 2077;
constexpr std::uint16_t kRadioSetOptions = 1714;
constexpr std::uint16_t kComboSetEntries = 882;
constexpr std::uint16_t kOverlayStart = 980;
// The database and enumeration commands.
constexpr std::uint16_t kDbFilterCompareValue = 1430;
constexpr std::uint16_t kDbQuery = 970;
constexpr std::uint16_t kDbGetResultRow = 967;
constexpr std::uint16_t kDbGetField = 1462;
constexpr std::uint16_t kEnum = 1432;
constexpr std::int32_t kEqualTo = 3;
constexpr std::int32_t kIntBase = 0;
constexpr std::int32_t kIntVarType = 0;
constexpr std::int32_t kStringVarType = 36;

constexpr std::int32_t PromptField(std::int32_t column) { return kPromptTable << 12 | column << 4; }
// Pan directions up and down; a decay of the whole speed (no fling).
constexpr std::int32_t kPanVertical = 0b1100;
constexpr std::int32_t kNoFling = 100;
// The placeholders' colour, given as the two parts the command joins.
constexpr std::int32_t kPlaceholderRgb = 0x77777700;
constexpr std::int32_t kPlaceholderAlpha = 0xff;
// The event value a hook argument of this value stands for: the vertical drag-scroll step, and the
// wheel's steps.
constexpr std::int32_t kEventStepY = static_cast<std::int32_t>(0x80000002u);
constexpr std::int32_t kEventWheelSteps = static_cast<std::int32_t>(0x80000002u);

constexpr std::int32_t LoginComponent(std::uint16_t index)
{
    return static_cast<std::int32_t>(kLoginInterface << 16 | index);
}

// A tile of the region's level 0, packed.
constexpr std::int32_t RegionTile(std::int32_t x, std::int32_t z) { return x << 14 | z; }

void AddCameraScripts(std::map<std::uint32_t, std::vector<std::uint8_t>>& scripts)
{
    // The pitch and the yaw read back, the yaw an eighth of a turn on (cam_setangle pops the yaw).
    scripts[kCameraTurnScript] = ScriptWriter()
                                     .Op(kCamGetPitch)
                                     .Op(kCamGetYaw)
                                     .Int(kCameraTurnStep)
                                     .Op(kIntAdd)
                                     .Op(kCamSetAngle)
                                     .Finish();
    // Options 1 to 4: yaw left, yaw right, pitch up, pitch down.
    ScriptWriter nudge;
    nudge.IntArguments(1);
    for (std::size_t i = 0; i < std::size(kCamNudges); ++i)
        nudge.Local(0).Int(static_cast<std::int32_t>(i + 1)).SkipUnlessEqual(1).Op(kCamNudges[i]);
    scripts[kCameraNudgeScript] = nudge.Finish();
    // Spline 0 (the eye) and spline 1 (the look-at), three samples each: index, sample, point,
    // height, control point (the point one tile on, by coord_offset), height, roll.
    ScriptWriter flight;
    flight.Int(0).Int(kCameraFlightSamples).Op(kCamClearSpline).Int(1).Int(kCameraFlightSamples).Op(kCamClearSpline);
    for (std::int32_t n = 0; n < kCameraFlightSamples; ++n) {
        const std::int32_t eye = RegionTile(3230 + 30 * n, 3230 + 10 * n);
        const std::int32_t look = RegionTile(3270 + 20 * n, 3300);
        flight.Int(0).Int(n).Int(eye).Int(600).Int(eye).Int(0).Int(1).Int(1).Op(kCoordOffset).Int(600).Int(0)
            .Op(kCamAddSplinePoint);
        flight.Int(1).Int(n).Int(look).Int(0).Int(look).Int(0).Int(1).Int(0).Op(kCoordOffset).Int(0).Int(0)
            .Op(kCamAddSplinePoint);
    }
    // Position spline and segment, the two speeds, look-at spline and segment; then the hand-back
    // later (delay, script id, the signature, component; the entry id is dropped).
    const std::int32_t status = LoginComponent(kStatusLabelComponent);
    flight.Int(0).Int(0).Int(kCameraFlightSpeed).Int(kCameraFlightSpeed).Int(1).Int(0).Op(kCamMoveAlong)
        .Int(kCameraFlightTicks).Int(kCameraHandBackScript).Text("").Int(status).Op(kScriptQueueAdd)
        .Op(kPopLongDiscard);
    scripts[kCameraFlightScript] = flight.Finish();
    scripts[kCameraHandBackScript] = ScriptWriter().Op(kCamReset).Finish();
    // Position mode 1 on the local player (offset, pitch, yaw, turned with it, spare and transition
    // times), the look-at 200 above it, the view to the scripted camera, a z-tilt kept in local 0
    // and handed to the end script.
    scripts[kCameraDemoScript] = ScriptWriter()
                                     .IntLocals(1)
                                     .Int(1)
                                     .Op(kCam2SetPositionMode)
                                     .Int(kCameraDemoOffset[0])
                                     .Int(kCameraDemoOffset[1])
                                     .Int(kCameraDemoOffset[2])
                                     .Int(kCameraDemoPitch)
                                     .Int(0)
                                     .Int(1)
                                     .Int(200)
                                     .Int(500)
                                     .Op(kCam2SetPositionEntityPlayer)
                                     .Int(0)
                                     .Int(200)
                                     .Int(0)
                                     .Int(1)
                                     .Op(kCam2SetLookAtEntityPlayer)
                                     .Int(1)
                                     .Op(kCamSetFocus)
                                     .Int(kCameraDemoTilt)
                                     .Op(kCam2AddEffectZTilt)
                                     .PopLocal(0)
                                     .Int(kCameraDemoTicks)
                                     .Int(kCameraDemoEndScript)
                                     .Local(0)
                                     .Text("i")
                                     .Int(status)
                                     .Op(kScriptQueueAdd)
                                     .Op(kPopLongDiscard)
                                     .Finish();
    scripts[kCameraDemoEndScript] =
        ScriptWriter().IntArguments(1).Local(0).Op(kCam2RemoveEffect).Int(0).Op(kCamSetFocus).Finish();
}

}  // namespace

std::map<std::uint32_t, std::vector<std::uint8_t>> MakeLoginScripts(const std::string& webBase)
{
    const std::int32_t marker = LoginComponent(kMarkerComponent);
    const std::int32_t notice = LoginComponent(kNoticeComponent);
    const std::int32_t badge = LoginComponent(kBadgeComponent);
    const std::int32_t regions = LoginComponent(kRegionListComponent);
    const std::int32_t title = LoginComponent(kTitleComponent);
    const std::int32_t rule = LoginComponent(kTitleRuleComponent);
    const std::int32_t play = LoginComponent(kPlayButtonComponent);
    std::map<std::uint32_t, std::vector<std::uint8_t>> scripts;
    ScriptWriter load;
    constexpr std::size_t kDatabaseField = std::size(kFieldComponents) - 1;
    for (std::size_t i = 0; i < kDatabaseField; ++i)
        // Placeholder, the colour's two parts, component.
        load.Text(kFieldPlaceholders[i]).Int(kPlaceholderRgb).Int(kPlaceholderAlpha)
            .Int(LoginComponent(kFieldComponents[i])).Op(kInputSetEmptyText);
    load
            // x, y, x mode, y mode, component.
            .Int(kMarkerX).Int(kMarkerY).Int(0).Int(0).Int(marker).Op(kSetPosition)
            .Int(static_cast<std::int32_t>(kMarkerColour)).Int(marker).Op(kSetColour)
            // Script id, the signature (no arguments), component.
            .Int(kMarkerHoverScript).Text("").Int(marker).Op(kSetOnPointerEnter)
            // Delay, script id, the signature, component; the entry id is dropped.
            .Int(kNoticeDelayTicks).Int(kHideNoticeScript).Text("").Int(notice).Op(kScriptQueueAdd).Op(kPopLongDiscard)
            // Page, enabled, component.
            .Int(kDisabledPage).Int(0).Int(LoginComponent(kPagedLayerComponent)).Op(kSetPageEnabled)
            // Script id, its arguments, their signature, component.
            .Int(kScrollScript).Int(kEventStepY).Int(LoginComponent(kScrollContentComponent)).Text("ii")
            .Int(LoginComponent(kScrollerComponent)).Op(kSetOnVerticalScroll)
            .Int(kPanVertical).Int(LoginComponent(kScrollerComponent)).Op(kSetPanDirections)
            .Int(kNoFling).Int(LoginComponent(kScrollerComponent)).Op(kSetFlingDecay)
            .Int(kPanelWheelScript).Int(kEventWheelSteps).Int(LoginComponent(kPanelComponent)).Text("ii")
            .Int(LoginComponent(kPanelComponent)).Op(kSetOnWheel)
            // Visibility, filter, maximum length, component.
            .Int(0).Int(0).Int(kNameMaxLength).Int(LoginComponent(kFieldComponents[0])).Op(kInputSetup)
            // The notice takes the pointer and drags within the window layer (no dynamic child).
            .Int(1).Int(notice).Op(kSetNoClickThrough)
            .Int(LoginComponent(kWindowLayerComponent)).Int(-1).Int(notice).Op(kSetDraggable)
            .Int(kNoticeDragScript).Text("").Int(notice).Op(kSetOnDrag)
            // Width (none), height, component.
            .Int(0).Int(kPanelScrollHeight).Int(LoginComponent(kPanelComponent)).Op(kSetScrollSize)
            .Int(kScriptedGridSpacing).Int(LoginComponent(kOptionsGridComponent)).Op(kSetChildSpacing)
            // Text, component; colour, part, component.
            .Text(kTitleText).Int(title).Op(kSetText)
            .Int(static_cast<std::int32_t>(kTitleColour)).Int(0).Int(title).Op(kSetPartTextColour)
            // Colour, part, component; horizontal, vertical (the mirror), part, component; shadow, part,
            // component.
            .Int(static_cast<std::int32_t>(kPlayTint)).Int(0).Int(play).Op(kSetPartColour)
            .Int(0).Int(1).Int(0).Int(play).Op(kSetPartFlip)
            .Int(1).Int(0).Int(play).Op(kSetPartTextShadow)
            // Width (the title's text in font 0), height, modes, component; x, y, x centred, component.
            .Int(0).Text(kTitleText).Op(kTextWidthInFont).Int(2).Int(0).Int(0).Int(rule).Op(kSetSize)
            .Int(0).Int(kTitleRuleY).Int(1).Int(0).Int(rule).Op(kSetPosition);
    // Text, option, component.
    for (std::size_t i = 0; i < std::size(kBadgeScriptOptions); ++i)
        load.Text(kBadgeScriptOptions[i]).Int(static_cast<std::int32_t>(i + 1)).Int(badge).Op(kSetOption);
    // Text, invert, exact, component.
    load.Text(kBadgeScriptOptions[1]).Int(0).Int(1).Int(badge).Op(kSetDeferralText)
        // Option, key, modifiers (any), component.
        .Int(1).Int(kInspectKey).Int(0).Int(badge).Op(kSetOptionKey)
        .Int(kPaintScript).Int(static_cast<std::int32_t>(kInspectedColour)).Int(LoginComponent(kSwatchComponent))
        .Text("ii").Int(badge).Op(kSetOnOption)
        .Int(kRegionsEnum).Int(regions).Op(kListSetEntries)
        .Int(kRegionIconsEnum).Int(regions).Op(kListSetEntryIcons)
        .Int(kRegionRows).Int(regions).Op(kListSetDropDownRows);
    // The strip: category, sub id, then its place, size and colour on the made (active) component.
    for (std::int32_t i = 0; i < kStripCount; ++i) {
        load.Int(kRectangleType).Int(i % 2).Int(i / 2).Int(LoginComponent(kStripParent)).Op(kCreateChild)
            .Int(kStripX + i * kStripStep).Int(kStripY).Int(0).Int(0).Op(kActiveSetPosition)
            .Int(kStripSize).Int(kStripSize).Int(0).Int(0).Op(kActiveSetSize)
            .Int(static_cast<std::int32_t>(kStripColours[i % 2])).Op(kActiveSetColour);
        if (i == kStripBackIndex)
            load.Op(kActiveSendToBack);
    }
    const std::int32_t pagedLayer = LoginComponent(kPagedLayerComponent);
    load.Int(kPageLabelsEnumeration).Int(pagedLayer).Op(kSetPageLabels)
        .Int(kHeaderCategory).Int(0).Int(pagedLayer).Op(kCreateHeader)
        .Int(0).Int(kHeaderY).Int(kCentred).Int(0).Op(kActiveSetPosition)
        .Int(kHeaderWidth).Int(kHeaderHeight).Int(0).Int(0).Op(kActiveSetSize)
        .Int(1).Int(LoginComponent(kStaticHeaderComponent)).Op(kSetHide);
    const std::int32_t carousel = LoginComponent(kCarouselComponent);
    load.Int(carousel).Op(kCarouselClear);
    for (std::size_t i = 0; i < std::size(kCarouselEntries); ++i)
        load.Text(kCarouselEntries[i]).Int(static_cast<std::int32_t>(10 * (i + 1))).Int(carousel).Op(kCarouselAddText);
    // The second entry, at once.
    load.Int(20).Int(0).Int(carousel).Op(kCarouselSelect);
    // Enumeration, component for each: the slider's steps, the radio group's options, the combo box's
    // entries; then duration, flags (mirrored left to right), component for the overlay's timer.
    load.Int(kVolumeStepsEnum).Int(LoginComponent(kSliderComponent)).Op(kSliderSetupFromEnum)
        .Int(kDetailEnum).Int(LoginComponent(kRadioGroupComponent)).Op(kRadioSetOptions)
        .Int(kCityEnum).Int(LoginComponent(kComboComponent)).Op(kComboSetEntries)
        .Int(kOverlayTimerMs).Int(4).Int(LoginComponent(kOverlayComponent)).Op(kOverlayStart);
    // The last field's placeholder from the database. A filter: field, value, operator, base type.
    load.Int(PromptField(kPromptFieldColumn)).Int(static_cast<std::int32_t>(kDatabaseField)).Int(kEqualTo)
        .Int(kIntBase).Op(kDbFilterCompareValue)
        // Filter, sort field (none: table order), ascending, at most one row, none skipped; the
        // count less one is the index of the last row collected.
        .Int(-1).Int(1).Int(1).Int(0).Op(kDbQuery).Int(-1).Op(kIntAdd).Op(kDbGetResultRow)
        // Row, field, list index.
        .Int(PromptField(kPromptTextColumn)).Int(0).Op(kDbGetField)
        // Input type, output type, enumeration, key.
        .Int(kIntVarType).Int(kStringVarType).Int(kPromptUnitEnum).Int(static_cast<std::int32_t>(kDatabaseField))
        .Op(kEnum).Join(2)
        .Int(kPlaceholderRgb).Int(kPlaceholderAlpha).Int(LoginComponent(kFieldComponents[kDatabaseField]))
        .Op(kInputSetEmptyText);
    load.Int(kSignInScript).Text("").Int(play).Op(kSetOnClick);
    // Each takes the pointer itself; script id, the signature, component.
    for (std::size_t i = 0; i < std::size(kOptionBandComponents); ++i)
        load.Int(1).Int(LoginComponent(kOptionBandComponents[i])).Op(kSetNoClickThrough)
            .Int(kOptionBandScripts[i]).Text("").Int(LoginComponent(kOptionBandComponents[i])).Op(kSetOnPointerPress);
    load.Int(1).Int(LoginComponent(kWindowedCellComponent)).Op(kSetNoClickThrough)
        .Int(kWindowedScript).Text("").Int(LoginComponent(kWindowedCellComponent)).Op(kSetOnPointerPress);
    load.Int(kCreateAccountScript).Text("").Int(marker).Op(kSetOnPointerPress);
    // The marker's option mounts the lobby interface in the cutscene layer: text, option, component;
    // option, key, modifiers (any), component; script id, the signature, component.
    load.Text(kMountOptionText).Int(1).Int(marker).Op(kSetOption)
        .Int(1).Int(kMountKey).Int(0).Int(marker).Op(kSetOptionKey)
        .Int(kMountLobbyScript).Text("").Int(marker).Op(kSetOnOption);
    // The panel slides in from kPanelSlideDistance to the left: a made definition of x offsets (easing,
    // there and back, target, mode) kept in local 0, its two keyframes (definition, offset), then
    // played on the panel (definition, duration, delay, plays, gap, continue, component).
    load.IntLocals(1)
        .Int(kEaseOutCubic).Int(0).Int(kAnimateX).Int(kAnimateAdd).Op(kAnimEasedNew).PopLocal(0)
        .Local(0).Int(-kPanelSlideDistance).Op(kAnimAddValX)
        .Local(0).Int(0).Op(kAnimAddValX)
        .Local(0).Int(kPanelSlideMs).Int(0).Int(1).Int(0).Int(0).Int(LoginComponent(kPanelComponent)).Op(kAnimPlay);
    // "Loading <percent>%, language <entry>" on the status label.
    load.Text("Loading").Int(' ').Op(kAppendChar).Op(kLoadingPercent).Int(10).Op(kIntToStringRadix)
        .Text("%, language").Int(' ').Op(kAppendChar).Op(kClientLanguage).Int(10).Op(kIntToStringRadix)
        .Join(4).Int(LoginComponent(kStatusLabelComponent)).Op(kSetText);
    // "Search lantern: <count> found, first <name>": the search (text, restricted flag), then the first
    // found item's name.
    load.Text("Search").Int(' ').Op(kAppendChar).Text(kItemSearchText).Text(":").Join(2).Int(' ').Op(kAppendChar)
        .Text(kItemSearchText).Int(0).Op(kItemFind).Int(10).Op(kIntToStringRadix).Int(' ').Op(kAppendChar)
        .Text("found, first").Int(' ').Op(kAppendChar).Op(kItemFindNext).Op(kItemName)
        .Join(5).Int(LoginComponent(kSearchLabelComponent)).Op(kSetText);
    // "<quest>: started <0 or 1>, finished <0 or 1>".
    load.Int(kOilQuest).Op(kQuestName).Text(": started").Int(' ').Op(kAppendChar)
        .Int(kOilQuest).Op(kQuestStarted).Int(10).Op(kIntToStringRadix)
        .Text(", finished").Int(' ').Op(kAppendChar).Int(kOilQuest).Op(kQuestFinished).Int(10).Op(kIntToStringRadix)
        .Join(5).Int(LoginComponent(kQuestLabelComponent)).Op(kSetText);
    // Object, count, component: the world's item with its amount always written.
    load.Int(kWorldItem).Int(kItemGraphicAmount).Int(LoginComponent(kItemGraphicComponent)).Op(kSetObjectAlwaysCount);
    // The camera: the status label and the title and its rule take the pointer and run the turn, the
    // flight and the demo; the window layer's options nudge the camera from the arrow keys (text,
    // option, component; option, key, modifiers (any), component), all through one option hook.
    const std::int32_t status = LoginComponent(kStatusLabelComponent);
    const std::int32_t layer = LoginComponent(kWindowLayerComponent);
    const std::pair<std::int32_t, std::int32_t> cameraButtons[] = {
        {status, kCameraTurnScript}, {title, kCameraFlightScript}, {rule, kCameraDemoScript}};
    for (const auto& [component, script] : cameraButtons)
        load.Int(1).Int(component).Op(kSetNoClickThrough).Int(script).Text("").Int(component).Op(kSetOnPointerPress);
    for (std::size_t i = 0; i < std::size(kCameraNudgeOptions); ++i) {
        const auto option = static_cast<std::int32_t>(i + 1);
        load.Text(kCameraNudgeOptions[i]).Int(option).Int(layer).Op(kSetOption)
            .Int(option).Int(kCameraNudgeKeys[i]).Int(0).Int(layer).Op(kSetOptionKey);
    }
    load.Int(kCameraNudgeScript).Int(kEventOptionNumber).Text("i").Int(layer).Op(kSetOnOption);
    // Kind, flag, an int the command drops, then the code; the five pushes and the call are skipped
    // without a held token.
    load.Op(kWebTokenHeld).SkipIfFalse(5)
        .Int(kTokenSignInKind).Int(0).Int(0).Text(kTokenSignInCode).Op(kLoginLobbyOfKind);
    // The world map in its frame (parent, interface), its script a tick later (ticks, script, no
    // arguments, the frame).
    const std::int32_t mapFrame = LoginComponent(kMapFrameComponent);
    load.Int(mapFrame).Int(static_cast<std::int32_t>(kWorldMapInterface)).Op(kOpenSubInterface)
        .Int(1).Int(kWorldMapScript).Text("").Int(mapFrame).Op(kScriptQueueAdd).Op(kPopLongDiscard);
    // The client's status box: centred across, 8 from the top, at least kStatusBoxMinWidth x
    // kStatusBoxMinHeight; the frame sprite as its corner, edge and background; white text in font 0.
    load.Int(1).Int(0).Int(0).Int(kStatusBoxTop).Int(kStatusBoxMinWidth).Int(kStatusBoxMinHeight)
        .Int(0).Int(0).Int(0).Int(0xFFFFFF).Int(0).Op(kSetStatusBox);
    // The particle quality the world's players run at: distortion particles draw from "Medium".
    load.Int(kParticleQualityOption).Int(kWorldParticleQuality).Op(kClientOptionSet);
    // The haze the world's players see: volumetric lighting from "Medium", marched at half size.
    load.Int(kVolumetricLightingOption).Int(kWorldVolumetricLighting).Op(kClientOptionSet);
    scripts[kLoginLoadScript] = load.Finish();
    AddCameraScripts(scripts);
    // The flag, then the name, the password and the code on the strings.
    scripts[kSignInScript] = ScriptWriter()
                                 .Int(0)
                                 .Int(LoginComponent(kFieldComponents[0])).Op(kGetText)
                                 .Int(LoginComponent(kFieldComponents[1])).Op(kGetText)
                                 .Text("")
                                 .Op(kLoginLobbyWithCredentials)
                                 .Finish();
    scripts[kCreateAccountScript] = ScriptWriter().Op(kAccountCreateStart).Finish();
    // The next value of each option, wrapping round: (value + 1) mod 5, and (scale - 75) mod 100 + 100.
    scripts[kOptionBandScripts[0]] =
        ScriptWriter().Op(kGetBrightness).Int(1).Op(kIntAdd).Int(5).Op(kIntModulo).Op(kSetBrightness).Finish();
    scripts[kOptionBandScripts[1]] = ScriptWriter()
                                         .Op(kGetInterfaceScale).Int(-75).Op(kIntAdd).Int(100).Op(kIntModulo)
                                         .Int(100).Op(kIntAdd).Op(kSetInterfaceScale)
                                         .Finish();
    scripts[kOptionBandScripts[2]] =
        ScriptWriter().Op(kGetVSync).Int(1).Op(kIntAdd).Int(5).Op(kIntModulo).Op(kSetVSync).Finish();
    scripts[kWindowedScript] = ScriptWriter().Op(kWindowed).Finish();
    // Area, zoom, the jump, category (then on), the blinking element; "<name> at <zoom>%" on the label.
    const auto mapLabel = static_cast<std::int32_t>(kWorldMapInterface << 16 | kWorldMapLabelComponent);
    const auto writeMapLabel = [mapLabel](ScriptWriter& writer) -> ScriptWriter& {
        return writer.Op(kWorldMapCurrentArea).Op(kWorldMapAreaName).Int(' ').Op(kAppendChar)
            .Text("at").Int(' ').Op(kAppendChar)
            .Op(kWorldMapZoomGet).Int(10).Op(kIntToStringRadix).Text("%").Join(4)
            .Int(mapLabel).Op(kSetText);
    };
    ScriptWriter map;
    map.Int(kWorldMapArea).Op(kWorldMapAreaOpen)
        .Int(kWorldMapZoom).Op(kWorldMapZoomSet)
        .Int(RegionTile(kWorldMapJumpTile, kWorldMapJumpTile)).Op(kWorldMapJumpToWorld)
        .Int(kWorldMapCategory).Int(1).Op(kWorldMapCategorySet)
        .Int(kWorldMapBlinkElement).Op(kWorldMapBlinkElementOp);
    scripts[kWorldMapScript] = writeMapLabel(map).Finish();
    ScriptWriter zoom;
    zoom.IntArguments(1).Local(0).Op(kWorldMapZoomSet);
    scripts[kWorldMapZoomScript] = writeMapLabel(zoom).Finish();
    const auto lobbyMapFrame = static_cast<std::int32_t>(kLobbyInterface << 16 | kLobbyMapFrameComponent);
    scripts[kLobbyMapScript] = ScriptWriter()
                                   .Int(lobbyMapFrame).Int(static_cast<std::int32_t>(kWorldMapInterface))
                                   .Op(kOpenSubInterface)
                                   .Int(1).Int(kWorldMapScript).Text("").Int(lobbyMapFrame).Op(kScriptQueueAdd)
                                   .Op(kPopLongDiscard)
                                   .Finish();
    // Parent component, interface id.
    scripts[kMountLobbyScript] = ScriptWriter()
                                     .Int(LoginComponent(kCutsceneLayerComponent))
                                     .Int(static_cast<std::int32_t>(kLobbyInterface))
                                     .Op(kOpenSubInterface)
                                     .Finish();
    // "Friends (count): " and the first two friends (a name and its previous name each, the
    // previous ones empty here), joined; then again after a while. The spaces are appended as
    // characters: the scripts' text form keeps none at a text's ends.
    const std::int32_t friendsLine = static_cast<std::int32_t>(kLobbyInterface << 16 | kLobbyFriendsComponent);
    scripts[kLobbyFriendsScript] = ScriptWriter()
                                       .Text("Friends (").Op(kFriendsCount).Int(10).Op(kIntToStringRadix).Text("):")
                                       .Int(' ').Op(kAppendChar).Int(0).Op(kFriendsEntryNames).Text(",")
                                       .Int(' ').Op(kAppendChar).Int(1).Op(kFriendsEntryNames)
                                       .Join(8).Int(friendsLine).Op(kSetText)
                                       // Delay, script id, the signature, component; the entry id is dropped.
                                       .Int(kLobbyFriendsRefreshTicks).Int(kLobbyFriendsScript).Text("")
                                       .Int(friendsLine).Op(kScriptQueueAdd).Op(kPopLongDiscard)
                                       .Finish();
    scripts[kLobbyChatScript] = ScriptWriter()
                                    .Int(static_cast<std::int32_t>(kLobbyInterface << 16 | kLobbyChatComponent))
                                    .Op(kGetText).Op(kChatSendOpen)
                                    .Finish();
    // Feed address, events base, location, hide mode (-1 keeps the definition's), component; the
    // answer goes to a local.
    scripts[kLobbyCardScript] = ScriptWriter()
                                    .IntLocals(1)
                                    .Text(webBase + "/cards/feed").Text(webBase + "/cards/").Text(kLobbyCardLocation)
                                    .Int(-1).Int(static_cast<std::int32_t>(kLobbyInterface << 16 | kLobbyCardComponent))
                                    .Op(kCardViewInit).PopLocal(0)
                                    .Finish();
    const std::int32_t playerLine = static_cast<std::int32_t>(kLobbyInterface << 16 | kLobbyPlayerComponent);
    scripts[kLobbyPlayerScript] = ScriptWriter()
                                      .Op(kPlayerInfoName).Int(' ').Op(kAppendChar)
                                      .Text("at").Int(' ').Op(kAppendChar)
                                      .Op(kPlayerInfoAddressText)
                                      .Join(3).Int(playerLine).Op(kSetText)
                                      .Finish();
    // The NPC, then the component: its body, its head.
    scripts[kLobbyNpcScript] = ScriptWriter()
                                   .Int(kWorldNpcDefinition)
                                   .Int(static_cast<std::int32_t>(kLobbyInterface << 16 | kLobbyNpcBodyComponent))
                                   .Op(kSetNpcBodyModel)
                                   .Int(kWorldNpcDefinition)
                                   .Int(static_cast<std::int32_t>(kLobbyInterface << 16 | kLobbyNpcHeadComponent))
                                   .Op(kSetNpcHeadModel)
                                   .Finish();
    // The address, then an int the command drops.
    scripts[kLobbyLinkScript] = ScriptWriter().Int(0).Text(kLobbyWebsiteAddress).Op(kUrlOpen).Finish();
    // The trust flag, then the authenticator code.
    scripts[kLobbyPlayScript] = ScriptWriter().Int(0).Text("").Op(kLoginGame).Finish();
    scripts[kMarkerHoverScript] = ScriptWriter()
                                      .Int(static_cast<std::int32_t>(kHoverColour)).Int(marker).Op(kSetColour)
                                      .Int(1).Op(kSetMenuScriptMode)
                                      .Finish();
    // The subject NPC's name on the tag; its head's screen point (x, y, depth) at its height into
    // locals 0 to 2, then x, y, modes 0, the tag.
    const auto tag = static_cast<std::int32_t>(kNpcTagInterface << 16);
    scripts[kNpcTagScript] = ScriptWriter()
                                 .IntLocals(3)
                                 .Op(kSubjectNpcName).Int(tag).Op(kSetText)
                                 .Op(kSubjectCharacterHeight).Op(kSubjectCharacterScreenPos)
                                 .PopLocal(2).PopLocal(1).PopLocal(0)
                                 .Local(0).Local(1).Int(0).Int(0).Int(tag).Op(kSetPosition)
                                 .Finish();
    // Count, radius, item (any) and the coordinate pushed in reverse; the names of entries 0 and 1
    // joined on the pile line; entry 1 with the option; both answers kept in a local.
    const std::int32_t pileTile = kWorldZoneFirstTile + kWorldZoneItemTile;
    const auto line = static_cast<std::int32_t>(kWorldViewInterface << 16 | kWorldPileLine);
    scripts[kPileTakeScript] = ScriptWriter()
                                   .IntLocals(1)
                                   .Int(pileTile << 14 | pileTile).Int(-1).Int(0).Int(0).Op(kSubjectPileFind)
                                   .PopLocal(0)
                                   .Int(0).Op(kSubjectPileEntryName).Text("/").Int(1).Op(kSubjectPileEntryName)
                                   .Join(3).Int(line).Op(kSetText)
                                   .Int(1).Int(kPileTakeOption).Op(kSubjectPileEntryOp)
                                   .PopLocal(0)
                                   .Finish();
    const std::int32_t centreTile = kWorldRegionCentreChunk * 8;
    // The speed under the coordinate, which the command pops first.
    scripts[kScriptedMoveScript] =
        ScriptWriter().Int(1).Int((centreTile + kScriptedMoveTiles) << 14 | centreTile).Op(kMoveScripted).Finish();
    // The icon's set under the model, which the command pops first.
    scripts[kWalkMarkerLookScript] = ScriptWriter().Int(kMapFlagSet).Int(kItemModel).Op(kFadingObjectsSetIds).Finish();
    // The coordinate under the id, which the find pops first; its answer dropped.
    const std::int32_t hummingX = kHummingSquare * 64 + kHummingTileX;
    const std::int32_t hummingZ = kHummingSquare * 64 + kHummingTileZ;
    scripts[kImportantSceneryScript] = ScriptWriter()
                                           .IntLocals(1)
                                           .Int(hummingX << 14 | hummingZ).Int(kHummingScenery).Op(kSubjectLocationFind)
                                           .PopLocal(0)
                                           .Int(1).Op(kSetLocationImportant)
                                           .Finish();
    // The NPC by its index (the argument); its name on the label; its head's screen point into
    // locals 1 to 3 and the label there; then a console line (type 99, value 0) with the label's
    // text read back and the point.
    const auto examineLabel = static_cast<std::int32_t>(kLobbyInterface << 16 | kLobbyExamineLabel);
    scripts[kNpcExamineScript] = ScriptWriter()
                                     .IntArguments(1)
                                     .IntLocals(4)
                                     .Local(0).Op(kNpcSelectByIndex).SkipIfFalse(48)
                                     .Op(kSubjectNpcName).Int(examineLabel).Op(kSetText)
                                     .Op(kSubjectCharacterHeight).Op(kSubjectCharacterScreenPos)
                                     .PopLocal(3).PopLocal(2).PopLocal(1)
                                     .Local(1).Local(2).Int(0).Int(0).Int(examineLabel).Op(kSetPosition)
                                     .Int(kConsoleLineType).Int(0)
                                     .Text("examined:").Int(' ').Op(kAppendChar)
                                     .Int(examineLabel).Op(kGetText).Int(' ').Op(kAppendChar)
                                     .Text("at").Int(' ').Op(kAppendChar)
                                     .Local(1).Int(10).Op(kIntToStringRadix).Int(',').Op(kAppendChar)
                                     .Int(' ').Op(kAppendChar)
                                     .Local(2).Int(10).Op(kIntToStringRadix).Int(',').Op(kAppendChar)
                                     .Int(' ').Op(kAppendChar)
                                     .Text("depth").Int(' ').Op(kAppendChar)
                                     .Local(3).Int(10).Op(kIntToStringRadix)
                                     .Join(7).Op(kAddTypedMessage)
                                     .Finish();
    scripts[kHideNoticeScript] = ScriptWriter().Int(1).Int(notice).Op(kSetHide).Finish();
    scripts[kNoticeDragScript] =
        ScriptWriter().Int(static_cast<std::int32_t>(kNoticeDraggedColour)).Int(notice).Op(kSetColour).Finish();
    scripts[kMenuOpenedScript] =
        ScriptWriter().Int(static_cast<std::int32_t>(kMenuTriggerColour)).Int(marker).Op(kSetColour).Finish();
    scripts[kPaintScript] = ScriptWriter().IntArguments(2).Local(0).Local(1).Op(kSetColour).Finish();
    // Sound id, plays, delay; sound id and a value the command drops.
    scripts[kSoundScript] = ScriptWriter().Int(kButtonSoundId).Int(1).Int(0).Op(kSoundPlay).Finish();
    scripts[kJingleScript] = ScriptWriter().Int(kButtonJingleId).Int(0).Op(kSoundPlayJingle).Finish();
    // x 0; y = min(max(y + step, lowest), 0); modes 0; component.
    scripts[kScrollScript] = ScriptWriter()
                                 .IntArguments(2)
                                 .Int(0)
                                 .Local(1).Op(kGetY).Local(0).Op(kIntAdd)
                                 .Int(kScrollerHeight - kScrollContentHeight).Op(kIntMax).Int(0).Op(kIntMin)
                                 .Int(0).Int(0).Local(1).Op(kSetPosition)
                                 .Finish();
    // x 0; y = the scroll position + steps * kPanelWheelStep (the command keeps it inside); component.
    scripts[kPanelWheelScript] = ScriptWriter()
                                     .IntArguments(2)
                                     .Int(0)
                                     .Local(1).Op(kGetScrollY).Local(0).Int(kPanelWheelStep).Op(kIntMultiply)
                                     .Op(kIntAdd)
                                     .Local(1).Op(kSetScrollPosition)
                                     .Finish();
    // The world panel: queued again first (delay, script, signature, component; the entry id
    // dropped), then the group line, then the NPC line unless the NPC is not in view.
    const auto groupLine = static_cast<std::int32_t>(kWorldPanelInterface << 16 | kWorldGroupComponent);
    const auto npcLine = static_cast<std::int32_t>(kWorldPanelInterface << 16 | kWorldNpcComponent);
    ScriptWriter panel;
    panel.Int(kWorldPanelRefreshTicks).Int(kWorldPanelScript).Text("").Int(groupLine).Op(kScriptQueueAdd)
        .Op(kPopLongDiscard)
        .Text("Group (").Op(kGroupMemberCount).Int(10).Op(kIntToStringRadix).Text("):").Int(' ').Op(kAppendChar);
    for (std::int32_t member = 0; member < 3; ++member) {
        panel.Int(member).Op(kGroupMemberName);
        if (member < 2)
            panel.Text(",").Int(' ').Op(kAppendChar);
    }
    panel.Join(8).Int(groupLine).Op(kSetText)
        .Int(kWorldPanelNpc).Op(kNpcSelectByIndex).SkipIfFalse(13)
        .Op(kNpcName).Text(",").Int(' ').Op(kAppendChar).Text("level").Int(' ').Op(kAppendChar)
        .Op(kNpcVisibleLevel).Int(10).Op(kIntToStringRadix).Join(4).Int(npcLine).Op(kSetText);
    scripts[kWorldPanelScript] = panel.Finish();
    // Interval, retry delay, address; then on.
    scripts[kWorldStatusScript] = ScriptWriter()
                                      .Int(kWorldStatusIntervalMs).Int(kWorldStatusRetryMs)
                                      .Text(webBase + "/status/report").Op(kStatusReportSetup)
                                      .Int(1).Op(kStatusReportEnable)
                                      .Finish();
    // Until the map has loaded (around the local player) it asks again a tick later (not loaded:
    // (loaded + 1) mod 2); then it jumps to the player's tile.
    const auto designButton = static_cast<std::int32_t>(kWorldPanelInterface << 16 | kWorldDesignComponent);
    scripts[kWorldMapFollowScript] = ScriptWriter()
                                         .Op(kWorldMapIsLoaded).Int(1).Op(kIntAdd).Int(2).Op(kIntModulo).SkipIfFalse(6)
                                         .Int(1).Int(kWorldMapFollowScript).Text("").Int(designButton)
                                         .Op(kScriptQueueAdd).Op(kPopLongDiscard)
                                         .Op(kWorldMapIsLoaded).SkipIfFalse(2)
                                         .Op(kCoordLocalPlayer).Op(kWorldMapJumpToWorld)
                                         .Finish();
    // The element id (int local 0) and the local player's coordinate: the nearest such element.
    scripts[kMapElementVisitScript] = ScriptWriter()
                                          .IntLocals(1)
                                          .Local(0).Op(kCoordLocalPlayer).Op(kWorldMapNearestElement)
                                          .Op(kWorldMapJumpToWorld)
                                          .Finish();
    scripts[kWorldDesignScript] = ScriptWriter()
                                      .Int(kDesignBodyPart).Int(kDesignKit).Op(kBaseIdKit)
                                      .Int(kDesignColourIndex).Int(kDesignColour).Op(kBaseColour)
                                      .Int(kDesignGender).Op(kSetGender)
                                      .Text("Look changed")
                                      .Int(static_cast<std::int32_t>(kWorldPanelInterface << 16 | kWorldDesignComponent))
                                      .Op(kSetText)
                                      .Finish();
    return scripts;
}

void AddLoginDatabase(config::testing::DefinitionWorldOptions& options)
{
    config::testing::DbTableSpec table;
    table.id = kPromptTable;
    table.name = "Prompts";
    table.columns = {{"field", {kIntVarType}, {}}, {"prompt", {kStringVarType}, {}}};
    const char* const prompts[] = {"Name", "Password", "Amount"};
    for (std::int32_t row = 0; row < 3; ++row)
        table.rows.push_back({row, {{Variant(row)}, {Variant(std::string_view(prompts[row]))}}});
    options.configFiles[40] = {config::testing::WriteDbTableRecord(table)};
    auto& rows = options.configFiles[41];
    rows.clear();
    for (const config::testing::DbRowSpec& row : table.rows)
        rows.push_back(config::testing::WriteDbRowRecord(table, row));
    options.dbIndexGroups[kPromptTable] = config::testing::WriteDbIndexFiles(table);
    std::vector<std::vector<std::uint8_t>>& enumerations = options.ownArchiveFiles[17];
    for (const auto& [id, record] : MakeLoginEnumerations()) {
        enumerations.resize(std::max(enumerations.size(), static_cast<std::size_t>(id) + 1));
        enumerations[static_cast<std::size_t>(id)] = record;
    }
}

std::map<std::uint32_t, std::uint32_t> MakeTriggerNameKeys()
{
    return {{kMenuOpenedScript, kMenuOpenedTriggerKey},
            {kNpcTagScript, kNpcTagInterface << 10 | 24u},
            {kMapElementVisitScript, 0xFFFFu << 10 | 14u}};
}

std::map<std::int32_t, std::vector<std::uint8_t>> MakeLoginEnumerations()
{
    // Opcodes 1 and 2: input and output type codes ('i' integer, 's' text, 'd' sprite); 7 and 8: a
    // dense table of texts or ints (size, count, then key and value each); 0 ends the record.
    const auto u16 = [](std::vector<std::uint8_t>& out, std::size_t value) {
        out.push_back(static_cast<std::uint8_t>(value >> 8));
        out.push_back(static_cast<std::uint8_t>(value));
    };
    // Opcode 3: the default text.
    const auto texts = [&u16](std::span<const char* const> values, std::string_view defaultText = {}) {
        std::vector<std::uint8_t> record{1, 'i', 2, 's'};
        if (!defaultText.empty()) {
            record.push_back(3);
            record.insert(record.end(), defaultText.begin(), defaultText.end());
            record.push_back(0);
        }
        record.push_back(7);
        u16(record, values.size());
        u16(record, values.size());
        for (std::size_t key = 0; key < values.size(); ++key) {
            u16(record, key);
            record.insert(record.end(), values[key], values[key] + std::string_view(values[key]).size());
            record.push_back(0);
        }
        record.push_back(0);
        return record;
    };
    const std::size_t count = std::size(kRegionNames);
    std::vector<std::uint8_t> icons{1, 'i', 2, 'd', 8};
    u16(icons, count);
    u16(icons, count);
    for (std::size_t key = 0; key < count; ++key) {
        // The world's sprites 1 to 3 in turn.
        u16(icons, key);
        icons.insert(icons.end(), {0, 0, 0, static_cast<std::uint8_t>(1 + key % 3)});
    }
    icons.push_back(0);
    // Input and output var types by id, then one int key to a text.
    config::testing::RecordWriter units;
    units.U8(101).SmartNumber(kIntVarType).U8(102).SmartNumber(kStringVarType).U8(5).U16(1);
    units.I32(2).String(" in coins");
    return {{kPromptUnitEnum, units.End().Take()},
            {kRegionsEnum, texts(kRegionNames)}, {kRegionIconsEnum, icons}, {kPageLabelsEnumeration, texts(kPageLabels)},
            {kVolumeStepsEnum, texts(kVolumeSteps, kVolumeDefault)}, {kDetailEnum, texts(kDetailLevels, kDetailDefault)},
            {kCityEnum, texts(kCities, kCityDefault)}};
}

}  // namespace kor::testworld
