#include "Constants.inc"

uniform sampler3D sTexture;
in vec2 vTexCoord;
in vec4 vColour;

void main()
{
   gl_FragColor = texture(sTexture, vec3(vTexCoord, uSliceZ)) * vColour;
}
