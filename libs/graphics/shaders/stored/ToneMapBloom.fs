// The tone mapper: bloom added, the tone-map operator applied with the average luminance, clamped,
// sRGB encoded and colour corrected, in one pass. The generated text before it chooses the parts
// (TONE_MAPPING_ENABLED, BLOOM_ENABLED, OUTPUT_SRGB, COLOUR_CORRECTION_ENABLED with up to three
// remaps) and gives the operator and the luminance unpacking.
#include "ConversionUtils.inc"
#include "ColourCorrection.inc"
UNIFORM_BUFFER_BEGIN(ToneMapBloom)
   uniform highp float uMinBlackLum;
   uniform highp float uMaxWhiteLum;
   uniform highp float uExposureKey;
   uniform highp float uMinAutoExposure;
   uniform highp float uMaxAutoExposure;
   uniform highp float uBlueShiftCoef;
   uniform highp float uBloomScale;
   uniform highp float uSpare1;
   uniform highp vec4 uColourRemapWeightings;
UNIFORM_BUFFER_END

uniform highp sampler2D sSceneHDRTex;
#ifdef TONE_MAPPING_ENABLED
uniform highp sampler2D sAvgLumTex;
#endif
#ifdef BLOOM_ENABLED
uniform highp sampler2D sBloomTex;
#endif
#ifdef COLOUR_CORRECTION_ENABLED
uniform COLOUR_REMAP_SAMPLER sColourRemapTex1;
#ifdef COLOUR_REMAPS_2
uniform COLOUR_REMAP_SAMPLER sColourRemapTex2;
#endif
#ifdef COLOUR_REMAPS_3
uniform COLOUR_REMAP_SAMPLER sColourRemapTex3;
#endif
#endif
in highp vec2 vTexCoord;

void main()
{
   highp vec4 scene = textureLod(sSceneHDRTex, vTexCoord, 0.0);
   highp vec3 c = scene.rgb;
#ifdef BLOOM_ENABLED
   c += texture(sBloomTex, vTexCoord).rgb * uBloomScale;
#endif
#ifdef TONE_MAPPING_ENABLED
   highp float averageLuminance = UnpackLuminanceExpFloat(texelFetch(sAvgLumTex, ivec2(0, 0), 0));
   c = ToneMap(c, averageLuminance, uMinBlackLum, uMaxWhiteLum, uExposureKey, uMinAutoExposure, uMaxAutoExposure);
#ifdef BLUE_SHIFT_ENABLED
   // Night-time blue shift towards a dim blue grey; no variant switches it on.
   highp float shift = clamp(uBlueShiftCoef, 0.0, 1.0);
   c = mix(c, vec3(0.7, 0.8, 1.3) * dot(c, vec3(0.2125, 0.7154, 0.0721)), shift);
#endif
#endif
   c = clamp(c, 0.0, 1.0);
#ifdef OUTPUT_SRGB
   c = LinearToSRGB(c);
#endif
#ifdef COLOUR_CORRECTION_ENABLED
   highp vec4 w = uColourRemapWeightings;
   highp vec3 corrected = c * w.x + LookupColourRemap(sColourRemapTex1, c) * w.y;
#ifdef COLOUR_REMAPS_2
   corrected += LookupColourRemap(sColourRemapTex2, c) * w.z;
#endif
#ifdef COLOUR_REMAPS_3
   corrected += LookupColourRemap(sColourRemapTex3, c) * w.w;
#endif
   c = corrected;
#endif
   gl_FragColor = vec4(c, scene.a);
}
