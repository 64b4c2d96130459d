#version 120
// The picture in colour (0), grey (1) or its blue component only (2).
uniform sampler2D v66;
uniform int v70;
uniform float v67;
uniform float v68;
uniform float v69;
varying vec2 st;
void main()
{
    vec3 rgb = clamp((texture2D(v66, st).rgb * 1023.0 - 256.0) / 255.0, 0.0, 1.0);
    vec3 weights = v68 > 576.0 ? vec3(0.2126, 0.7152, 0.0722) : vec3(0.299, 0.587, 0.114);
    if (v70 == 1)
        rgb = vec3(dot(rgb, weights));
    else if (v70 == 2)
        rgb = vec3(rgb.b);
    gl_FragColor = vec4(rgb * v67, v69);
}
