// Horizon-based occlusion: four directions, turned per pixel by the rotation texture, each
// marched over the radius's screen extent; every step occludes by how far it rises above the
// tangent plane past the angle bias, weighted 1 - d^2 / r^2. uParams: x the radius, y -1 / r^2,
// z the angle bias, w the power the result is raised to.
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
   highp vec4 rotation = textureLod(uNoiseTexture, pixel * uInverseNoiseTexSize.xy, 0.0);
   // The projection's x scale, from its inverse.
   highp float focal = 1.0 / max(abs(uInvProjMatrix[0][0]), 1e-6);
   highp float screenRadius = 0.5 * uViewportLookupScale.z * focal * uParams.x / max(p.z, 1e-4);
   screenRadius = clamp(screenRadius, 4.0, 0.25 * uViewportLookupScale.z);
   const int kDirections = 4;
   const int kSteps = 4;
   highp float stepSize = screenRadius / float(kSteps + 1);
   highp float sum = 0.0;
   // The four directions a quarter turn apart, turned by the pixel's rotation.
   highp vec2 dir = rotation.xy;
   for (int d = 0; d < kDirections; ++d) {
      highp float along = 1.0 + rotation.z * stepSize;
      for (int s = 0; s < kSteps; ++s) {
         highp vec3 v = SsaoViewPosition(pixel + dir * along) - p;
         highp float len2 = dot(v, v);
         highp float cosine = dot(n, v) * inversesqrt(max(len2, 1e-8));
         sum += clamp(cosine - uParams.z, 0.0, 1.0) * clamp(len2 * uParams.y + 1.0, 0.0, 1.0);
         along += stepSize;
      }
      dir = vec2(-dir.y, dir.x);
   }
   highp float ao = clamp(1.0 - 2.0 * sum / float(kDirections * kSteps), 0.0, 1.0);
   ao = pow(ao, uParams.w);
   gl_FragColor = vec4(ao, ao, ao, 1.0);
#endif
}
