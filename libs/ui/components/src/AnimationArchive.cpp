/*
 * Stores the decoded files of an animation archive in two tables: group 0 fills the easing curves,
 * and other groups fill the keyframe tracks. Tracks are decoded against the curve table, which
 * ties the two groups together.
 */
#include "ui/components/AnimationArchive.h"

#include "core/SharedPtr.h"
#include "core/io/ByteReader.h"
#include "heap/Assert.h"

#include <string>

namespace kor::ui {

void InterfaceAnimationManager::DecodeArchiveFile(std::int32_t group, std::int32_t fileCount, std::int32_t index,
                                                  io::ByteReader& reader)
{
    const bool curves = group == 0;
    const std::size_t size = curves ? m_curves.size() : m_definitions.size();
    // The first file sizes its table, and later counts are ignored: a count of 3 admits indices 0
    // to 2 from then on. With a count of 0 the table stays empty and the check below rejects every
    // index.
    if (size == 0 && fileCount > 0) {
        if (curves)
            m_curves.resize(static_cast<std::size_t>(fileCount));
        else
            m_definitions.resize(static_cast<std::size_t>(fileCount));
    }
    const std::size_t slots = curves ? m_curves.size() : m_definitions.size();
    // A rejected file is reported and dropped with its reader untouched.
    if (index < 0 || static_cast<std::size_t>(index) >= slots) {
        core::GetAssertHandler()->OnAssert("", "libs/ui/components/AnimationArchive", __LINE__,
                                           "animation archive file " + std::to_string(index) + " of group " +
                                               std::to_string(group) + " outside its " + std::to_string(slots) +
                                               " entries");
        return;
    }
    if (curves) {
        auto curve = kor::MakeShared<EasingCurve>();
        curve->Decode(reader);
        m_curves[static_cast<std::size_t>(index)] = std::move(curve);
    } else {
        auto track = kor::MakeShared<KeyframeTrack>();
        // Curves not decoded by now are still missing from the table handed over here.
        track->Decode(reader, m_curves);
        m_definitions[static_cast<std::size_t>(index)] = std::move(track);
    }
}

}  // namespace kor::ui
