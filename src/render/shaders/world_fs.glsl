#version 100
// Terrain variants leave out what cannot touch their quads: NO_CUT, NO_SHIMMER (water and glow).
#ifdef GL_FRAGMENT_PRECISION_HIGH
precision highp float;
#else
precision mediump float;
#endif

uniform sampler2D tex;
uniform vec4 u_params;
uniform vec4 u_fog;
uniform vec4 u_misc;
uniform vec4 u_atlas;      // x: the texture is the atlas

varying vec4 v_uv_tile;
#ifdef NO_SHIMMER
varying vec4 v_color_fog;
#else
varying vec4 v_color;
varying vec4 v_fog_flag;   // world x and z, fog, shader flag
#endif

bool is_flag(float flag, float f) { return flag > f - 0.5 && flag < f + 0.5; }

void main() {
#ifdef NO_SHIMMER
    vec4 color = vec4(v_color_fog.rgb, 1.0);
    float fog = v_color_fog.a;
#else
    vec4 color = v_color;
    float fog = v_fog_flag.z;
#endif
    vec2 uv = v_uv_tile.xy;
    if (u_atlas.x > 0.5) {
        // Keep samples inside the quad's own tile: a distant face's edge pixels, shaded past the
        // face, would otherwise pick up the neighbouring tile (lava beside water, a clear pixel
        // between leaves).
        vec2 tile = floor(v_uv_tile.zw + 0.5);
        uv = clamp(uv, (tile * 16.0 + 0.5) / 256.0, (tile * 16.0 + 15.5) / 256.0);
    }
    vec4 c = texture2D(tex, uv);
    float a = c.a * color.a;
    vec3 col = c.rgb * color.rgb;
#ifndef NO_CUT
    // Only the texture's own alpha decides the cut-out.
    if (c.a < u_misc.z) discard;
#endif
#ifndef NO_SHIMMER
    float t = u_params.x;
    float flag = v_fog_flag.w;
    vec2 local = v_fog_flag.xy;
    if (is_flag(flag, 3.0)) {
        float r = sin(1.7 * local.x + 1.3 * t) * sin(1.9 * local.y - 1.1 * t);
        col *= 0.92 + 0.1 * r;
        col += vec3(0.05, 0.08, 0.1) * max(r, 0.0);
        a = color.a;
    } else if (is_flag(flag, 4.0)) {
        float r = sin(1.3 * local.x + 0.9 * t) * sin(1.1 * local.y + 0.7 * t) * 0.5 + 0.5;
        col *= 0.85 + 0.3 * r;
    }
#endif
    col = mix(col, u_fog.rgb, fog);
    gl_FragColor = vec4(col, a);
}
