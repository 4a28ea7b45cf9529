/*
 * Turns an entity's world position into a screen cursor and stacks overhead elements upwards from
 * it, then draws hit marks and shared-tile NPC markers from anchors of their own. BeginPass sets
 * the view rectangle that the projections use, the entity draws follow, and FinishPass draws the
 * markers and empties the placed texts. Within DrawEntity, the text, bars and icons share
 * m_anchorX and m_anchorY, so their order decides the layout. Marker collection is a separate step
 * that fills the list and tile counts FinishPass reads. Sprite sizes and the text cell index are
 * caches, renewed by a pass number and by comparison with the view.
 */
#include "sk2client/hud/WorldSpaceHud.h"

#include <algorithm>
#include <bit>
#include <charconv>

namespace kor {

namespace {

// The low byte is left at zero so that an alpha can be joined in with a plain OR.
constexpr std::uint32_t kHudWhite = 0xFFFFFF00u;

// Callers pass unclamped fade results; without the clamp a value such as 256 would spill into the
// blue byte.
std::uint32_t HudWhiteWithAlpha(std::int64_t alpha)
{
    return kHudWhite | static_cast<std::uint32_t>(std::clamp<std::int64_t>(alpha, 0, 255));
}

// a x b / c in 64 bits, 0 for a zero divisor.
std::int64_t HudMulDiv(std::int64_t a, std::int64_t b, std::int64_t c)
{
    // The product of two 32-bit values fits in 64 bits. The quotient is cut towards zero, so -150
    // / 20 gives -7.
    return c == 0 ? 0 : a * b / c;
}

std::int32_t HudClampInt(std::int64_t value)
{
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(value, INT32_MIN, INT32_MAX));
}

// The edges are half-open: rectangles that only touch do not overlap. Empty ones overlap nothing,
// and the sums are taken in 64 bits so that a far edge cannot overflow.
bool HudRectsOverlap(const WorldSpaceHud::Rect& a, const WorldSpaceHud::Rect& b)
{
    if (a.width <= 0 || a.height <= 0 || b.width <= 0 || b.height <= 0)
        return false;
    return std::int64_t{a.x} < std::int64_t{b.x} + b.width && std::int64_t{b.x} < std::int64_t{a.x} + a.width &&
           std::int64_t{a.y} < std::int64_t{b.y} + b.height && std::int64_t{b.y} < std::int64_t{a.y} + a.height;
}

// The shift of the smallest power-of-two cell size that splits a length into at most `cells` cells.
std::uint32_t HudCellShift(std::int64_t length, std::size_t cells)
{
    // A length of 800 in 32 cells needs 25 units a cell, rounded up; bit_width(24) is 5, so cells
    // are 32 wide and 25 of them are used. A zero or negative length counts as 1 and gives shift
    // 0.
    const std::uint64_t size = static_cast<std::uint64_t>(std::max<std::int64_t>(1, length));
    const std::uint64_t cell = std::max<std::uint64_t>(1, (size + cells - 1) / cells);
    return static_cast<std::uint32_t>(std::bit_width(cell - 1));
}

// The projection itself, answering through its arguments (kept out of an optional, which the
// callers in the pass would read back through memory).
inline bool HudProjectPoint(const HudSceneView& view, const math::Vector3& point, const WorldSpaceHud::Rect& rect,
                            std::int32_t& x, std::int32_t& y)
{
    // The point is a row vector with w = 1, so clip[j] sums over the rows of column j.
    const float p[4] = {point.x, point.y, point.z, 1.0f};
    const math::Matrix4& vp = view.GetViewProjection();
    float clip[4] = {};
    for (int j = 0; j < 4; ++j) {
        for (int i = 0; i < 4; ++i)
            clip[j] += p[i] * vp.m[i][j];
    }
    // Both divisions before any test, so that they overlap; a point behind the camera is left out
    // with the rest.
    const float ndcX = clip[0] / clip[3];
    // Negated because clip space grows upwards while the screen's y grows downwards.
    const float ndcY = -clip[1] / clip[3];
    // The tests are written as negated "inside" checks so that a NaN, as 0 / 0 gives when w is 0,
    // is rejected too. Before this line and the depth test pass, x and y are left untouched.
    if (!(clip[3] >= 0.0f) || !(ndcX >= -1.0f && ndcX <= 1.0f && ndcY >= -1.0f && ndcY <= 1.0f))
        return false;
    // Only the third column of the view matrix is needed: it gives the point's depth in front of
    // the camera.
    const math::Matrix4& v = view.GetView();
    float depth = 0.0f;
    for (int i = 0; i < 4; ++i)
        depth += p[i] * v.m[i][2];
    if (depth < 0.0f)
        return false;
    // Maps -1..1 onto the rectangle: with width 800, x 10 and ndcX 0.5 the result is 800 * 1.5 *
    // 0.5 + 10 = 610.
    const float screenX = static_cast<float>(rect.width) * (ndcX + 1.0f) * 0.5f + static_cast<float>(rect.x);
    const float screenY = (ndcY + 1.0f) * 0.5f * static_cast<float>(rect.height) + static_cast<float>(rect.y);
    x = static_cast<std::int32_t>(screenX);
    y = static_cast<std::int32_t>(screenY);
    return true;
}

}  // namespace

