#version 100
// Terrain variants leave out what cannot touch their quads: NO_SWAY (leaves and plants) and
// NO_SHIMMER (water).
#ifdef PACKED
// Terrain, 16 bytes a vertex: x, height within the section and z in 1/2048 block, then u; v and the
// two light bytes; the shade's place in the palette with the flag, then the tint's red, green and blue.
attribute vec4 in_pos;
attribute vec2 in_uv;
attribute vec4 in_light;
uniform vec4 u_section;    // x: the section's base height
vec3 local_pos() { return in_pos.xyz * (1.0 / 2048.0) + vec3(0.0, u_section.x, 0.0); }
vec2 tex_uv() { return vec2(in_pos.w, in_uv.x) * (1.0 / 65536.0); }
// The renderer puts shade_byte(n), the face shade byte at place n, in place of the next line.
SHADE_PALETTE
// Sky, block, shade and flag as the bytes the mesher wrote.
vec4 light_bytes() {
    float block = floor(in_uv.y / 256.0);
    float place = floor(in_light.x / 8.0);
    return vec4(in_uv.y - 256.0 * block, block, shade_byte(place), in_light.x - 8.0 * place);
}
// Only water surfaces are see-through.
vec4 tint_bytes(float flag) { return vec4(in_light.yzw, flag > 2.5 && flag < 3.5 ? WATER_ALPHA : 255.0); }
#else
attribute vec3 in_pos;
attribute vec2 in_uv;
attribute vec4 in_light;   // sky x17, block x17, face shade, flag: 0..255
attribute vec4 in_tint;    // 0..255
vec3 local_pos() { return in_pos; }
vec2 tex_uv() { return in_uv; }
vec4 light_bytes() { return in_light; }
vec4 tint_bytes(float flag) { return in_tint; }
#endif

uniform mat4 u_vp;
uniform vec4 u_offset;     // xyz: shift to camera-relative; w: x anchor of the animation
uniform vec4 u_params;     // time, daylight, fog start, fog end
uniform vec4 u_skycol;     // sky-light colour, light scale
uniform vec4 u_misc;       // min light, spherical fog, alpha cut, z anchor of the animation

// xy: texture coordinates; zw: the atlas tile of the quad. Every corner of a quad lies in the same
// tile, so the tile does not vary across it, not even where multisampling shades a pixel centre
// outside the quad.
varying vec4 v_uv_tile;
#ifdef NO_SHIMMER
// Opaque quads: alpha is never used, so its place carries the fog, and the software rasteriser sets
// up one input fewer per triangle.
varying vec4 v_color_fog;
#else
varying vec4 v_color;
// x, y: the vertex's world x and z for the shimmer; z: the fog; w: the shader flag.
varying vec4 v_fog_flag;
#endif

bool is_flag(float flag, float f) { return flag > f - 0.5 && flag < f + 0.5; }

// A level of 0.5 gives 0.25, a full level 1: dim light falls off faster than bright.
vec3 curve(vec3 l) { return l / (3.0 - 2.0 * l); }

void main() {
    vec3 pos = local_pos();
    vec3 p = pos + u_offset.xyz;
    vec4 lit = light_bytes();
    float flag = lit.w;
    float t = u_params.x;
    vec3 w = pos + vec3(u_offset.w, 0.0, u_misc.w);

#ifndef NO_SWAY
    // Leaves (flag 1) and plants (flag 2) sway, each their own way. One sine and one cosine serve
    // both: a software GL runs both sides of a branch, and these calls are most of its vertex work.
    bool leaf = is_flag(flag, 1.0);
    bool plant = is_flag(flag, 2.0);
    if (leaf || plant) {
        float sx = leaf ? 1.6 * t + 0.9 * (w.x + w.z) + 0.6 * w.y : 2.0 * t + 0.7 * w.x + 0.5 * w.z;
        float sz = leaf ? 1.3 * t + 0.7 * (w.x - w.z) + 0.5 * w.y : 1.7 * t + 0.4 * w.x + 0.8 * w.z;
        p.x += (leaf ? 0.03 : 0.07) * sin(sx);
        p.z += (leaf ? 0.03 : 0.06) * cos(sz);
    }
#endif
#ifndef NO_SHIMMER
    if (is_flag(flag, 3.0) && fract(pos.y) > 0.5) {
        p.y += 0.035 * sin(1.5 * t + 0.8 * w.x + 0.6 * w.z) - 0.035;
    }
#endif
    gl_Position = u_vp * vec4(p, 1.0);

    float sky = lit.x / 255.0;
    float blk = lit.y / 255.0;
    float shade = lit.z / 255.0;
    vec4 tint = tint_bytes(flag);
    vec3 sky_light = u_skycol.rgb * curve(vec3(sky)) * u_params.y;
    vec3 block_light = vec3(1.0, 0.86, 0.66) * curve(vec3(blk)) * 1.05;
    vec3 light = max(max(sky_light, block_light), vec3(u_misc.x));
    if (is_flag(flag, 4.0) || is_flag(flag, 5.0)) light = vec3(1.0);
    vec3 color = light * shade * (tint.rgb / 255.0) * u_skycol.a;

    float d = mix(length(p.xz), length(p), u_misc.y);
    float fog = clamp((d - u_params.z) / max(u_params.w - u_params.z, 0.001), 0.0, 1.0);
    vec2 uv = tex_uv();
    v_uv_tile = vec4(uv, floor(uv * 16.0));
#ifdef NO_SHIMMER
    v_color_fog = vec4(color, fog * fog);
#else
    v_color = vec4(color, tint.a / 255.0);
    v_fog_flag = vec4(w.xz, fog * fog, flag);
#endif
}
