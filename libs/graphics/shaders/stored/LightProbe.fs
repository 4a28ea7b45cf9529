// A light probe's display: its spherical-harmonic irradiance in the normal's direction, or its
// captured cube map seen along the normal.
in highp vec3 vProbeNormal;

void main()
{
   vec3 direction = normalize(vProbeNormal);
#ifdef LIGHTPROBE_IRRADIANCE
   vec3 colour = EvaluateSHLighting2ndOrder(direction, uIrradianceSHCoefs);
#else
   vec3 colour = texture(uGlobalEnvironmentMap, direction).rgb;
#endif
#ifndef SHADER_NO_PIXEL_OUTPUT
   gl_FragColor = vec4(colour, 1.0);
#endif
}