// Rebuilds out in place so that a caller's string keeps its room between marks. out must not be
// the definition's own text, which is read while out grows.
void WriteHitMarkText(const HudHitMarkDefinition& definition, std::int32_t value, std::string& out)
{
    // Enough for the longest 32-bit number, "-2147483648", at 11 characters; to_chars adds no
    // terminator, so the view takes its length from the returned pointer.
    char number[16];
    // Scaled in 64 bits and then clamped: value 25 with multiplier 1 and divisor 10 shows 2, and a
    // zero divisor shows 0.
    const std::int32_t shown = HudClampInt(HudMulDiv(value, definition.multiplier, definition.divisor));
    const std::string_view digits(number, static_cast<std::size_t>(std::to_chars(number, number + sizeof number, shown).ptr - number));
    out.clear();
    const std::string_view pattern = definition.text;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        // A '%' at the end or before another character is copied as it stands, and "%12" becomes
        // the number followed by a 2.
        if (pattern[i] == '%' && i + 1 < pattern.size() && pattern[i + 1] == '1') {
            out += digits;
            ++i;
        } else {
            out += pattern[i];
        }
    }
}

std::string HitMarkText(const HudHitMarkDefinition& definition, std::int32_t value)
{
    std::string text;
    WriteHitMarkText(definition, value, text);
    return text;
}

WorldSpaceHud::WorldSpaceHud(WorldHudSides& sides, WorldHudCanvas& canvas) : m_sides(sides), m_canvas(&canvas)
{
    // These are starting capacities, not limits; the vectors still grow past them.
    m_placedTexts.reserve(kTextRoom);
    m_nearTexts.reserve(kTextRoom);
    m_nearIndices.reserve(kTextRoom);
    for (std::vector<std::uint32_t>& cell : m_textCells)
        cell.reserve(kTextRoom / 4);
    m_markers.reserve(kMarkerRoom);
    m_tileMarkerCounts.reserve(kMarkerRoom);
}

std::int32_t WorldSpaceHud::TileKey(std::int32_t level, std::int32_t fineX, std::int32_t fineZ)
{
    // Masked in unsigned arithmetic: a negative or huge coordinate never reaches another field or
    // the sign bit through a shift.
    const std::uint32_t tileX = static_cast<std::uint32_t>(fineX / 512) & 0x3FFFu;
    const std::uint32_t tileZ = static_cast<std::uint32_t>(fineZ / 512) & 0x3FFFu;
    const std::uint32_t plane = static_cast<std::uint32_t>(level) & 0x3u;
    // Level 1 at tile 3200, 3200 gives ((1 << 14 | 3200) << 14) | 3200 = 320867456. Two entities
    // share a key when the masked fields agree, which is what groups markers by tile.
    return static_cast<std::int32_t>(((plane << 14 | tileX) << 14) | tileZ);
}

std::optional<std::array<std::int32_t, 2>> WorldSpaceHud::Project(const HudSceneView& view,
                                                                  const math::Vector3& point, const Rect& rect)
{
    std::array<std::int32_t, 2> screen{};
    if (!HudProjectPoint(view, point, rect, screen[0], screen[1]))
        return std::nullopt;
    return screen;
}

// Projects once per entity and then answers from the kept cursor, which the elements drawn so far
// have moved up. Whoever starts on another entity must clear m_anchored first, or this returns the
// previous entity's position.
bool WorldSpaceHud::ProjectAnchor(HudEntity& entity)
{
    // Once the stacked elements have pushed the cursor above row 1, later ones are refused. The
    // first projection is not held to this test.
    if (m_anchored)
        return m_anchorY >= 1;
    const HudSceneView* view = entity.GetSceneView();
    if (!view)
        return false;
    math::Vector3 head = entity.GetPosition();
    head.y += static_cast<float>(entity.GetHeight());
    // On failure the cursor and m_anchored stay as they were, so the next element of the same
    // entity tries the projection again.
    if (!HudProjectPoint(*view, head, m_view, m_anchorX, m_anchorY))
        return false;
    m_anchored = true;
    return true;
}

void WorldSpaceHud::BeginPass(const Rect& view)
{
    m_enabled = true;
    m_view = view;
    // A new pass number makes the kept sprite sizes stale at once, with no need to clear the
    // table.
    ++m_spritePass;
}

// Slow path of SpriteOf, which has already turned away negative ids. Ids with the same remainder
// replace one another: 5 and 21 both use place 5, and the later answer wins, which costs only
// another question to the canvas.
bool WorldSpaceHud::AskSprite(std::int32_t id, HudSpriteSize& size)
{
    // One place per id's low bits; a missing sprite may load later in the pass: only present ones
    // are kept.
    KnownSprite& known = m_spriteAnswers[static_cast<std::size_t>(id) % kKnownSpriteRoom];
    const std::optional<HudSpriteSize> answer = m_canvas->GetSprite(id);
    if (!answer)
        return false;
    known = {id, m_spritePass, *answer};
    size = *answer;
    return true;
}

