#pragma once

#include "core/SharedPtr.h"
#include "graphics/ui/text/FontCache.h"
#include "graphics/ui/text/FontMetrics.h"

#include <cstdint>
#include <span>
#include <vector>

namespace kor::graphics {

// Makes the drawable font of a decoded definition: a bitmap font from its sprite group, a vector
// font rasterised from its font file. Empty while the group or file is not held yet.
class FontFactory {
public:
    virtual ~FontFactory() = default;
    virtual kor::shared_ptr<Font> MakeFont(const kor::shared_ptr<const FontMetrics>& metrics,
                                           const TextSpritePageRef& pageHint) = 0;
};

// Builds a vector definition's metrics, kerning and glyph rectangles from its font file.
class VectorMetricsBuilder {
public:
    virtual ~VectorMetricsBuilder() = default;
    virtual void Build(FontMetrics& record, std::span<const std::uint8_t> fontFile) = 0;
};

// The fonts of the client: the definitions table by font id and the font cache. One per process,
// owned by the client; main thread.
class TextSystem {
public:
    explicit TextSystem(FontFactory& factory, VectorMetricsBuilder* vectorBuilder = nullptr);
    ~TextSystem();
    TextSystem(const TextSystem&) = delete;
    TextSystem& operator=(const TextSystem&) = delete;

    // Decodes one definition group and makes it the font id's record (replacing an earlier one).
    // fontFiles are the font-file groups by group id, possibly empty.
    void DecodeFontDefinition(std::int32_t groupId, std::span<const std::uint8_t> groupData,
                              std::span<const std::span<const std::uint8_t>> fontFiles);

    // The table entry of a font id, inserted empty at its sorted place when absent.
    kor::shared_ptr<FontMetrics>& FindDefinition(std::int32_t fontId);

    kor::shared_ptr<Font> GetFont(std::int32_t fontId, const TextSpritePageRef& pageHint)
    {
        return m_cache.GetFont(fontId, pageHint, *this);
    }

    FontCache& Cache() { return m_cache; }
    FontFactory& Factory() { return m_factory; }
    std::size_t DefinitionCount() const { return m_definitions.size(); }

private:
    struct DefinitionEntry {
        std::int32_t fontId = 0;
        kor::shared_ptr<FontMetrics> metrics;
    };

    FontFactory& m_factory;
    VectorMetricsBuilder* m_vectorBuilder;
    FontCache m_cache;
    std::vector<DefinitionEntry> m_definitions;  // ascending font id
};

}  // namespace kor::graphics
