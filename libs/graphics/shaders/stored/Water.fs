// The water program's fragment main. With the refraction copy the surface shows the scene behind
// it (the view's own pixels before water was drawn), each channel dimmed over the water's thickness
// by its extinction depth and fading towards the lit water colour with the visibility; without it
// the lit water colour is blended over the scene. The mirrored scene of the reflection map is mixed
// in by the Fresnel term of the view angle (the map's mirrored camera sees the view left to right
// reversed), and the sun adds its highlight where no shadow falls. Lengths are 512 units a metre
// (a tile). A clip plane (the mirrored views of water) drops the surface below it.
void main()
{
   const highp float kUnitsPerMetre = 512.0;
   highp vec3 position = vPosition_WaterDepth.xyz;
#ifdef CLIP_PLANE
   if (dot(uClipPlane, vec4(position, 1.0)) < 0.0)
      discard;
#endif
   highp vec3 toEye = uCameraPosition - position;
   highp vec3 view = toEye / max(length(toEye), 1e-4);
   mediump vec3 normal = vec3(0.0, 1.0, 0.0);
   mediump float facing = clamp(dot(normal, view), 0.0, 1.0);
   // Schlick's approximation for water: 2% reflected head-on.
   mediump float fresnel = 0.02 + 0.98 * pow(1.0 - facing, 5.0);
   highp float surfaceDistance = uZBufferParams.x / (uZBufferParams.z + gl_FragCoord.z * uZBufferParams.y);

   mediump vec3 waterColour = vColour.rgb;
#ifdef WATER_EXTINCTION_FOAM
   waterColour *= uWaterExtinctionOpaqueWaterColour.rgb;
#endif
   mediump vec3 lit = uAmbientColour;
#ifdef SUNLIGHT_DIRECT_LIGHTING
   highp vec3 toSun = normalize(uInvSunDirection);
   mediump float sunShadow = 1.0;
#ifdef SUNLIGHT_SHADOWS
   sunShadow = SunlightShadowFactor(position, surfaceDistance);
#endif
   lit += uSunColour * max(dot(normal, toSun), 0.0) * sunShadow;
#endif
   waterColour *= lit;

   highp vec2 screen = gl_FragCoord.xy * uFullScreenLookupScale.xy;
   highp vec2 viewUV = (screen - uViewportOffsetScale.xy) / max(uViewportOffsetScale.zw, vec2(1e-6));
   mediump vec3 colour = waterColour;
   mediump float alpha = mix(0.7, 1.0, fresnel);
#ifdef REFRACTION
   highp float sceneDepth = texture(uRefractionDepth, viewUV).r;
   highp float sceneDistance = uZBufferParams.x / (uZBufferParams.z + sceneDepth * uZBufferParams.y);
   highp float thickness = max(sceneDistance - surfaceDistance, 0.0) / kUnitsPerMetre;
   mediump vec3 behind = texture(uRefractionMap, vec3(viewUV, 0.0)).rgb;
#ifdef WATER_EXTINCTION_FOAM
   mediump vec3 transmitted = exp(-4.0 * thickness / max(uWaterExtinctionRGBDepthMetres.rgb, vec3(1e-3)));
   mediump float seen = exp(-thickness / max(uWaterExtinctionVisibilityMetres, 1e-3));
#else
   mediump vec3 transmitted = vec3(1.0);
   mediump float seen = exp(-thickness);
#endif
   colour = mix(waterColour, behind * transmitted, seen);
   alpha = 1.0;
#endif
#ifdef REFLECTION
   mediump vec3 reflected = texture(uReflectionMap, vec2(1.0 - viewUV.x, viewUV.y)).rgb;
   colour = mix(colour, reflected, clamp(fresnel * uWaterReflectionStrength * uWaterReflectionMapContribution, 0.0, 1.0));
#endif
#ifdef SUNLIGHT_DIRECT_LIGHTING
   highp vec3 halfway = normalize(view + toSun);
   colour += uSunColour * pow(max(dot(normal, halfway), 0.0), 256.0) * sunShadow;
#endif
#ifndef SHADER_NO_PIXEL_OUTPUT
   gl_FragColor = vec4(colour, alpha);
#endif
}