void WorldSpaceHud::DrawPlayer(HudEntity& player)
{
    if (m_enabled)
        DrawEntity(player, m_sides.GetTick());
}

void WorldSpaceHud::DrawNpc(HudEntity& npc)
{
    if (m_enabled)
        DrawEntity(npc, m_sides.GetTick());
}

void WorldSpaceHud::FinishPass()
{
    // Markers are drawn last so that they lie over the texts and bars of the entities drawn
    // before.
    DrawNpcMarkers();
    // The shrunken list is also how IndexPlacedTexts notices that its indices belong to an earlier
    // pass.
    m_placedTexts.clear();
}

void WorldSpaceHud::DrawEntity(HudEntity& entity, std::uint32_t tick)
{
    if (entity.GetOverheadIndex() == -1)
        return;
    // Drops the cursor of the entity drawn before; the first element that needs one projects it
    // afresh.
    m_anchored = false;
    DrawOverheadText(entity, tick);
    if (!entity.SuppressesOverhead()) {
        DrawHealthBars(entity, tick);
        DrawHeadIcons(entity);
    }
    // Hit marks project their own point, so they neither depend on the cursor nor are hidden by
    // SuppressesOverhead.
    DrawHitMarks(entity, tick);
}

void WorldSpaceHud::DrawOverheadText(HudEntity& entity, std::uint32_t tick)
{
    const std::string* text = entity.GetOverheadText(tick);
    if (!text || !ProjectAnchor(entity))
        return;
    // Moves the cursor before the font is looked up, so bars and icons above keep this shift even
    // when no text is drawn. With the initial m_lineHeight of -1 the move is 1 unit.
    if (m_lineHeight != 0)
        m_anchorY -= m_lineHeight + 2;
    const std::int32_t font = m_sides.GetOverheadFont();
    if (font == -1)
        return;
    const std::optional<HudFontMetrics> metrics = m_canvas->GetFont(font);
    if (!metrics)
        return;
    const std::optional<std::string> filtered = m_sides.FilterText(*text);
    // The view may point into filtered, which therefore has to live until the text is drawn at the
    // end.
    const std::string_view shown = filtered ? std::string_view(*filtered) : std::string_view(*text);
    const std::int32_t width = m_canvas->TextWidth(font, shown);
    // The top is the text's baseline less the font's: with the cursor at 100 and a font baseline
    // of 12, the text's baseline is 104 and the top 92.
    Rect candidate{m_anchorX - width, m_anchorY + 4 - metrics->baseline, width, metrics->height};
    std::int64_t baseline = std::int64_t{m_anchorY} + 4;
    const std::int64_t bottom = std::int64_t{m_view.y} + m_view.height;
    // Moves are downward only, so a placed text that shares no column with the candidate never
    // meets it: the passes look at the others alone, in their order.
    IndexPlacedTexts();
    m_nearTexts.clear();
    // Most of the search is skipped when nothing overlaps the starting place: m_nearTexts stays
    // empty, and the loop below runs one pass without a move.
    if (candidate.width > 0 && candidate.height > 0 && OverlapsPlacedText(candidate)) {
        m_nearIndices.clear();
        const std::size_t first = TextColumn(candidate.x);
        const std::size_t last = TextColumn(std::int64_t{candidate.x} + candidate.width - 1);
        // A text that starts higher but reaches into this row is listed in this row's cell as
        // well, so starting here does not miss it.
        const std::size_t top = TextRow(candidate.y);
        // The texts of the candidate's columns, from its row down, that share its x range and do
        // not lie wholly above it (the candidate only moves down), back in placing order (a text
        // of several cells once).
        std::size_t cells = 0;
        for (std::size_t column = first; column <= last; ++column) {
            for (std::size_t row = top; row < kTextRows; ++row) {
                const std::vector<std::uint32_t>& cell = m_textCells[row * kTextColumns + column];
                cells += !cell.empty();
                for (const std::uint32_t index : cell) {
                    const Rect& placed = m_placedTexts[index];
                    if (std::int64_t{candidate.x} < std::int64_t{placed.x} + placed.width &&
                        std::int64_t{placed.x} < std::int64_t{candidate.x} + candidate.width &&
                        std::int64_t{candidate.y} < std::int64_t{placed.y} + placed.height)
                        m_nearIndices.push_back(index);
                }
            }
        }
        // Indices are appended to a cell in rising order, so with a single non-empty cell they are
        // already sorted and free of duplicates. Several cells can repeat a text and mix the
        // order.
        if (cells > 1) {
            std::sort(m_nearIndices.begin(), m_nearIndices.end());
            m_nearIndices.erase(std::unique(m_nearIndices.begin(), m_nearIndices.end()), m_nearIndices.end());
        }
        for (const std::uint32_t index : m_nearIndices)
            m_nearTexts.push_back(m_placedTexts[index]);
    }
    // Each move puts the candidate strictly lower (below a rectangle it overlapped), and the view's
    // bottom ends the search, so the passes end.
    for (bool moved = true; moved;) {
        moved = false;
        for (const Rect& placed : m_nearTexts) {
            if (!HudRectsOverlap(candidate, placed))
                continue;
            // With a placed text at y 90, height 16 and a font baseline of 12, the candidate goes
            // to y 108 and its baseline to 120. The 2 leaves a gap between the lines.
            const std::int64_t y = std::int64_t{placed.y} + placed.height + 2;
            baseline = y + metrics->baseline;
            // Gives the text up for this frame without recording it, so it takes no room from
            // later texts. Only moved texts are held to this limit.
            if (baseline > bottom)
                return;
            candidate.y = static_cast<std::int32_t>(y);
            moved = true;
        }
    }
    // Recorded at its final place, so later entities' texts move out of its way; the cell index
    // picks it up on the next IndexPlacedTexts.
    m_placedTexts.push_back(candidate);
    entity.DrawOverheadText(*m_canvas, shown, m_anchorX, static_cast<std::int32_t>(baseline - metrics->baseline),
                            width, font, tick);
}

