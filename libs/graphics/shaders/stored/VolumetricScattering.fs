// The scattering march: the view ray of each pixel, from the camera to the depth buffer's surface,
// sampled uSampleCount times (each sample jittered by the pixel's noise threshold and the frame's
// jitter). Every sample adds sunlight scattered towards the camera (the Henyey-Greenstein phase of
// uMieG, weakened by the sun's shadow there) and the unlit haze colour, integrated over the step
// and carried through the transmittance of the steps before it. With
// VOLUMETRIC_SCATTERING_POINT_LIGHTS up to four point lights add their scattered light too.
// Parameters: x the scattering coefficient, y the extinction coefficient, z the sunlit share, w the
// unlit share. OUTPUT_SCATTERING_ONLY writes (in-scattered light, transmittance); otherwise the
// scene colour of sSourceTex comes out attenuated with the light added.
// Sky pixels (depth at the far plane) march only as far as the sun's shadows reach and scatter the
// sun with the sky's phase (uMieGSky): marched to the far plane the sky would drown in haze.
#include "Shared/ViewTransformsUniforms.inc"
#include "Shared/VolumetricScattering/VolumetricUniforms.inc"

// The cleared depth and the sky box's: the far plane.
#define VOLUMETRIC_SKY_DEPTH 0.9999999

uniform highp sampler2D sSourceTex;
uniform highp sampler2D sDepthTex;
uniform mediump sampler2D sDitherTex;
in highp vec2 vTexCoord;

// (1 - g^2) / (4 pi (1 + g^2 - 2 g cos)^1.5); the fourth component holds pi / 4.
highp float VolumetricPhase(highp vec4 g, highp float cosTheta)
{
   return g.x / (16.0 * g.w * pow(max(g.y - g.z * cosTheta, 1.0e-4), 1.5));
}

#ifdef VOLUMETRIC_SCATTERING_POINT_LIGHTS
highp vec3 VolumetricPointLightScatter(highp vec3 p)
{
   highp vec3 total = vec3(0.0);
   for (int i = 0; i < MAX_VOLUMETRIC_POINT_LIGHTS; ++i) {
      highp vec4 info = uVolumetricPointLight_ScatterModelLightIntensity_ShadowIndex_UseRadius_SpareW[i];
      if (info.x <= 0.0)
         continue;
      highp vec4 positionRadius = uVolumetricPointLight_Position_Radius[i];
      highp vec4 offsetBias = uVolumetricPointLight_Offset_AttenuationBias[i];
      highp vec4 colourCeiling = uVolumetricPointLight_Colour_Ceiling[i];
      highp vec3 toPoint = p - (positionRadius.xyz + offsetBias.xyz);
      highp float distanceSquared = dot(toPoint, toPoint);
      if (info.z > 0.5 && distanceSquared > positionRadius.w * positionRadius.w)
         continue;
      highp float received = info.x / max(distanceSquared + offsetBias.w, 1.0);
      if (colourCeiling.w > 0.0)
         received = min(received, colourCeiling.w);
      if (info.y >= 0.0)
         received *= PointLightShadowVisibility(int(info.y), p - positionRadius.xyz,
                                                1.0 / max(positionRadius.w * positionRadius.w, 1.0));
      total += colourCeiling.rgb * (received * 0.0795775);
   }
   return total;
}
#endif

// The pixel's march constants, set once before the samples.
highp float gVolScatter = 0.0;
highp float gVolSegment = 0.0;
highp float gVolStepTransmittance = 1.0;

// One sample at p lit by sunAndSky (the sun's share already shadowed): its scattered light over the
// step, carried through the transmittance of the steps before it.
void VolumetricMarchStep(highp vec3 p, highp vec3 sunAndSky, inout highp vec3 inScatter,
                         inout highp float transmittance)
{
   highp vec3 light = sunAndSky * gVolScatter;
#ifdef VOLUMETRIC_SCATTERING_POINT_LIGHTS
   light += VolumetricPointLightScatter(p) * uVolumetricPointLightInScatter_SpareYZW.x;
#endif
   inScatter += transmittance * light * gVolSegment;
   transmittance *= gVolStepTransmittance;
}

