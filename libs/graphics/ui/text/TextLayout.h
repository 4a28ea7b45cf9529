#pragma once

#include "core/text/String.h"
#include "graphics/ui/text/FontMetrics.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <optional>
#include <string_view>

// Measuring, line breaking, truncation, justification, caret placement and hit testing of marked-up
// text against a font's metrics. Nothing here draws or fails; line ranges view the caller's text,
// which must outlive them. Any thread, as long as the inline images are not being replaced.
namespace kor::graphics {

// TextStyle flag bits the layout reads.
inline constexpr std::uint8_t kTextPlain = 1;
inline constexpr std::uint8_t kTextBreakAnywhere = 2;
inline constexpr std::uint8_t kTextKeepBreakSpace = 4;

struct LineRange {
    std::uint64_t length = 0;
    const char* data = nullptr;
    // What GetTextWidth answers for the line's own bytes, measured by the walk that broke it.
    std::int32_t width = 0;

    std::string_view View() const { return {data, static_cast<std::size_t>(length)}; }
};

struct TextPosition {
    std::int32_t x = 0;
    std::int32_t y = 0;
};

class TextLayout {
public:
    // Up to kInlineLines ranges in place; beyond that a heap array that doubles when full.
    class LineList {
    public:
        static constexpr std::size_t kInlineLines = 10;

        LineList() = default;
        LineList(const LineList&) = delete;
        LineList& operator=(const LineList&) = delete;

        void Append(const char* data, std::size_t length, std::int32_t width = 0);
        std::size_t Size() const { return m_size; }
        bool IsEmpty() const { return m_size == 0; }
        bool IsInline() const { return m_heap == nullptr; }
        const LineRange& operator[](std::size_t i) const { return Data()[i]; }
        const LineRange* begin() const { return Data(); }
        const LineRange* end() const { return Data() + m_size; }

    private:
        const LineRange* Data() const { return m_heap ? m_heap.get() : Inline(); }
        const LineRange* Inline() const { return std::launder(reinterpret_cast<const LineRange*>(m_inline)); }
        LineRange* Inline() { return std::launder(reinterpret_cast<LineRange*>(m_inline)); }

        // Left unset until appended to: a list is made for every text laid out, and only its first
        // m_size ranges are read.
        alignas(LineRange) unsigned char m_inline[kInlineLines * sizeof(LineRange)];
        std::unique_ptr<LineRange[]> m_heap;
        std::size_t m_size = 0;
        std::size_t m_capacity = kInlineLines;
    };

    // Sum of the unit widths of the whole text; "<br>" does not restart the sum.
    static std::int32_t GetTextWidth(std::string_view text, const FontMetrics& metrics, bool plain);

    // Appends the text's lines to an empty list, each with its width; wraps only when maxWidth is
    // given and above 0. Returns the number of lines.
    static std::int32_t BreakLines(LineList& lines, std::string_view text, const FontMetrics& metrics,
                                   std::optional<std::int32_t> maxWidth, std::uint8_t flags);

    // Width of the widest line after breaking at wrapWidth (no wrapping when <= 0); 0 when empty.
    static std::int32_t GetWrappedWidth(std::string_view text, std::int32_t wrapWidth, const FontMetrics& metrics,
                                        std::uint8_t flags);

    // Writes the text, or the longest prefix that fits before "...", into out; text may view out.
    static void TruncateWithEllipsis(kor::String& out, std::string_view text, const FontMetrics& metrics,
                                     std::int32_t maxWidth, std::uint8_t flags, bool force);

    // Extra pixels after each space to fill the box; negative when the line is wider, 0 without spaces.
    static std::int32_t GetJustifySpacing(std::string_view line, std::int32_t lineWidth, std::int32_t boxWidth,
                                          bool plain);

    // Baseline of the first line for vertical alignment mode 0-3; mode 3 may widen lineStep.
    static std::int32_t GetVerticalOffset(const FontMetrics& metrics, std::int32_t mode, std::int32_t& lineStep,
                                          std::int32_t boxHeight, std::int32_t lineCount, std::int32_t boxTop);

    // Caret of a character index, relative to the text's top left; y is the line's baseline.
    // lineSpacing replaces the font's lineHeight as the line step when given.
    static TextPosition GetCaretPosition(std::string_view text, std::int32_t wrapWidth, std::int32_t index,
                                         const FontMetrics& metrics, std::uint8_t flags,
                                         std::optional<std::int32_t> lineSpacing);

    // Character index nearest to the point (x, y), relative to the text's top left.
    static std::int32_t GetCharIndexAt(std::string_view text, std::int32_t wrapWidth, std::int32_t x, std::int32_t y,
                                       const FontMetrics& metrics, std::uint8_t flags,
                                       std::optional<std::int32_t> lineSpacing);
};

}  // namespace kor::graphics
