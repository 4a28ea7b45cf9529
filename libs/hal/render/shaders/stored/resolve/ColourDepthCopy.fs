#include "Constants.inc"
uniform sampler2D uColourTexture;
uniform sampler2D uDepthTexture;
in vec2 vTexCoord;

void main()
{
   gl_FragColor = textureLod(uColourTexture, vTexCoord, 0.0);
   gl_FragDepth = textureLod(uDepthTexture, vTexCoord, 0.0).r;
}
