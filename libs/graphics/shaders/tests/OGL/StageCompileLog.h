#pragma once

#include <GL/glew.h>

#include <string>

namespace kor::graphics::testing {

// Compiles text as one stage on the current context for its info log: "compiles" when GL has
// nothing to say. For failure messages of program tests.
inline std::string StageCompileLog(GLenum stage, const std::string& text)
{
    const GLuint shader = glCreateShader(stage);
    const char* source = text.c_str();
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    GLint length = 0;
    glGetShaderiv(shader, GL_INFO_LOG_LENGTH, &length);
    std::string log(static_cast<std::size_t>(length > 0 ? length : 0), '\0');
    if (length > 0)
        glGetShaderInfoLog(shader, length, nullptr, log.data());
    glDeleteShader(shader);
    log.resize(std::char_traits<char>::length(log.c_str()));
    return log.empty() ? "compiles" : log;
}

}  // namespace kor::graphics::testing
