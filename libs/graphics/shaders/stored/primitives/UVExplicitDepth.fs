#include "Constants.inc"

uniform sampler2D sTexture;
in vec2 vTexCoord;

void main()
{
   gl_FragColor = texture(sTexture, vTexCoord);
   gl_FragDepth = uExplicitDepth;
}
