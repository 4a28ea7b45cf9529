// The model program's fragment main: the vertex colour (times the material's first texture in the
// material atlas, where the program has the atlas) under a fixed key light (held back where the
// sun's shadow falls) over an ambient floor (scaled by the square's irradiance in the normal's
// direction where the program reads it, so that the neutral block keeps the plain floor, and
// darkened by the view's ambient occlusion where it is on) with the square's point lights added,
// the batch tint mixed in by its alpha, and the alpha test against the batch threshold. A fading
// model's alpha rises from 0 to 1 while uFade goes from -1 to 0.
void main()
{
   mediump vec4 albedo = vVertexAlbedo;
#ifdef TEXTURE_ATLAS
   albedo *= ModelAtlasTexel(vTextureUV, vMaterialSettingsSlotXY_BatchFlags.xy);
#endif
   if (albedo.a <= uAlphaTestThreshold)
      discard;
   highp vec3 normal = vNormal;
   highp float normalLength = length(normal);
   mediump float key = normalLength > 0.0 ? max(dot(normal / normalLength, vec3(0.32, 0.85, -0.42)), 0.0) : 1.0;
#ifdef SUNLIGHT_SHADOWS
   // The view depth is the clip w, which the fragment holds inverted.
   key *= SunlightShadowFactor(vWorldPosition, 1.0 / gl_FragCoord.w);
#endif
   mediump vec3 ambient = vec3(0.6);
#ifdef IRRADIANCE_LIGHTING
   highp vec3 shNormal = normalLength > 0.0 ? normal / normalLength : vec3(0.0, 1.0, 0.0);
   ambient *= max(EvaluateSHLighting2ndOrder(shNormal, uIrradianceSHCoefs), vec3(0.0));
#endif
#ifdef SSAO
   ambient *= texelFetch(uSSAOMap, ivec2(gl_FragCoord.xy), 0).r;
#endif
   mediump vec3 colour = albedo.rgb * (ambient + 0.4 * key);
#ifdef POINT_LIGHTING
   highp vec3 pointNormal = normalLength > 0.0 ? normal / normalLength : vec3(0.0, 1.0, 0.0);
   // A model whose vertices carry their map tiles (placed scenery) lights each from its own tile
   // and level; any other from the tile under the fragment at level 0.
   if (uModelConsts_spare1 > 0.5)
      colour += albedo.rgb * PointLightIndicesLightingAtTile(vWorldPosition, pointNormal, ivec2(floor(vTilePosition.xy + 0.5)), int(vTilePosition.z + 0.5));
   else
      colour += albedo.rgb * PointLightIndicesLighting(vWorldPosition, pointNormal, 0);
#endif
#ifdef TINT
   if (uTint.a > 0.0)
      colour = mix(colour, uTint.rgb, clamp(uTint.a, 0.0, 1.0));
#endif
#ifndef SHADER_NO_PIXEL_OUTPUT
   gl_FragColor = vec4(colour, albedo.a * clamp(1.0 + uFade, 0.0, 1.0));
#endif
}
