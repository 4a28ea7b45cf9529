// One axis of the highlight outline's depth-aware blur: seven taps along
// uBilateralBlurDirectionAndDepthFalloff.xy with base weights 0.1, 0.4, 0.8, 1, 0.8, 0.4, 0.1, each
// tap but the centre weighted down by exp(-(|d - d0| falloff)^2) for its depth d against the
// centre's d0, and the sum normalised. With ENABLE_BILATERAL_BLUR_REGION_CLAMP the quad covers
// uBilateralBlurRegion (x, y, width, height in texture units) and taps outside it are skipped.
UNIFORM_BUFFER_BEGIN(BilateralBlur)
   uniform highp vec4 uBilateralBlurDirectionAndDepthFalloff;
   uniform highp vec4 uBilateralBlurRegion;
UNIFORM_BUFFER_END

uniform highp sampler2D sSourceTex;
uniform highp sampler2D sDepthTex;
in highp vec2 vTexCoord;

void main()
{
#ifndef SHADER_NO_PIXEL_OUTPUT
   highp vec2 t = vTexCoord;
#ifdef ENABLE_BILATERAL_BLUR_REGION_CLAMP
   t = t * uBilateralBlurRegion.zw + uBilateralBlurRegion.xy;
   highp vec2 lo = uBilateralBlurRegion.xy;
   highp vec2 hi = uBilateralBlurRegion.xy + uBilateralBlurRegion.zw;
#endif
   highp vec2 direction = uBilateralBlurDirectionAndDepthFalloff.xy;
   highp float falloff = uBilateralBlurDirectionAndDepthFalloff.z;
   highp float d0 = textureLod(sDepthTex, t, 0.0).r;
   highp float weights[7] = float[7](0.1, 0.4, 0.8, 1.0, 0.8, 0.4, 0.1);
   highp vec4 total = vec4(0.0);
   highp float sum = 0.0;
   for (int k = -3; k <= 3; ++k) {
      highp vec2 at = t + float(k) * direction;
#ifdef ENABLE_BILATERAL_BLUR_REGION_CLAMP
      if (any(lessThan(at, lo)) || any(greaterThan(at, hi)))
         continue;
#endif
      highp float w = weights[k + 3];
      if (k != 0) {
         highp float dz = abs(textureLod(sDepthTex, at, 0.0).r - d0) * falloff;
         w *= exp(-dz * dz);
      }
      total += textureLod(sSourceTex, at, 0.0) * w;
      sum += w;
   }
   gl_FragColor = total / sum;
#endif
}
