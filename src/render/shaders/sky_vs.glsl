#version 100
attribute vec2 in_pos;
uniform mat4 u_inv_vp;
// The far-plane point under the pixel, before the divide. The sky is drawn flat (w = 1), so this
// varies linearly across the screen and each pixel gets it without a matrix product of its own.
varying vec4 v_far;

void main() {
    v_far = u_inv_vp * vec4(in_pos, 1.0, 1.0);
    // On the far plane: drawn after the opaque terrain, the depth test keeps it off covered pixels.
    gl_Position = vec4(in_pos, 1.0, 1.0);
}
