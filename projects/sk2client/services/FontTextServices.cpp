/*
 * Makes the client's text parts. CreateOwned takes the parts that need the owner's host and hands
 * the others to Create, which wraps the shared font library or returns an empty part.
 */
#include "sk2client/services/FontTextServices.h"

#include "graphics/ui/text/FontLibrary.h"
#include "sk2client/services/ItemIconCachePart.h"
#include "sk2client/services/ProgramTextSystem.h"

#include <memory>

namespace kor {
namespace {

// Part FontLibrary: the process-wide FreeType library, which outlives the part.
class FontLibraryPart final : public GameSubsystem {
public:
    explicit FontLibraryPart(graphics::FontLibrary& library) : m_library(library) {}

private:
    graphics::FontLibrary& m_library;
};

class FontTextServices final : public TextServices {
public:
    SubsystemHandle Create(ClientPart part) override
    {
        // Other parts get a do-nothing object, so a null from Create means the font library
        // failed.
        if (part != ClientPart::FontLibrary)
            return std::make_unique<GameSubsystem>();
        graphics::FontLibrary* library = graphics::FontLibrary::Instance();
        if (!library)
            return nullptr;  // the reason is logged where the library failed
        return std::make_unique<FontLibraryPart>(*library);
    }

    SubsystemHandle CreateOwned(ClientPart part, const PartOwner& owner) override
    {
        if (part == ClientPart::TextSystem)
            return MakeTextSystemPart(owner.host);
        if (part == ClientPart::ItemIconCache)
            return MakeItemIconCachePart(owner.host);
        return Create(part);
    }

    void BindDrawingContext() override {}
};

}  // namespace

TextServices& GetFontTextServices()
{
    // Built on the first call and shared by all callers; it holds no data, so nothing carries over
    // between them.
    static FontTextServices services;
    return services;
}

}  // namespace kor
