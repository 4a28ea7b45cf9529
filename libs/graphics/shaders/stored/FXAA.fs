// Fast approximate anti-aliasing of the tone-mapped picture. Where the local contrast of the luma
// (green, or alpha without FXAA_GREEN_AS_LUMA) passes both thresholds, the pixel is read again a
// fraction of a texel across the edge it lies on: by how near it is to the end of that edge
// (searched along it in FXAA_SEARCH_STEPS steps, more for the higher presets) or by the sub-pixel
// contrast of its neighbourhood, whichever moves it further. Flat areas and pixels away from
// edges are left as they are.
UNIFORM_BUFFER_BEGIN(FXAA)
   uniform highp vec4 uFxaaQualityRcpFrame;
   uniform highp float uFxaaQualitySubpix;
   uniform highp float uFxaaQualityEdgeThreshold;
   uniform highp float uFxaaQualityEdgeThresholdMin;
   uniform highp float uFXAA_Spare1;
UNIFORM_BUFFER_END

uniform highp sampler2D sSourceTex;
in highp vec2 vTexCoord;

#ifndef FXAA_QUALITY_PRESET
#define FXAA_QUALITY_PRESET 15
#endif
#if FXAA_QUALITY_PRESET == 10
#define FXAA_SEARCH_STEPS 3
#define FXAA_LAST_STEP 8.0
#elif FXAA_QUALITY_PRESET == 15
#define FXAA_SEARCH_STEPS 8
#define FXAA_LAST_STEP 8.0
#elif FXAA_QUALITY_PRESET == 25
#define FXAA_SEARCH_STEPS 10
#define FXAA_LAST_STEP 8.0
#else
#define FXAA_SEARCH_STEPS 12
#define FXAA_LAST_STEP 8.0
#endif

highp vec4 FxaaRead(highp vec2 uv)
{
   return textureLod(sSourceTex, uv, 0.0);
}

highp float FxaaLuma(highp vec4 colour)
{
#if defined(FXAA_GREEN_AS_LUMA) && (FXAA_GREEN_AS_LUMA == 0)
   return colour.a;
#else
   return colour.g;
#endif
}

highp float FxaaLumaAt(highp vec2 uv)
{
   return FxaaLuma(FxaaRead(uv));
}

// The length of search step i: single texels first, longer strides later, the last the longest.
highp float FxaaStepLength(int i)
{
   if (i >= FXAA_SEARCH_STEPS - 1)
      return FXAA_LAST_STEP;
   return i < 5 ? 1.0 : 2.0;
}

