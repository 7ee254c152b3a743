
// Slow motion of movies played from the file: the colour pictures of the frame before and the
// frame after the clip's position, mixed by how far the position has moved past the first.

uniform sampler2D qel_tex_plus_0_qel;
uniform sampler2D qel_tex_plus_1_qel;
uniform float qel_framenumber_qel;

void main()
{
    vec4 before = frame_colour(qel_tex_plus_0_qel, gl_TexCoord[0].xy);
    vec4 after = frame_colour(qel_tex_plus_1_qel, gl_TexCoord[1].xy);
    gl_FragColor = mix(before, after, fract(qel_framenumber_qel));
}