std::size_t WorldSpaceHud::TextColumn(std::int64_t x) const
{
    // An arithmetic shift rounds down where division would round towards zero: both clamp a
    // point left of the view into the first column.
    const std::int64_t column = (x - m_columnOrigin) >> m_columnShift;
    return static_cast<std::size_t>(std::clamp<std::int64_t>(column, 0, kTextColumns - 1));
}

// Needs an index that is up to date and a candidate with positive width and height. The exact test
// is still required, since cells are coarse and the border cells also hold whatever lies outside
// the view.
bool WorldSpaceHud::OverlapsPlacedText(const Rect& candidate) const
{
    const std::size_t first = TextColumn(candidate.x);
    const std::size_t last = TextColumn(std::int64_t{candidate.x} + candidate.width - 1);
    const std::size_t bottom = TextRow(std::int64_t{candidate.y} + candidate.height - 1);
    for (std::size_t row = TextRow(candidate.y); row <= bottom; ++row)
        for (std::size_t column = first; column <= last; ++column)
            for (const std::uint32_t index : m_textCells[row * kTextColumns + column])
                if (HudRectsOverlap(candidate, m_placedTexts[index]))
                    return true;
    return false;
}

// Rows work as columns do: for a view at y 0 with height 600 the cells are 64 high, so y 130 falls
// in row 2 and y -5 is clamped to row 0.
std::size_t WorldSpaceHud::TextRow(std::int64_t y) const
{
    const std::int64_t row = (y - m_rowOrigin) >> m_rowShift;
    return static_cast<std::size_t>(std::clamp<std::int64_t>(row, 0, kTextRows - 1));
}

// Usually adds just the texts placed since the last call. It starts over when the list has shrunk,
// or when the view's origin or cell size changed, as the old cell numbers would then be wrong.
void WorldSpaceHud::IndexPlacedTexts()
{
    const std::uint32_t columnShift = HudCellShift(std::int64_t{m_view.width}, kTextColumns);
    const std::uint32_t rowShift = HudCellShift(std::int64_t{m_view.height}, kTextRows);
    if (m_indexedTexts > m_placedTexts.size() || m_columnOrigin != m_view.x || m_columnShift != columnShift ||
        m_rowOrigin != m_view.y || m_rowShift != rowShift) {
        for (std::vector<std::uint32_t>& cell : m_textCells)
            cell.clear();
        m_indexedTexts = 0;
        m_columnOrigin = m_view.x;
        m_columnShift = columnShift;
        m_rowOrigin = m_view.y;
        m_rowShift = rowShift;
    }
    for (; m_indexedTexts < m_placedTexts.size(); ++m_indexedTexts) {
        const Rect& placed = m_placedTexts[m_indexedTexts];
        // An empty rectangle is passed over but still counted, so that cell entries stay true
        // indices into m_placedTexts.
        if (placed.width <= 0 || placed.height <= 0)
            continue;
        const std::size_t last = TextColumn(std::int64_t{placed.x} + placed.width - 1);
        const std::size_t bottom = TextRow(std::int64_t{placed.y} + placed.height - 1);
        // A text is entered in each cell it covers, which lets a search look only at the cells of
        // its own rectangle.
        for (std::size_t row = TextRow(placed.y); row <= bottom; ++row)
            for (std::size_t column = TextColumn(placed.x); column <= last; ++column)
                m_textCells[row * kTextColumns + column].push_back(static_cast<std::uint32_t>(m_indexedTexts));
    }
}

