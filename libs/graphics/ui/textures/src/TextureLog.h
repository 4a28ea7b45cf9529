#pragma once

// printf-style lines of the scene texture code into the process log.
namespace kor::graphics {
void TextureLog(int level, const char* format, ...) __attribute__((format(printf, 2, 3)));
}
