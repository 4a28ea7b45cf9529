#include "Constants.inc"

uniform usampler2D sTexture;
in vec2 vTexCoord;
in vec4 vColour;

void main()
{
   gl_FragColor = vec4(texelFetch(sTexture, ivec2(vTexCoord * vec2(textureSize(sTexture, 0))), 0)) * vColour;
}