// First prunes the entity's own bar lists for this tick, then stacks what is left upwards from the
// cursor. The pruning happens even when the entity turns out to be off screen.
void WorldSpaceHud::DrawHealthBars(HudEntity& entity, std::uint32_t tick)
{
    std::vector<HudBarSlot>* slots = entity.GetHealthBars();
    if (!slots)
        return;
    // Walks backwards because a slot may be erased on the way, and erasing moves only the slots
    // already visited.
    for (std::size_t s = slots->size(); s-- > 0;) {
        std::vector<HudBarUpdate>& updates = (*slots)[s].updates;
        // The size stands for "no update has started"; such a slot is left alone until one does.
        std::size_t latest = updates.size();
        for (std::size_t i = 0; i < updates.size(); ++i) {
            if (updates[i].startTick <= tick)
                latest = i;
        }
        if (latest < updates.size()) {
            // Updates before the latest started one are superseded. Future ones stay behind it and
            // take over when their tick comes.
            updates.erase(updates.begin(), updates.begin() + static_cast<std::ptrdiff_t>(latest));
            const HudBarUpdate& current = updates.front();
            const std::int64_t display = current.definition ? current.definition->displayTicks : 0;
            // A start at 100 with a transition of 30 and a display of 300 is kept up to tick 430
            // and dropped from 431 on.
            if (std::int64_t{current.startTick} + current.transitionTicks + display < std::int64_t{tick})
                updates.erase(updates.begin());
        }
        if (updates.empty())
            slots->erase(slots->begin() + static_cast<std::ptrdiff_t>(s));
    }
    // When the first slot's update is still to start, the whole stack waits, including bars in
    // later slots.
    if (slots->empty() || slots->front().updates.empty() || slots->front().updates.front().startTick > tick)
        return;
    if (!ProjectAnchor(entity))
        return;
    std::int32_t previousSpacing = 0;
    for (std::size_t s = 0; s < slots->size(); ++s) {
        const std::vector<HudBarUpdate>& updates = (*slots)[s].updates;
        if (updates.empty())
            break;
        const HudBarUpdate& update = updates.front();
        if (!update.definition)
            continue;
        std::int32_t spacing = update.definition->spacing;
        if (update.second)
            spacing = std::max(spacing, update.second->spacing);
        // The gap between neighbours is the larger of their spacings. After a bar with spacing 2,
        // one with spacing 5 adds 3 here; after a 5, a 2 adds nothing.
        const std::int32_t extra = s > 0 && previousSpacing < spacing ? spacing - previousSpacing : 0;
        m_anchorY -= extra;
        const std::int32_t elapsed = HudClampInt(std::int64_t{tick} - update.startTick);
        HudSpriteSize size;
        bool sized = false;
        // The second bar is laid over the first at the same cursor and in the same size, and only
        // if the first was drawn.
        if (update.startTick <= tick && DrawBar(entity, *update.definition, update.previous, update.next,
                                                update.transitionTicks, elapsed, size, sized)) {
            if (update.second)
                DrawBar(entity, *update.second, update.secondPrevious, update.secondNext, update.transitionTicks,
                        elapsed, size, sized);
            m_anchorY -= spacing + (sized ? size.height : 0);
        } else {
            // Nothing was drawn, so the extra gap is given back before the next slot.
            m_anchorY += extra;
        }
        previousSpacing = spacing;
    }
}

bool WorldSpaceHud::DrawBar(HudEntity& entity, const HudBarDefinition& definition, std::int32_t previous,
                            std::int32_t next, std::int32_t transition, std::int32_t elapsed, HudSpriteSize& size,
                            bool& sized)
{
    const std::int32_t state = entity.GetBarState(definition, previous);
    if (state < 0 || state > 2)
        return false;
    const std::int32_t fillId = definition.fill[static_cast<std::size_t>(state)];
    const std::int32_t backgroundId = definition.background[static_cast<std::size_t>(state)];
    HudSpriteSize background, fillSprite;
    // Both sprites are looked up before anything is drawn, so a missing one leaves no half bar and
    // the caller does not move the cursor.
    if (!SpriteOf(backgroundId, background) || !SpriteOf(fillId, fillSprite))
        return false;
    if (!sized) {
        size = background;
        sized = true;
    }
    const std::int64_t width = size.width;
    const std::int32_t height = size.height;
    // Health runs from 0 to 255: 128 on a bar 30 wide fills 15.
    std::int64_t fill = HudMulDiv(next, width, 255);
    std::uint32_t colour = HudWhiteWithAlpha(255);
    if (elapsed < transition) {
        // Elapsed time is rounded down to whole steps. Going from 255 to 128 on a width of 30,
        // with step 5, transition 20 and 12 ticks elapsed, stepped is 10 and the fill is 30 + (15
        // - 30) * 10 / 20 = 23.
        const std::int64_t stepped = definition.step > 0 ? elapsed / definition.step * definition.step : 0;
        const std::int64_t from = HudMulDiv(previous, width, 255);
        fill = from + HudMulDiv(fill - from, stepped, transition);
    } else if (definition.fadeStart >= 0) {
        const std::int64_t span = std::int64_t{definition.displayTicks} - definition.fadeStart;
        // Ticks left once the transition is over. With display 300, fadeStart 200, transition 20
        // and 270 elapsed, 50 of 100 remain and alpha is 128. Before the fade the quotient exceeds
        // 255 and is clamped to opaque.
        const std::int64_t left = std::int64_t{definition.displayTicks} - elapsed + transition;
        colour = HudWhiteWithAlpha(span > 0 ? left * 256 / span : 255);
    }
    // A nonzero target shows at least 2 units, so a value of 1 does not look like an empty bar.
    const std::int32_t fillWidth = HudClampInt(next > 0 ? std::max<std::int64_t>(fill, 2) : fill);
    const std::int32_t x = m_anchorX - size.width / 2;
    const std::int32_t y = m_anchorY - height;
    if (definition.clip) {
        m_canvas->DrawSpriteClipped(backgroundId, x, y, size.width, height, size.width, height, colour);
        m_canvas->DrawSpriteClipped(fillId, x, y, size.width, height, fillWidth, height, colour);
    } else {
        m_canvas->DrawSprite(backgroundId, x, y, size.width, height, colour);
        m_canvas->DrawSprite(fillId, x, y, fillWidth, height, colour);
    }
    HudSpriteSize centre, end;
    if (SpriteOf(definition.centreSprite, centre)) {
        m_canvas->DrawSprite(definition.centreSprite, x + (size.width - centre.width) / 2,
                            y + (height - centre.height) / 2, centre.width, centre.height, colour);
    }
    // The marker is centred on the fill's right edge and so travels with it during a transition.
    if (SpriteOf(definition.endSprite, end)) {
        m_canvas->DrawSprite(definition.endSprite, x + fillWidth - end.width / 2, y + (height - end.height) / 2,
                            end.width, end.height, colour);
    }
    return true;
}

