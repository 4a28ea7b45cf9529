// The particle fragment main: the particle's vertex colour times its material's first texture in
// the material atlas. The material's settings block is 3 x 4 texels at its slot: texel 0 holds the
// cell of the texture's corner (x, y), texel 2 its size in cells, texel 7's alpha the ninth bits of
// the corner. The corner of the quad maps to the texture's corner.
in mediump vec4 vParticleColour;
in highp vec2 vParticleCorner;
flat in mediump vec2 vParticleSettingsSlot;

void main()
{
   ivec2 block = ivec2(vParticleSettingsSlot + 0.5) * ivec2(3, 4);
   highp vec4 corner = floor(texelFetch(uTextureAtlasSettings, block, 0) * 255.0 + 0.5);
   highp float cells = floor(texelFetch(uTextureAtlasSettings, block + ivec2(2, 0), 0).r * 255.0 + 0.5);
   highp float ninth = floor(texelFetch(uTextureAtlasSettings, block + ivec2(1, 2), 0).a * 255.0 + 0.5);
   corner.x += mod(ninth, 2.0) * 256.0;
   corner.y += mod(floor(ninth / 2.0), 2.0) * 256.0;
   highp vec2 uv = vParticleCorner * 0.5 + 0.5;
   highp vec2 texel = (corner.xy + uv * cells) * uAtlasMeta.y;
   mediump vec4 sampled = textureLod(uTextureAtlas, texel * uAtlasMeta.z, 0.0);
#ifndef SHADER_NO_PIXEL_OUTPUT
   gl_FragColor = vParticleColour * sampled;
#endif
}
