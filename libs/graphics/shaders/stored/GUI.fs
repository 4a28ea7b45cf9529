// The interface program's fragment stage: the vertex colour alone for untextured vertices (first
// coordinate below -60000), else the atlas texel, wrapped or clamped inside its region, optionally
// masked, times the vertex colour.
#include "GUIConsts.inc"

in vec4 vColour;
in vec2 vTextureUV;
flat in vec4 vAtlasRegion;

#ifdef DIFFUSE_MAP
uniform sampler2D uDiffuseMap;
#ifdef GUI_MASK
uniform sampler2D uMaskMap;
#endif

// A positive extent (at least 6.1e-5) wraps the coordinate inside the region; otherwise it is
// clamped to [minimum, minimum + |extent|].
float ResolveAtlasCoordinate(float c, float minimum, float extent)
{
   if (extent >= 6.1e-5)
      return minimum + mod(c - minimum, extent);
   return clamp(c, minimum, minimum + abs(extent));
}

// Mip selection follows the unwrapped coordinates, so the wrap seams pick no small level.
vec4 SampleGui(sampler2D map, vec2 uv, vec2 dx, vec2 dy, bool mips)
{
   if (mips)
      return textureGrad(map, uv, dx, dy);
   return textureLod(map, uv, 0.0);
}

#ifdef SRGB_ATLAS
vec3 LinearToSrgb(vec3 c)
{
   return mix(c * 12.92, 1.055 * pow(c, vec3(1.0 / 2.4)) - 0.055, step(vec3(0.0031308), c));
}
#endif
#endif

void main()
{
#ifndef SHADER_NO_PIXEL_OUTPUT
   vec4 colour = vColour;
#ifdef DIFFUSE_MAP
   vec2 uv = vec2(ResolveAtlasCoordinate(vTextureUV.x, vAtlasRegion.x, vAtlasRegion.z),
                  ResolveAtlasCoordinate(vTextureUV.y, vAtlasRegion.y, vAtlasRegion.w));
   vec2 dx = dFdx(vTextureUV);
   vec2 dy = dFdy(vTextureUV);
   vec4 texel = SampleGui(uDiffuseMap, uv, dx, dy, uDiffuseMapEnableMips);
#ifdef SRGB_ATLAS
   texel.rgb = LinearToSrgb(texel.rgb);
#endif
#ifdef GUI_MASK
   vec2 regionSize = max(abs(vAtlasRegion.zw), vec2(1e-8));
   vec4 mask = SampleGui(uMaskMap, (uv - vAtlasRegion.xy) / regionSize, dx / regionSize, dy / regionSize,
                         uMaskMapEnableMips);
#ifdef GUI_MASK_TRANSITION
   // The vertex alpha becomes the threshold that sweeps through the mask's blue channel.
   const float D = 0.05;
   float lo = mix(-D, 1.0, colour.a);
   float hi = mix(0.0, 1.0 + D, colour.a);
   float i = clamp((mask.b - lo) / (hi - lo), 0.0, 1.0);
   mask.a *= 1.0 - i;
   colour.a = 1.0;
#endif
   texel.a *= mask.a;
#ifdef PREMULTIPLY_ALPHA
   texel.rgb *= mask.a;
#endif
#endif
#ifdef PREMULTIPLY_ALPHA
   texel.rgb *= colour.a;
#endif
   colour = mix(vec4(1.0), texel, step(-60000.0, vTextureUV.x)) * colour;
#endif
   gl_FragColor = colour;
#endif
}