void WorldSpaceHud::DrawHeadIcons(HudEntity& entity)
{
    for (const HudHeadIcon& icon : entity.GetHeadIcons()) {
        if (icon.sprite == -1)
            continue;
        // Asked again for each icon, since the icons before may have pushed the cursor past the
        // top of the screen.
        if (!ProjectAnchor(entity))
            return;
        // Asks the canvas directly: the kept sprite answers are found by id alone and cannot tell
        // frames apart.
        const std::optional<HudSpriteSize> sprite =
            icon.sprite < 0 ? std::nullopt : m_canvas->GetSpriteFrame(icon.sprite, icon.frame);
        if (sprite) {
            const float opacity = std::clamp(icon.opacity, 0.0f, 1.0f);
            m_canvas->DrawSpriteFrame(icon.sprite, icon.frame, m_anchorX - sprite->width / 2, m_anchorY - sprite->height,
                                     sprite->width, sprite->height,
                                     HudWhiteWithAlpha(static_cast<std::int64_t>(opacity * 255.0f)));
        }
        // The next icon sits above this one with a gap of 2; an icon without a picture moves the
        // cursor by the gap alone.
        m_anchorY -= (sprite ? sprite->height : 0) + 2;
    }
}

// Measured apart from drawing because the caller needs the widths of both parts to centre them
// before the first sprite goes out.
WorldSpaceHud::HitMarkLayout WorldSpaceHud::MeasureHitMarkPart(const HudHitMarkDefinition& definition,
                                                               std::string_view text)
{
    HitMarkLayout layout;
    layout.font = definition.font == -1 ? m_sides.GetDefaultHitMarkFont() : definition.font;
    layout.metrics = m_canvas->GetFont(layout.font);
    layout.textWidth = layout.metrics ? m_canvas->TextWidth(layout.font, text) : 0;
    layout.hasIcon = SpriteOf(definition.icon, layout.icon);
    layout.hasLeft = SpriteOf(definition.leftEnd, layout.left);
    // A middle sprite of no width counts as missing, which also keeps the tile division below from
    // dividing by zero.
    layout.hasMiddle = SpriteOf(definition.middle, layout.middle) && layout.middle.width > 0;
    layout.hasRight = SpriteOf(definition.rightEnd, layout.right);
    // The strip always comes out wider than the text: with tiles of 8, a text of 23 takes 3 and a
    // text of 24 takes 4.
    layout.tiles = layout.hasMiddle ? layout.textWidth / layout.middle.width + 1 : 0;
    layout.width = (layout.hasIcon ? layout.icon.width + 2 : 0) + (layout.hasLeft ? layout.left.width : 0) +
                   (layout.hasMiddle ? layout.tiles * layout.middle.width : layout.textWidth) +
                   (layout.hasRight ? layout.right.width : 0);
    return layout;
}