void main()
{
#ifndef SHADER_NO_PIXEL_OUTPUT
   highp vec2 rcp = uFxaaQualityRcpFrame.xy;
   highp vec2 pos = vTexCoord;
   highp vec4 centre = FxaaRead(pos);
   highp float lumaM = FxaaLuma(centre);
   highp float lumaS = FxaaLumaAt(pos + vec2(0.0, 1.0) * rcp);
   highp float lumaE = FxaaLumaAt(pos + vec2(1.0, 0.0) * rcp);
   highp float lumaN = FxaaLumaAt(pos + vec2(0.0, -1.0) * rcp);
   highp float lumaW = FxaaLumaAt(pos + vec2(-1.0, 0.0) * rcp);
   highp float maxLuma = max(max(max(lumaN, lumaS), max(lumaE, lumaW)), lumaM);
   highp float minLuma = min(min(min(lumaN, lumaS), min(lumaE, lumaW)), lumaM);
   highp float range = maxLuma - minLuma;
   if (range < max(uFxaaQualityEdgeThresholdMin, maxLuma * uFxaaQualityEdgeThreshold)) {
      gl_FragColor = centre;
      return;
   }
   highp float lumaNW = FxaaLumaAt(pos + vec2(-1.0, -1.0) * rcp);
   highp float lumaSE = FxaaLumaAt(pos + vec2(1.0, 1.0) * rcp);
   highp float lumaNE = FxaaLumaAt(pos + vec2(1.0, -1.0) * rcp);
   highp float lumaSW = FxaaLumaAt(pos + vec2(-1.0, 1.0) * rcp);

   // Which way the edge runs: along x when the contrast changes mostly along y.
   highp float edgeAlongX = abs(lumaN + lumaS - 2.0 * lumaM) * 2.0 + abs(lumaNE + lumaSE - 2.0 * lumaE) +
                            abs(lumaNW + lumaSW - 2.0 * lumaW);
   highp float edgeAlongY = abs(lumaW + lumaE - 2.0 * lumaM) * 2.0 + abs(lumaNW + lumaNE - 2.0 * lumaN) +
                            abs(lumaSW + lumaSE - 2.0 * lumaS);
   bool alongX = edgeAlongX >= edgeAlongY;
   highp float lumaNeg = alongX ? lumaN : lumaW;
   highp float lumaPos = alongX ? lumaS : lumaE;
   highp float gradNeg = abs(lumaNeg - lumaM);
   highp float gradPos = abs(lumaPos - lumaM);
   bool towardsNeg = gradNeg >= gradPos;
   highp float across = (alongX ? rcp.y : rcp.x) * (towardsNeg ? -1.0 : 1.0);
   highp float edgeLuma = 0.5 * ((towardsNeg ? lumaNeg : lumaPos) + lumaM);
   highp float gradientScaled = 0.25 * max(gradNeg, gradPos);

   // Walk both ways along the edge, half a texel across it, until the luma leaves the edge's.
   highp vec2 onEdge = pos + (alongX ? vec2(0.0, 0.5 * across) : vec2(0.5 * across, 0.0));
   highp vec2 along = alongX ? vec2(rcp.x, 0.0) : vec2(0.0, rcp.y);
   highp vec2 posN = onEdge - along;
   highp vec2 posP = onEdge + along;
   highp float endN = FxaaLumaAt(posN) - edgeLuma;
   highp float endP = FxaaLumaAt(posP) - edgeLuma;
   bool doneN = abs(endN) >= gradientScaled;
   bool doneP = abs(endP) >= gradientScaled;
   for (int i = 1; i < FXAA_SEARCH_STEPS; ++i) {
      if (doneN && doneP)
         break;
      if (!doneN) {
         posN -= along * FxaaStepLength(i);
         endN = FxaaLumaAt(posN) - edgeLuma;
         doneN = abs(endN) >= gradientScaled;
      }
      if (!doneP) {
         posP += along * FxaaStepLength(i);
         endP = FxaaLumaAt(posP) - edgeLuma;
         doneP = abs(endP) >= gradientScaled;
      }
   }
   highp float distN = alongX ? pos.x - posN.x : pos.y - posN.y;
   highp float distP = alongX ? posP.x - pos.x : posP.y - pos.y;
   bool nearerN = distN < distP;
   highp float dist = min(distN, distP);
   highp float span = distN + distP;
   bool centreBelow = lumaM - edgeLuma < 0.0;
   // Only an end whose luma lies on the other side of the edge's says where the edge turns.
   bool goodEnd = nearerN ? ((endN < 0.0) != centreBelow) : ((endP < 0.0) != centreBelow);
   highp float edgeOffset = goodEnd ? 0.5 - dist / span : 0.0;

   // Sub-pixel aliasing: a pixel unlike the average of its neighbourhood moves towards it.
   highp float lumaAverage = (2.0 * (lumaN + lumaS + lumaE + lumaW) + lumaNW + lumaNE + lumaSW + lumaSE) / 12.0;
   highp float subpix = clamp(abs(lumaAverage - lumaM) / range, 0.0, 1.0);
   subpix = (-2.0 * subpix + 3.0) * subpix * subpix;
   highp float subpixOffset = subpix * subpix * uFxaaQualitySubpix;

   highp float offset = max(edgeOffset, subpixOffset) * across;
   highp vec2 resampled = pos + (alongX ? vec2(0.0, offset) : vec2(offset, 0.0));
   gl_FragColor = vec4(FxaaRead(resampled).rgb, centre.a);
#endif
}
