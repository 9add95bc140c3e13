#version 100
attribute vec2 in_pos;
varying vec2 v_ndc;

void main() {
    v_ndc = in_pos;
    gl_Position = vec4(in_pos, 0.0, 1.0);
}