// The cursor must advance by the same amounts that MeasureHitMarkPart added up, or the second part
// would overlap the first or leave a gap.
void WorldSpaceHud::DrawHitMarkPart(const HudHitMarkDefinition& definition, std::string_view text,
                                    const HitMarkLayout& layout, std::int32_t x, std::int32_t y, std::uint8_t alpha)
{
    const std::uint32_t spriteColour = HudWhiteWithAlpha(alpha);
    // offsetY moves only the sprites, while the text's height follows textOffset. offsetX shifts
    // the pieces after the icon without moving the cursor, so the measured width still holds.
    const std::int32_t rowY = y + definition.offsetY;
    const std::int32_t baseline = y + definition.textOffset + 15 + (layout.metrics ? layout.metrics->baseline : 0);
    const std::uint32_t textColour = (definition.colour << 8) | alpha;
    std::int32_t cursor = x;
    if (layout.hasIcon) {
        const HudSpriteSize& icon = layout.icon;
        m_canvas->DrawSprite(definition.icon, cursor, rowY, icon.width, icon.height, spriteColour);
        cursor += icon.width + 2;
    }
    if (layout.hasLeft) {
        const HudSpriteSize& left = layout.left;
        m_canvas->DrawSprite(definition.leftEnd, cursor - left.offsetX + definition.offsetX, rowY, left.width,
                            left.height, spriteColour);
        cursor += left.width;
    }
    if (layout.hasMiddle) {
        const HudSpriteSize& middle = layout.middle;
        for (std::int32_t i = 0; i < layout.tiles; ++i)
            m_canvas->DrawSprite(definition.middle, cursor + definition.offsetX + i * middle.width, rowY,
                                middle.width, middle.height, spriteColour);
        // The text is centred on its strip: 4 tiles of 8 under a text 24 wide leave 4 units on
        // each side.
        if (layout.metrics)
            m_canvas->DrawText(layout.font, text,
                              cursor + definition.offsetX + (layout.tiles * middle.width - layout.textWidth) / 2,
                              baseline, textColour);
        cursor += layout.tiles * middle.width;
    } else {
        if (layout.metrics)
            m_canvas->DrawText(layout.font, text, cursor + definition.offsetX, baseline, textColour);
        cursor += layout.textWidth;
    }
    if (layout.hasRight)
        m_canvas->DrawSprite(definition.rightEnd, cursor - layout.right.offsetX + definition.offsetX, rowY,
                            layout.right.width, layout.right.height, spriteColour);
}

void WorldSpaceHud::DrawHitMarks(HudEntity& entity, std::uint32_t tick)
{
    const std::span<const HudHitMark> marks = entity.GetHitMarks();
    const std::span<const std::array<std::int32_t, 2>> slotOffsets = m_sides.GetHitMarkSlotOffsets();
    const HudSceneView* view = entity.GetSceneView();
    for (std::size_t index = 0; index < marks.size(); ++index) {
        const HudHitMark& mark = marks[index];
        // A mark shows from endTick - duration up to, but not including, endTick: end 500 with
        // duration 70 covers ticks 430 to 499. The 64-bit subtraction matters when the duration is
        // larger than endTick.
        if (mark.type == -1 || tick >= mark.endTick || std::int64_t{tick} < std::int64_t{mark.endTick} - mark.duration)
            continue;
        const HudHitMarkDefinition* main = m_sides.GetHitMarkDefinition(mark.type);
        if (!main || !view)
            continue;
        math::Vector3 point = entity.GetPosition();
        // Marks are anchored at half the model's height rather than at the head.
        point.y += static_cast<float>(entity.GetHeight() / 2);
        std::int32_t anchorX = 0, anchorY = 0;
        if (!HudProjectPoint(*view, point, m_view, anchorX, anchorY))
            continue;
        std::int64_t x = anchorX;
        std::int64_t y = anchorY;
        // The slot is the mark's index in the list, counting skipped marks, so a mark keeps its
        // place when a neighbour ends.
        if (index < slotOffsets.size()) {
            x += slotOffsets[index][0];
            y += slotOffsets[index][1];
        }
        const HudHitMarkDefinition* second =
            mark.secondType == -1 ? nullptr : m_sides.GetHitMarkDefinition(mark.secondType);
        WriteHitMarkText(*main, mark.value, m_mainText);
        if (second)
            WriteHitMarkText(*second, mark.secondValue, m_secondText);
        const HitMarkLayout mainLayout = MeasureHitMarkPart(*main, m_mainText);
        const HitMarkLayout secondLayout = second ? MeasureHitMarkPart(*second, m_secondText) : HitMarkLayout{};
        const std::int32_t mainWidth = mainLayout.width;
        const std::int32_t secondWidth = secondLayout.width;
        // Time left is at least 1 here and at most the duration, which the window test above also
        // guarantees is not zero.
        const std::int64_t left = std::int64_t{mark.endTick} - tick;
        // The drift grows from 0 to xDrift: with xDrift 20, duration 70 and 35 ticks left the
        // shift is 20 - 10 = 10. Half of both widths together is taken off so that the pair is
        // centred.
        x += main->xDrift - HudMulDiv(left, main->xDrift, mark.duration) - (std::int64_t{mainWidth} + secondWidth) / 2;
        // The same progress vertically, but subtracted, so a positive yDrift carries the mark up
        // the screen.
        y += HudMulDiv(left, main->yDrift, mark.duration) - main->yDrift - 12;
        std::int64_t alpha = 255;
        if (main->fadeStart >= 0) {
            const std::int64_t span = std::int64_t{mark.duration} - main->fadeStart;
            // Duration 70 with fadeStart 50 fades over the last 20 ticks: 10 left gives 10 * 255 /
            // 20 = 127, and 40 left is clamped to 255.
            alpha = span > 0 ? std::clamp<std::int64_t>(left * 255 / span, 0, 255) : 255;
        }
        const auto alphaByte = static_cast<std::uint8_t>(alpha);
        DrawHitMarkPart(*main, m_mainText, mainLayout, HudClampInt(x), HudClampInt(y), alphaByte);
        // Starts where the main part ends and shares its drift and fade; those fields of the
        // second definition are not read.
        if (second)
            DrawHitMarkPart(*second, m_secondText, secondLayout, HudClampInt(x + mainWidth), HudClampInt(y), alphaByte);
    }
}

