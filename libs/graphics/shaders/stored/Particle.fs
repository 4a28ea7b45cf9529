// The particle fragment main: the particle's vertex colour times its material's first texture in
// the material atlas.
#include "ParticleCommon.inc"
in mediump vec4 vParticleColour;
in highp vec2 vParticleCorner;
flat in mediump vec2 vParticleSettingsSlot;

void main()
{
   mediump vec4 sampled = ParticleAtlasTexel(vParticleSettingsSlot, vParticleCorner);
#ifndef SHADER_NO_PIXEL_OUTPUT
   gl_FragColor = vParticleColour * sampled;
#endif
}
