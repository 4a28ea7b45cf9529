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

   // Each step halves the square: every value reads its 2 x 2 block before any is overwritten.
   for (uint size = cGroupSharedDim / 2u; size > 0u; size /= 2u)
   {
      bool inSquare = local.x < size && local.y < size;
      highp float mean = 0.0;
      if (inSquare)
      {
         uint at = (2u * local.y) * cGroupSharedDim + 2u * local.x;
         mean = 0.25 * (gsLogLuminanceSamples[at] + gsLogLuminanceSamples[at + 1u] +
                        gsLogLuminanceSamples[at + cGroupSharedDim] + gsLogLuminanceSamples[at + cGroupSharedDim + 1u]);
      }
      barrier();
      if (inSquare)
         gsLogLuminanceSamples[local.y * cGroupSharedDim + local.x] = mean;
      barrier();
   }
   if (local.x == 0u && local.y == 0u)
      imageStore(uTargetAvgLumTex, ivec2(gl_WorkGroupID.xy), vec4(gsLogLuminanceSamples[0]));
}
