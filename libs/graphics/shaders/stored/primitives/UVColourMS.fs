#include "Constants.inc"

uniform sampler2DMS sTexture;
in vec2 vTexCoord;
in vec4 vColour;

void main()
{
   gl_FragColor = texelFetch(sTexture, ivec2(vTexCoord * vec2(textureSize(sTexture))), 0) * vColour;
}
