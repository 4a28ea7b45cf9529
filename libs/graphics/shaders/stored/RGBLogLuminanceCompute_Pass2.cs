// Pass 2: four threads each read a quadrant of the 8 x 8 mean logs (four bilinear reads on texel
// corners); the first turns their mean into the average luminance and steps the adapted value.
#ifndef RGBLOG_LUMINANCE_COMPUTE_INC
layout(local_size_x = 2, local_size_y = 2, local_size_z = 1) in;
#endif

void main()
{
   highp uvec2 local = gl_LocalInvocationID.xy;
   highp vec2 uv = (vec2(local) + 0.5) / 2.0;
   highp float sum = textureLod(sSourceTex, uv + uSampleOffsets4x4[0].xy, 0.0).r;
   sum += textureLod(sSourceTex, uv + uSampleOffsets4x4[0].zw, 0.0).r;
   sum += textureLod(sSourceTex, uv + uSampleOffsets4x4[1].xy, 0.0).r;
   sum += textureLod(sSourceTex, uv + uSampleOffsets4x4[1].zw, 0.0).r;
   gsLogLuminanceSamples[local.y * cGroupSharedDim + local.x] = 0.25 * sum;
   barrier();
   if (local.x == 0u && local.y == 0u)
   {
      highp float meanLog = 0.25 * (gsLogLuminanceSamples[0] + gsLogLuminanceSamples[1] +
                                    gsLogLuminanceSamples[cGroupSharedDim] + gsLogLuminanceSamples[cGroupSharedDim + 1u]);
      highp float average = exp(meanLog);
      highp float previous = imageLoad(uPrevAdaptedLumTex, ivec2(0)).r;
      imageStore(uTargetAvgLumTex, ivec2(0), vec4(average));
      imageStore(uTargetAdaptedLumTex, ivec2(0),
                 vec4(max(AdaptLuminance(average, previous, uTimeDelta, uExposureSpeedMul), cLuminanceFloor)));
   }
}
