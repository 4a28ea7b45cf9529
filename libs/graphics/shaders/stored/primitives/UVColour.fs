#include "Constants.inc"

uniform sampler2D sTexture;
in vec2 vTexCoord;
in vec4 vColour;

void main()
{
   gl_FragColor = texture(sTexture, vTexCoord) * vColour;
}
