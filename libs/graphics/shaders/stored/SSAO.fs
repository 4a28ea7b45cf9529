// The sampled occlusion estimate: points of the depth buffer scattered over a disc around the
// pixel (its screen radius shrinking with distance) occlude in proportion to how far they rise
// above the surface's tangent plane, falling off with distance. uParams: x the world radius, y
// the intensity, z the depth bias, w the projected radius at unit depth.
#include "SSAOUniforms.inc"

void main()
{
#ifndef SHADER_NO_PIXEL_OUTPUT
   highp vec2 pixel = gl_FragCoord.xy;
   // The normal comes from derivatives: worked out before any pixel of the quad leaves.
   SsaoSetUp();
   bool background;
   highp vec3 p = SsaoCentre(pixel, background);
   highp vec3 n = SsaoNormal(p);
   if (background) {
      gl_FragColor = vec4(1.0);
      return;
   }
   highp float radius = uParams.x;
   highp float screenRadius = clamp(uParams.w / max(p.z, 1e-4), 2.0, 0.25 * uViewportLookupScale.z);
   int count = int(clamp(uBaseSamples, uMinSamples, 16.0));
   highp float sum = 0.0;
   // One lookup of the 4 x 4 sample texture turns and scatters the pixel's whole spiral of samples.
   highp vec2 r = textureLod(uNoiseTexture, pixel * uInverseNoiseTexSize.xy, 0.0).rg;
   // Sample i lies at angle 2 pi (r.x + i / count): the direction turns by a fixed step each time.
   highp float first = 6.2831853 * r.x;
   highp float turn = 6.2831853 / float(count);
   highp vec2 dir = vec2(cos(first), sin(first));
   highp vec2 turnBy = vec2(cos(turn), sin(turn));
   for (int i = 0; i < 16; ++i) {
      if (i >= count)
         break;
      highp float dist = screenRadius * (0.2 + 0.8 * fract(r.y + 0.618034 * float(i)));
      highp vec3 s = SsaoViewPosition(pixel + dir * dist);
      dir = vec2(dir.x * turnBy.x - dir.y * turnBy.y, dir.x * turnBy.y + dir.y * turnBy.x);
      highp vec3 v = s - p;
      highp float len2 = dot(v, v);
      highp float rise = dot(v, n) - uParams.z * p.z;
      if (rise > 0.0 && len2 < radius * radius)
         sum += rise / (len2 + 0.0001 * radius * radius);
   }
   highp float ao = clamp(1.0 - uParams.y * sum / float(count), 0.0, 1.0);
   gl_FragColor = vec4(ao, ao, ao, 1.0);
#endif
}
