// The terrain program's fragment main: the vertex colour, under a fixed key light over an ambient
// floor when the view has sunlight (the key light held back where the sun's shadow falls), the
// ambient light (the whole light without sunlight) scaled by the square's irradiance where the
// program reads it (the neutral block keeps the plain shade), with the square's point lights added,
// its alpha rising from 0 to 1 while uFade goes from -1 to 0 (a square fading in). A clip plane
// (the mirrored views of water) drops what lies below it. With the texture atlas the colour takes
// the triangle's corner materials, blended by the corner weights and repeating over the ground.
void main()
{
#ifdef CLIP_PLANE
   if (dot(uClipPlane, vec4(vWorldPos_ViewSpaceDepth.xyz, 1.0)) < 0.0)
      discard;
#endif
   mediump vec3 colour = vVertexAlbedo.rgb;
   mediump vec3 irradiance = vec3(1.0);
#ifdef IRRADIANCE_LIGHTING
#ifdef NORMAL_MAP
   highp vec3 shNormal = length(vWorldNormal) > 0.0 ? normalize(vWorldNormal) : vec3(0.0, 1.0, 0.0);
   irradiance = max(EvaluateSHLighting2ndOrder(shNormal, uIrradianceSHCoefs), vec3(0.0));
#else
   irradiance = vAmbientColour;
#endif
#endif
#ifdef TEXTURE_ATLAS
   mediump vec3 cornerWeights = vTextureWeight.xyz / max(dot(vTextureWeight.xyz, vec3(1.0)), 0.0001);
   highp vec2 ground = vWorldPos_ViewSpaceDepth.xz;
   highp vec3 slots = vMaterialSettingsSlots1D.xyz;
   highp vec3 rows = floor(slots / 256.0);
   highp vec3 columns = slots - rows * 256.0;
   colour *= cornerWeights.x * ModelAtlasTexel(ground / vTextureScale.x, vec2(columns.x, rows.x)).rgb +
             cornerWeights.y * ModelAtlasTexel(ground / vTextureScale.y, vec2(columns.y, rows.y)).rgb +
             cornerWeights.z * ModelAtlasTexel(ground / vTextureScale.z, vec2(columns.z, rows.z)).rgb;
#endif
#ifdef SUNLIGHT_DIRECT_LIGHTING
   highp float normalLength = length(vWorldNormal);
   mediump float key = normalLength > 0.0 ? max(dot(vWorldNormal / normalLength, vec3(0.32, 0.85, -0.42)), 0.0) : 1.0;
#ifdef SUNLIGHT_SHADOWS
   key *= SunlightShadowFactor(vWorldPos_ViewSpaceDepth.xyz, vWorldPos_ViewSpaceDepth.w);
#endif
   colour *= 0.6 * irradiance + 0.4 * key;
#else
   colour *= irradiance;
#endif
#ifdef POINT_LIGHTING
#if defined(SUNLIGHT_DIRECT_LIGHTING) || defined(NORMAL_MAP) || defined(DEBUG_MODE)
   highp vec3 pointNormal = length(vWorldNormal) > 0.0 ? normalize(vWorldNormal) : vec3(0.0, 1.0, 0.0);
#else
   highp vec3 pointNormal = vec3(0.0, 1.0, 0.0);
#endif
   colour += vVertexAlbedo.rgb * PointLightIndicesLighting(vWorldPos_ViewSpaceDepth.xyz, pointNormal, 0);
#endif
#ifndef SHADER_NO_PIXEL_OUTPUT
   gl_FragColor = vec4(colour, clamp(1.0 + uFade, 0.0, 1.0));
#endif
}
