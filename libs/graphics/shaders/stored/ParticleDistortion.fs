// The distortion particle fragment main: the particle bends the picture behind it. Its material's
// first texture (looked up as the particle program does) gives the push: red and green about 0.5
// push the lookup across and up, by up to kDistortionReach of the view, scaled by the texture's and
// the vertex colour's alpha. The pixel shows the refraction copy (the scene as drawn before the
// distortion list) at the pushed point, covering the scene by the same alpha. Without REFRACTION
// (no copy) it covers nothing.
in mediump vec4 vParticleColour;
in highp vec2 vParticleCorner;
in highp vec4 vParticleClipPosition;
flat in mediump vec2 vParticleSettingsSlot;

const highp float kDistortionReach = 0.05;

#include "ParticleCommon.inc"

void main()
{
   mediump vec4 sampled = ParticleAtlasTexel(vParticleSettingsSlot, vParticleCorner);
   mediump float strength = sampled.a * vParticleColour.a;
   highp vec2 push = (sampled.rg * 2.0 - 1.0) * strength * kDistortionReach;
   highp vec2 view = vParticleClipPosition.xy / max(vParticleClipPosition.w, 1e-6) * 0.5 + 0.5;
#ifdef REFRACTION
   mediump vec3 behind = texture(uRefractionMap, vec3(clamp(view + push, 0.0, 1.0), 0.0)).rgb;
#else
   // Without the copy there is nothing to bend: the particle leaves the scene as it is.
   mediump vec3 behind = vec3(0.0);
   strength = 0.0;
#endif
#ifndef SHADER_NO_PIXEL_OUTPUT
   gl_FragColor = vec4(behind, strength);
#endif
}
