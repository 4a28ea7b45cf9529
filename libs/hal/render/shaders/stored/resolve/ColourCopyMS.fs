#include "Constants.inc"
uniform sampler2DMS uColourTexture;
in vec2 vTexCoord;

void main()
{
   gl_FragColor = texelFetch(uColourTexture, ivec2(vTexCoord * vec2(textureSize(uColourTexture))), 0);
}