// Finds a tile's count by linear search, adding a zero entry for a new tile. The reference points
// into the vector, so it must be used before another tile is added.
std::int32_t& WorldSpaceHud::MarkerCount(std::int32_t tileKey)
{
    for (auto& [key, count] : m_tileMarkerCounts) {
        if (key == tileKey)
            return count;
    }
    return m_tileMarkerCounts.emplace_back(tileKey, 0).second;
}

std::int32_t WorldSpaceHud::MarkersOn(std::int32_t tileKey) const
{
    for (const auto& [key, count] : m_tileMarkerCounts) {
        if (key == tileKey)
            return count;
    }
    // Unlike MarkerCount, a tile that is not listed is reported as 0 and not added.
    return 0;
}

void WorldSpaceHud::CollectNpcMarkers()
{
    // Counts and markers are emptied together, since drawing looks up each marker's tile in the
    // counts.
    m_tileMarkerCounts.clear();
    m_markers.clear();
    const std::size_t count = m_sides.GetNpcCount();
    for (std::size_t i = 0; i < count; ++i) {
        const kor::shared_ptr<HudEntity> npc = m_sides.GetNpc(i);
        if (!npc)
            break;
        PlaceMarker(npc);
    }
}

void WorldSpaceHud::PlaceMarker(const kor::shared_ptr<HudEntity>& npc)
{
    // Forces a fresh projection, as the cursor may still belong to another entity. The position is
    // taken against the view rectangle of the latest BeginPass.
    m_anchored = false;
    if (!ProjectAnchor(*npc))
        return;
    HudNpcMarker* marker = npc->GetMarker();
    HudSpriteSize markerSize;
    if (!marker || !SpriteOf(marker->iconId, markerSize))
        return;
    const math::Vector3 position = npc->GetPosition();
    const std::int32_t key = TileKey(npc->GetLevel(), static_cast<std::int32_t>(position.x),
                                     static_cast<std::int32_t>(position.z));
    std::int32_t& count = MarkerCount(key);
    // The count before the increment is this marker's place in the grid, so the first on a tile
    // sits exactly at the anchor.
    const std::int32_t c = count++;
    // The grid fills columns of four: place 5 gives column 1, row 1, which is 20 units right and
    // 20 down.
    marker->screenX = m_anchorX + (c / 4) * kMarkerSpacing;
    marker->screenY = m_anchorY + (c % 4) * kMarkerSpacing;
    // The weak pointer lets an NPC go away between collecting and drawing; the suppression state
    // is the one found now.
    m_markers.push_back({npc, key, npc->SuppressesOverhead()});
    const std::array<std::int32_t, 2> pointer = m_sides.GetPointer();
    // Both edges count: a marker at 100 answers for 100 to 118 and its neighbour starts at 120, so
    // one tile's markers never share a pointer position.
    if (pointer[0] >= marker->screenX && pointer[0] <= marker->screenX + kMarkerSize && pointer[1] >= marker->screenY &&
        pointer[1] <= marker->screenY + kMarkerSize && m_sides.IsInLocalWorldInstance(*npc) && !m_sides.IsMenuShown())
        m_sides.AddNpcMenuEntries(*npc);
}

void WorldSpaceHud::DrawNpcMarkers()
{
    for (const PlacedMarker& placed : m_markers) {
        const kor::shared_ptr<HudEntity> npc = placed.npc.Lock();
        // Checked at drawing time, when the counts are complete; while collecting, the first
        // marker on a tile could not know that another would follow.
        if (!npc || MarkersOn(placed.tileKey) <= 1)
            continue;
        const HudNpcMarker* marker = npc->GetMarker();
        if (!marker)
            continue;
        // The square is drawn first and sticks out 1 unit on each side of the icon; at 20 units it
        // meets its neighbours in the grid without a gap.
        if (!placed.suppressed)
            m_canvas->FillRect(marker->screenX - 1, marker->screenY - 1, kMarkerSize + 2, kMarkerSize + 2,
                              kMarkerSquareColour);
        m_canvas->DrawSprite(marker->iconId, marker->screenX, marker->screenY, kMarkerSize, kMarkerSize,
                            HudWhiteWithAlpha(255));
    }
}

}  // namespace kor
