#include "Constants.inc"

uniform sampler2D sTexture;
in vec2 vTexCoord;
in vec4 vColour;

void main()
{
   float d = texture(sTexture, vTexCoord).r;
   gl_FragColor = vec4(d, d, d, 1.0) * vColour;
}
