#include "hal/platform/Clipboard.h"

namespace kor {

bool CopyTextToClipboard(hal::Clipboard& clipboard, std::string_view text)
{
    return clipboard.SetText(text);
}

}  // namespace kor
