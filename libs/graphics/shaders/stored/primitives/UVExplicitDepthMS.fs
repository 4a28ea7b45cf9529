#include "Constants.inc"

uniform sampler2DMS sTexture;
in vec2 vTexCoord;

void main()
{
   gl_FragColor = texelFetch(sTexture, ivec2(vTexCoord * vec2(textureSize(sTexture))), 0);
   gl_FragDepth = uExplicitDepth;
}
