#version 100
// A section's bounding box, camera-relative: drawn only to ask whether any of it would pass the
// depth test.
attribute vec3 in_pos;
uniform mat4 u_vp;

void main() {
    gl_Position = u_vp * vec4(in_pos, 1.0);
}
