#include "Constants.inc"
uniform sampler2D uColourTexture;
in vec2 vTexCoord;

void main()
{
   gl_FragColor = textureLod(uColourTexture, vTexCoord, 0.0);
}
