#include "Constants.inc"
uniform sampler2D uColourTexture;
in vec2 vTexCoord;

void main()
{
   vec2 coord = vTexCoord * uSliceBounds.zw + uSliceBounds.xy;
   gl_FragColor = textureLod(uColourTexture, coord, 0.0);
}
