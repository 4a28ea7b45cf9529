#include "Constants.inc"

uniform sampler2DMS sTexture;
in vec2 vTexCoord;
in vec4 vColour;

void main()
{
   float d = texelFetch(sTexture, ivec2(vTexCoord * vec2(textureSize(sTexture))), 0).r;
   gl_FragColor = vec4(d, d, d, 1.0) * vColour;
}
