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
extern const std::uint8_t kErrorLines[];
extern const std::size_t kErrorLinesSize;
extern const std::uint32_t kErrorLineSizes[12];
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

LoadingPicture GetLoadingErrorLine(std::int32_t stage, std::int32_t language)
{
    using namespace loading_pictures;
    constexpr std::int32_t kLanguages = 4;
    if (stage < 2 || stage > 4)
        return {};
    if (language < 0 || language >= kLanguages)
        language = 0;
    const std::int32_t index = (stage - 2) * kLanguages + language;
    std::size_t offset = 0;
    for (std::int32_t i = 0; i < index; ++i)
        offset += kErrorLineSizes[i];
    if (offset + kErrorLineSizes[index] > kErrorLinesSize)
        return {};
    return {{kErrorLines + offset, kErrorLineSizes[index]}, true};
}

}  // namespace kor::ui