void main()
{
#ifndef SHADER_NO_PIXEL_OUTPUT
   highp float depth = textureLod(sDepthTex, vTexCoord, 0.0).r;
   highp vec4 world = uInvViewProjMatrix * vec4(vTexCoord * 2.0 - 1.0, depth * 2.0 - 1.0, 1.0);
   world.xyz /= world.w;
   highp vec3 ray = world.xyz - uCameraPosition;
   highp float rayLength = length(ray);
   highp vec3 direction = ray / max(rayLength, 1.0e-4);
   bool sky = depth >= VOLUMETRIC_SKY_DEPTH;
   if (sky)
      rayLength = min(rayLength, max(uSunlightFadeAttenParams.y, 0.0));
   int count = clamp(uSampleCount, 1, 64);
   highp float stepLength = rayLength / float(count);
   highp float jitter = textureLod(sDitherTex, gl_FragCoord.xy * INV_DITHER_SIZE, 0.0).r;
   jitter = fract(jitter + uRaymarchSampleJitter);

   highp float scatter = uVolumetricScatteringParameters.x;
   highp float extinction = uVolumetricScatteringParameters.y;
   highp float stepTransmittance = exp(-extinction * stepLength);
   highp float segment = extinction > 0.0 ? (1.0 - stepTransmittance) / extinction : stepLength;
   highp float sunPhase = VolumetricPhase(sky ? uMieGSky : uMieG, dot(direction, normalize(uInvSunDirection)));
   highp vec3 lit = uVolumetricLitFogColour * uSunColour * (sunPhase * uVolumetricScatteringParameters.z);
   highp vec3 unlit = uVolumetricUnlitFogColour * uVolumetricScatteringParameters.w;
   gVolScatter = scatter;
   gVolSegment = segment;
   gVolStepTransmittance = stepTransmittance;

   // Only samples nearer than the shadow distance look up the sun's shadow (the rest are lit): the
   // view depth grows linearly along the ray, so they are the first ones (one more for rounding).
   highp float cameraDepth = (uViewMatrix * vec4(uCameraPosition, 1.0)).z;
   highp float depthPerSample = (uViewMatrix * vec4(direction, 0.0)).z * stepLength;
   highp float shadowDistance = uSunlightFadeAttenParams.y;
   highp float shadowedSamples = cameraDepth < shadowDistance ? float(count) : 0.0;
   if (depthPerSample > 1.0e-6)
      shadowedSamples = clamp(ceil((shadowDistance - cameraDepth) / depthPerSample - jitter) + 1.0, 0.0, float(count));
   int shadowed = int(shadowedSamples);

   highp vec3 inScatter = vec3(0.0);
   highp float transmittance = 1.0;
   for (int i = 0; i < shadowed; ++i) {
      highp vec3 p = uCameraPosition + direction * (stepLength * (float(i) + jitter));
      highp float viewDepth = cameraDepth + depthPerSample * (float(i) + jitter);
      VolumetricMarchStep(p, lit * SunlightShadowFactor(p, viewDepth) + unlit, inScatter, transmittance);
   }
   for (int i = shadowed; i < count; ++i)
      VolumetricMarchStep(uCameraPosition + direction * (stepLength * (float(i) + jitter)), lit + unlit, inScatter,
                          transmittance);
#ifdef OUTPUT_SCATTERING_ONLY
   gl_FragColor = vec4(inScatter, transmittance);
#else
   highp vec4 source = textureLod(sSourceTex, vTexCoord, 0.0);
   gl_FragColor = vec4(source.rgb * transmittance + inScatter, source.a);
#endif
#endif
}
