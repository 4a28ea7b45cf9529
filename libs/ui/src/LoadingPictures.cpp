#include "ui/LoadingPictures.h"

#include <cstddef>

namespace kor::ui {

// Written into the build tree by kor-loading-pictures.
namespace loading_pictures {
extern const std::uint8_t kBackdrop[];
extern const std::size_t kBackdropSize;
extern const std::uint8_t kBarTrack[];
extern const std::size_t kBarTrackSize;
extern const std::uint8_t kBarFrame[];
extern const std::size_t kBarFrameSize;
extern const std::uint8_t kNotices[];
extern const std::size_t kNoticesSize;
extern const std::uint32_t kNoticeSizes[7];
}  // namespace loading_pictures

LoadingPicture GetLoadingPicture(LoadingPictureId id)
{
    using namespace loading_pictures;
    switch (id) {
    case LoadingPictureId::Backdrop:
        return {{kBackdrop, kBackdropSize}, false};
    case LoadingPictureId::BarTrack:
        return {{kBarTrack, kBarTrackSize}, true};
    case LoadingPictureId::BarFrame:
        return {{kBarFrame, kBarFrameSize}, true};
    }
    return {};
}

LoadingPicture GetLoadingNotice(std::int32_t language)
{
    using namespace loading_pictures;
    if (language < 0 || language >= 7 || kNoticeSizes[language] == 0)
        return {};
    std::size_t offset = 0;
    for (std::int32_t i = 0; i < language; ++i)
        offset += kNoticeSizes[i];
    if (offset + kNoticeSizes[language] > kNoticesSize)
        return {};
    return {{kNotices + offset, kNoticeSizes[language]}, true};
}

}  // namespace kor::ui
