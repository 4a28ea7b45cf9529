// Stand-in main text until the rendering code that uses it lands.
#ifndef RGBLOG_LUMINANCE_COMPUTE_INC
layout(local_size_x = 8, local_size_y = 8, local_size_z = 1) in;
#endif
void main()
{
}
