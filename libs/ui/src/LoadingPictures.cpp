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

namespace {

// Picture index of pictures stored back to back (sizes in order, total bytes); empty when its size
// is 0 or the table runs past the data. Every such picture is stored top row first.
LoadingPicture StoredPicture(const std::uint8_t* data, std::size_t total, const std::uint32_t* sizes,
                             std::int32_t index)
{
    std::size_t offset = 0;
    for (std::int32_t i = 0; i < index; ++i)
        offset += sizes[i];
    if (sizes[index] == 0 || offset + sizes[index] > total)
        return {};
    return {{data + offset, sizes[index]}, true};
}

}  // namespace

LoadingPicture GetLoadingNotice(std::int32_t language)
{
    using namespace loading_pictures;
    if (language < 0 || language >= 7)
        return {};
    return StoredPicture(kNotices, kNoticesSize, kNoticeSizes, language);
}

LoadingPicture GetLoadingErrorLine(std::int32_t stage, std::int32_t language)
{
    using namespace loading_pictures;
    constexpr std::int32_t kLanguages = 4;
    if (stage < 2 || stage > 4)
        return {};
    if (language < 0 || language >= kLanguages)
        language = 0;
    return StoredPicture(kErrorLines, kErrorLinesSize, kErrorLineSizes, (stage - 2) * kLanguages + language);
}

}  // namespace kor::ui
