#include "Constants.inc"

uniform sampler2D sTexture;
in vec2 vTexCoord0;
in vec2 vTexCoord1;
in vec2 vTexCoord2;
in vec2 vTexCoord3;
in vec4 vTexBlendWeights;
in vec4 vColour;

void main()
{
   vec4 sum = texture(sTexture, vTexCoord0) * vTexBlendWeights.x + texture(sTexture, vTexCoord1) * vTexBlendWeights.y
            + texture(sTexture, vTexCoord2) * vTexBlendWeights.z + texture(sTexture, vTexCoord3) * vTexBlendWeights.w;
   gl_FragColor = sum * vColour;
}
