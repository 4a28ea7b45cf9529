#include "Constants.inc"

uniform sampler2D sTexture;
in vec2 vTexCoord;

void main()
{
   gl_FragDepth = texture(sTexture, vTexCoord).r;
}
