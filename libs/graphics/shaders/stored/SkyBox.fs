// The sky: a four-colour gradient by the height of the view direction, or the sky textures
// (blended by the interpolant across a transition), scaled by the exposure.
in highp vec3 vViewDirection;
in highp vec3 vWorldDirection;

vec3 SkyGradientColour(float height)
{
   vec3 colour = uGradientColours[0].rgb;
   for (int i = 0; i < 3; ++i)
   {
      float low = uGradientHandles[i];
      float high = uGradientHandles[i + 1];
      float t = high > low ? clamp((height - low) / (high - low), 0.0, 1.0) : step(high, height);
      float easing = uGradientEasings[i];
      t = pow(t, easing > 0.0 ? easing : 1.0);
      colour = mix(colour, uGradientColours[i + 1].rgb, t);
   }
   return colour;
}

void main()
{
   vec3 direction = normalize(vWorldDirection);
   vec3 colour = SkyGradientColour(direction.y);
   if (uSkyBoxUseFirst || uSkyBoxUseSecond)
   {
      colour = textureCubeSRGB(uSkyBoxMap1, direction).rgb;
#ifdef SKYBOX_TRANSITION
      colour = mix(colour, textureCubeSRGB(uSkyBoxMap2, direction).rgb, uSkyBoxInterpolant);
#endif
   }
   colour *= uExposure;
#ifndef SHADER_NO_PIXEL_OUTPUT
   gl_FragColor = vec4(colour, 1.0);
#endif
}
