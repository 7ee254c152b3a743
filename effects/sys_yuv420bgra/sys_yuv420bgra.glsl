
// Display effect of movies decoded as YUV 4:2:0: their colour pictures.

uniform sampler2D qel_tex_plus_0_qel;

void main()
{
    gl_FragColor = frame_colour(qel_tex_plus_0_qel, gl_TexCoord[0].xy);
}
