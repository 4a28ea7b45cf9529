/*
 * Answers what the camera commands ask of the program: scene manager, cameras, stored splines,
 * view sizes and targets to follow. Each answer is looked up in the host's parts at the time of
 * the call, so a missing part gives null, an empty value or a neutral default. The one state kept
 * here is a short queue of targets made for script subjects, which holds them alive for cameras
 * that do not.
 */
#include "sk2client/services/CameraCommandSide.h"

#include "game/forgeline5/camera/SceneCameraPair.h"
#include "game/forgeline5/entities/Entity.h"
#include "game/forgeline5/entities/manager/ClientSceneManager.h"
#include "sk2client/services/CameraPathsPart.h"
#include "sk2client/services/SceneManagerSide.h"
#include "sk2client/services/ShellHost.h"
#include "sk2client/services/ShellSides.h"
#include "ui/InterfaceManager.h"

#include <algorithm>
#include <cmath>
#include <deque>

namespace kor {
namespace {

// A script's subject entity as the cameras follow it (they hold it weakly, so the side keeps the
// few it handed out).
class SubjectCameraTarget final : public game::CameraTarget {
public:
    // entity must not be null, since the position and level are read through it unchecked;
    // GetEntityTarget turns null away first.
    explicit SubjectCameraTarget(shared_ptr<game::Entity> entity) : m_entity(std::move(entity)) {}
    math::Vector3 GetWorldPosition() const override { return m_entity->GetPosition(); }
    // A default orientation whichever way the entity faces, so its turning does not reach the
    // cameras through this target.
    math::Quaternion GetOrientation() const override { return {}; }
    std::int32_t GetLevel() const override { return m_entity->GetLevel(); }
    std::int32_t GetEffectiveLevel() const override { return m_entity->GetLevel(); }
    // Type -1 and index 0 are fixed answers: this target does not identify its entity by them.
    std::int32_t GetTrackableType() const override { return -1; }
    std::int32_t GetTrackableIndex() const override { return 0; }
    const game::Entity* Get() const { return m_entity.Get(); }

private:
    shared_ptr<game::Entity> m_entity;
};

class ProgramCameraSide final : public opcode::CameraSide {
public:
    explicit ProgramCameraSide(ShellHost& host) : m_host(host) {}

    ClientSceneManager* GetSceneManager() override
    {
        SceneManagerSide* side = Scene();
        return side ? &side->GetManager() : nullptr;
    }
    game::SceneCameraPair* GetCameras() override
    {
        SceneManagerSide* side = Scene();
        return side ? &side->GetCameras() : nullptr;
    }
    game::CameraSplineSlots* GetSplines() override
    {
        auto* paths = m_host.PartAs<CameraPathsPart>(ClientPart::CameraPaths);
        return paths ? &paths->GetSlots() : nullptr;
    }
    std::shared_ptr<game::CameraTarget> GetLocalPlayer() override
    {
        SceneManagerSide* side = Scene();
        return side ? side->ResolveCameraTarget(game::SceneCameraPair::kPlayerType, game::SceneCameraPair::kLocalPlayer)
                    : nullptr;
    }
    std::shared_ptr<game::CameraTarget> GetEntityTarget(const shared_ptr<game::Entity>& entity) override
    {
        // A null subject gives no target and leaves the queue alone.
        if (!entity)
            return nullptr;
        // Asking again for the same entity gives the same target object. Comparing addresses is
        // enough: a kept target holds its entity, so the address cannot pass to another entity
        // meanwhile.
        for (const std::shared_ptr<SubjectCameraTarget>& kept : m_subjects)
            if (kept->Get() == entity.Get())
                return kept;
        // With eight kept, the ninth entity pushes out the one added first. Being asked for again
        // does not move a target back in the queue. A target pushed out lives on only while
        // someone else holds it.
        if (m_subjects.size() == kKeptSubjects)
            m_subjects.pop_front();
        m_subjects.push_back(std::make_shared<SubjectCameraTarget>(entity));
        return m_subjects.back();
    }
    std::pair<std::int32_t, std::int32_t> GetViewSize() override
    {
        return {m_host.GetBackBufferWidth(), m_host.GetBackBufferHeight()};
    }
    // The back buffer's width over the interface's.
    float GetInterfaceScale() override
    {
        ui::InterfaceManager* interfaces = Interfaces();
        // -1 stands for no interface manager, and a width that is not positive on either side
        // gives scale 1, which also rules out a division by zero. A back buffer 1920 wide over an
        // interface 960 wide gives 2.
        const std::int32_t width = interfaces ? interfaces->m_windowWidth : -1;
        return width > 0 && m_host.GetBackBufferWidth() > 0
                   ? static_cast<float>(m_host.GetBackBufferWidth()) / static_cast<float>(width)
                   : 1.0f;
    }
    std::optional<std::pair<std::int32_t, std::int32_t>> GetGameViewSize() override
    {
        ui::InterfaceManager* interfaces = Interfaces();
        // Empty, not a zero size, while there is no interface manager or it has no game view.
        if (!interfaces || !interfaces->m_gameView)
            return std::nullopt;
        return std::make_pair(interfaces->m_gameView->GetWidth(), interfaces->m_gameView->GetHeight());
    }
    // The client defaults' camera flag: the cinematic focus when set.
    bool GetDefaultFocusFlag() override { return IsDefaultsCameraFlagOn(m_host); }

private:
    // Also bounds how many entities are kept alive for the cameras' sake.
    static constexpr std::size_t kKeptSubjects = 8;

    // Nothing is cached, so a part that comes to exist later is found by the next call.
    SceneManagerSide* Scene() { return m_host.PartAs<SceneManagerSide>(ClientPart::SceneManager); }
    ui::InterfaceManager* Interfaces()
    {
        auto* part = m_host.PartAs<InterfaceManagerPart>(ClientPart::InterfaceManager);
        return part ? part->GetManager() : nullptr;
    }

    ShellHost& m_host;
    std::deque<std::shared_ptr<SubjectCameraTarget>> m_subjects;
};

}  // namespace

std::unique_ptr<opcode::CameraSide> MakeProgramCameraSide(ShellHost& host)
{
    return std::make_unique<ProgramCameraSide>(host);
}

}  // namespace kor
