#version 100
attribute vec2 in_pos;
varying vec2 v_ndc;

void main() {
    v_ndc = in_pos;
    // On the far plane: drawn after the opaque terrain, the depth test keeps it off covered pixels.
    gl_Position = vec4(in_pos, 1.0, 1.0);
}
