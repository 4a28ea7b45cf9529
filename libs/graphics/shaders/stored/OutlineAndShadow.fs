// One pass of the outline-and-shadow growth over a picture with a transparent background. A texel
// is visible when its alpha exceeds 0.02. Final pass (flag bit 1): visible texels become opaque,
// the rest transparent black. Other passes keep visible texels and give an invisible one the pass
// colour when one of its four neighbours is visible, and on a shadow pass (bit 0) only when the
// texel one step left and one step up in v, at (-1, +1), is visible as well.
UNIFORM_BUFFER_BEGIN(OutlineAndShadow)
   uniform highp vec4 uOutlineAndShadowRcpFrame;
   uniform highp vec4 uOutlineAndShadowColour;
   uniform int uOutlineAndShadowFlags;
   uniform int uSpare1;
   uniform int uSpare2;
   uniform int uSpare3;
UNIFORM_BUFFER_END

#define OUTLINE_SHADOW_FLAGS_SWITCH_BITMASK 1
#define OUTLINE_SHADOW_FLAGS_CLAMP_SWITCH_BITMASK 2

uniform highp sampler2D sSourceTex;
in highp vec2 vTexCoord;

bool OutlineVisible(highp vec4 colour)
{
   return colour.a > 0.02;
}

void main()
{
#ifndef SHADER_NO_PIXEL_OUTPUT
   highp vec4 colour = texture(sSourceTex, vTexCoord);
   if ((uOutlineAndShadowFlags & OUTLINE_SHADOW_FLAGS_CLAMP_SWITCH_BITMASK) != 0) {
      gl_FragColor = OutlineVisible(colour) ? vec4(colour.rgb, 1.0) : vec4(0.0);
      return;
   }
   if (OutlineVisible(colour)) {
      gl_FragColor = colour;
      return;
   }
   highp vec2 step = uOutlineAndShadowRcpFrame.xy;
   highp vec4 sum = texture(sSourceTex, vTexCoord + vec2(-step.x, 0.0)) +
                    texture(sSourceTex, vTexCoord + vec2(step.x, 0.0)) +
                    texture(sSourceTex, vTexCoord + vec2(0.0, step.y)) +
                    texture(sSourceTex, vTexCoord + vec2(0.0, -step.y));
   highp vec4 diagonal = texture(sSourceTex, vTexCoord + vec2(-step.x, step.y));
   bool shadow = (uOutlineAndShadowFlags & OUTLINE_SHADOW_FLAGS_SWITCH_BITMASK) != 0;
   if (!OutlineVisible(sum) || (shadow && !OutlineVisible(diagonal)))
      gl_FragColor = vec4(0.0);
   else
      gl_FragColor = uOutlineAndShadowColour;
#endif
}
