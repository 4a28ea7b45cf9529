// The model program's fragment main: the vertex colour (times the material's first texture in the
// material atlas, where the program has the atlas) under a fixed key light (held back where the
// sun's shadow falls) over an ambient floor (darkened by the view's ambient occlusion where it is
// on) with the square's point lights added, the batch tint mixed in by its alpha, and the alpha test
// against the batch threshold. A fading model's alpha rises from 0 to 1 while uFade goes from -1 to 0.
#ifdef TEXTURE_ATLAS
// The material's settings block is 3 x 4 texels at its slot: texel 0 holds the cell of the
// texture's corner (x, y), texel 2 its size in cells, texel 7's alpha the ninth bits of the corner.
// The texture repeats over the texture coordinates.
mediump vec4 ModelAtlasTexel(highp vec2 uv, mediump vec2 slot)
{
   ivec2 block = ivec2(slot + 0.5) * ivec2(3, 4);
   highp vec4 corner = floor(texelFetch(uTextureAtlasSettings, block, 0) * 255.0 + 0.5);
   highp float cells = floor(texelFetch(uTextureAtlasSettings, block + ivec2(2, 0), 0).r * 255.0 + 0.5);
   highp float ninth = floor(texelFetch(uTextureAtlasSettings, block + ivec2(1, 2), 0).a * 255.0 + 0.5);
   corner.x += mod(ninth, 2.0) * 256.0;
   corner.y += mod(floor(ninth / 2.0), 2.0) * 256.0;
   highp vec2 texel = (corner.xy + fract(uv) * cells) * uAtlasMeta.y;
   return textureLod(uTextureAtlas, texel * uAtlasMeta.z, 0.0);
}
#endif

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
   mediump float ambient = 0.6;
#ifdef SSAO
   ambient *= texelFetch(uSSAOMap, ivec2(gl_FragCoord.xy), 0).r;
#endif
   mediump vec3 colour = albedo.rgb * (ambient + 0.4 * key);
#ifdef POINT_LIGHTING
   highp vec3 pointNormal = normalLength > 0.0 ? normal / normalLength : vec3(0.0, 1.0, 0.0);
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
