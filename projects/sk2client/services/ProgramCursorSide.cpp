/*
 * Answers the interface's questions about the cursor from the live parts of the shell host and
 * passes the chosen picture on to the window. A cursor id becomes a frame in two loads, first its
 * definition and then the sprite group that definition names, and DecodeCursorFrame turns the
 * group's bytes into pixels. Nothing waits here: a step whose data has not arrived answers
 * Pending, and a later call repeats the lookup from the start.
 */
#include "sk2client/services/ProgramCursorSide.h"

#include "content/kx5/ByteBufferView.h"
#include "content/kx5/Kx5ContentClient.h"
#include "game/forgeline5/config/ArchiveRegistration.h"
#include "game/forgeline5/config/CursorType.h"
#include "game/forgeline5/config/DefinitionManager.h"
#include "graphics/ui/sprites/DecodeSpriteSet.h"
#include "sk2client/services/ContentClientServices.h"
#include "sk2client/services/ShellHost.h"
#include "sk2client/services/ShellSides.h"
#include "ui/InterfaceManager.h"

#include <cstring>
#include <vector>

namespace kor {
namespace {

constexpr std::int32_t kCursorDefinitionType = 33;
constexpr std::uint32_t kCursorSpriteArchive = 8;

class ProgramCursorSide final : public ui::InterfaceCursorSide {
public:
    ProgramCursorSide(ShellHost& host, const ui::InterfaceManager& manager) : m_host(host), m_manager(manager) {}

    // Leaves x and y untouched when it returns false.
    bool GetPointer(float& x, float& y) const override
    {
        auto* controller = m_host.PartAs<ControllerPart>(ClientPart::Controller);
        if (!controller || !controller->GetMouseInput())
            return false;
        x = m_manager.m_pointerSample.x;
        y = m_manager.m_pointerSample.y;
        return true;
    }

    Load GetCursorFrame(std::int32_t id, ui::CursorFrame& out) override
    {
        auto* definitions = m_host.PartAs<DefinitionManagerPart>(ClientPart::DefinitionManager);
        config::DefinitionManager* manager = definitions ? definitions->GetManager() : nullptr;
        config::DefinitionList* list = manager ? manager->GetList(kCursorDefinitionType) : nullptr;
        auto* policy = list ? list->GetPolicyOf<config::CursorType>() : nullptr;
        // A missing part, manager, list or policy counts as not loaded yet, not as a bad id.
        if (!policy)
            return Load::Pending;
        const LoadResult* status = nullptr;
        const kor::shared_ptr<config::CursorType> cursor = policy->Get(id, &status);
        // A null status counts as still loading; only a failed load makes the id missing at this
        // step.
        if (!cursor)
            return status && status->IsFailed() ? Load::Missing : Load::Pending;
        Kx5ContentClient* content = GetContentClient();
        const config::ArchiveDescriptor* sprites = config::GetArchiveGlobal(kCursorSpriteArchive);
        // The sign is tested before the cast below, where -1 would become group 4294967295.
        if (cursor->GetSpriteId() < 0 || !content || !sprites)
            return Load::Missing;
        Kx5BufferRef bytes;
        const LoadResult& loaded = content->GetGroup(bytes, *sprites, static_cast<std::uint32_t>(cursor->GetSpriteId()),
                                                     0, 0, 1, false, false);
        if (loaded.IsPending())
            return Load::Pending;
        // Pending has been answered by now, so a group without bytes here is a failure.
        if (!loaded.IsReady() || !bytes)
            return Load::Missing;
        if (!DecodeCursorFrame(bytes, cursor->GetHotSpotX(), cursor->GetHotSpotY(), out))
            return Load::Missing;
        return Load::Ready;
    }

    void SetCursorImage(const hal::CursorImage& image) override { m_host.SetWindowCursor(&image); }
    void SetDefaultCursor() override { m_host.SetWindowCursor(nullptr); }

private:
    ShellHost& m_host;
    const ui::InterfaceManager& m_manager;
};

}  // namespace

// Writes out only once the checks have passed, so a false return leaves the caller's frame as it
// was.
bool DecodeCursorFrame(const Kx5BufferRef& spriteSet, std::int32_t hotX, std::int32_t hotY, ui::CursorFrame& out)
{
    if (!spriteSet)
        return false;
    std::vector<graphics::Image> images;
    ByteBufferView view = ByteBufferView::Of(spriteSet);
    if (!graphics::DecodeSpriteSet(images, view) || images.empty() || !images[0].Pixels())
        return false;
    const graphics::Image& first = images[0];
    out.width = first.Width();
    out.height = first.Height();
    // Four bytes a pixel, so a 32 by 32 picture copies 4096 bytes; the copy is needed because the
    // decoded images go away on return.
    out.rgba.assign(first.Pixels(), first.Pixels() + static_cast<std::size_t>(out.width) * static_cast<std::size_t>(out.height) * 4);
    out.offsetX = first.Margins().m_left;
    out.offsetY = first.Margins().m_top;
    out.hotX = hotX;
    out.hotY = hotY;
    return true;
}

std::unique_ptr<ui::InterfaceCursorSide> MakeProgramCursorSide(ShellHost& host, const ui::InterfaceManager& manager)
{
    return std::make_unique<ProgramCursorSide>(host, manager);
}

}  // namespace kor
