// Stand-in main text until the rendering code that uses it lands.
void main()
{
   gl_Position = vec4(0.0, 0.0, 0.0, 1.0);
}
