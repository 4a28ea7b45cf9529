// Pass 1: each group measures an 8 x 8 block of the 64 x 64 sample points (four diagonal source
// taps each) and stores the block's mean log luminance at its index in the 8 x 8 target.
#ifndef RGBLOG_LUMINANCE_COMPUTE_INC
layout(local_size_x = 8, local_size_y = 8, local_size_z = 1) in;
#endif

void main()
{
   highp uvec2 local = gl_LocalInvocationID.xy;
   highp vec2 uv = (vec2(gl_GlobalInvocationID.xy) + 0.5) / 64.0;
   highp vec3 weights = 0.25 * cLuminanceWeights;
   highp float luminance = dot(textureLod(sSourceTex, uv + uSampleOffsets4x4[0].xy, 0.0).rgb, weights);
   luminance += dot(textureLod(sSourceTex, uv + uSampleOffsets4x4[0].zw, 0.0).rgb, weights);
   luminance += dot(textureLod(sSourceTex, uv + uSampleOffsets4x4[1].xy, 0.0).rgb, weights);
   luminance += dot(textureLod(sSourceTex, uv + uSampleOffsets4x4[1].zw, 0.0).rgb, weights);
   gsLogLuminanceSamples[local.y * cGroupSharedDim + local.x] = log(max(luminance, cLuminanceFloor));
   barrier();

   // One thread sums the group's values once all are stored: a single barrier, which a
   // software renderer runs far faster than a barrier per halving step.
   if (local.x == 0u && local.y == 0u)
   {
      highp float sum = 0.0;
      for (uint i = 0u; i < cGroupSharedDim * cGroupSharedDim; ++i)
         sum += gsLogLuminanceSamples[i];
      imageStore(uTargetAvgLumTex, ivec2(gl_WorkGroupID.xy), vec4(sum / float(cGroupSharedDim * cGroupSharedDim)));
   }
}
