#version 100
#ifdef GL_FRAGMENT_PRECISION_HIGH
precision highp float;
#else
precision mediump float;
#endif

uniform vec4 u_sun;       // sun direction (unit length), daylight
uniform vec4 u_sun_u;     // the two axes across the sun's face
uniform vec4 u_sun_v;
uniform vec4 u_cloud_colour;
uniform vec4 u_zenith;
uniform vec4 u_horizon;
uniform vec4 u_cloud;     // time, wrapped camera x, wrapped camera z, camera y
uniform vec4 u_extra;     // stars, sunset glow, clouds on, 0

varying vec4 v_far;

// GLSL ES 1.00 leaves smoothstep undefined for falling edges; this one ramps either way.
float sstep(float e0, float e1, float x) {
    float u = clamp((x - e0) / (e1 - e0), 0.0, 1.0);
    return u * u * (3.0 - 2.0 * u);
}

float hash(vec2 p) {
    p = fract(p * vec2(0.1031, 0.1030));
    p += dot(p, p.yx + 33.33);
    return fract((p.x + p.y) * p.x);
}

float vnoise(vec2 p) {
    vec2 i = floor(p);
    vec2 f = fract(p);
    f = f * f * (3.0 - 2.0 * f);
    float a = hash(i);
    float b = hash(i + vec2(1.0, 0.0));
    float c = hash(i + vec2(0.0, 1.0));
    float d = hash(i + vec2(1.0, 1.0));
    return mix(mix(a, b, f.x), mix(c, d, f.x), f.y);
}

void main() {
    vec3 dir = normalize(v_far.xyz / v_far.w);
    vec3 sun = u_sun.xyz;
    float h = dir.y;
    float time = u_cloud.x;
    float glow = u_extra.y;

    vec3 col = mix(u_horizon.rgb, u_zenith.rgb, sstep(-0.02, 0.5, h));
    col = mix(col, 0.75 * u_horizon.rgb, sstep(0.0, -0.3, h));

    // The sixth power by products: a software GL makes pow of a logarithm and an exponential.
    float toward = max(dot(dir, sun), 0.0);
    float toward2 = toward * toward;
    col += vec3(1.0, 0.45, 0.18) * (toward2 * toward2 * toward2) * glow * (1.0 - sstep(0.0, 0.6, h)) * 0.75;

#ifndef NO_STARS
    if (u_extra.x > 0.01 && h > -0.05) {
        vec3 cell = floor(dir * 220.0);
        float s = hash(cell.xy + cell.z * 17.0);
        float twinkle = 0.6 + 0.4 * sin(3.0 * time + 50.0 * s);
        if (s > 0.9965) col += vec3(0.9, 0.92, 1.0) * u_extra.x * twinkle * sstep(-0.05, 0.2, h);
    }
#endif

    // The sun on the side it faces, the moon on the other: one projection serves both.
    float ds = dot(dir, sun);
    vec2 qs = vec2(dot(dir, u_sun_u.xyz), dot(dir, u_sun_v.xyz)) / abs(ds);
    float m = max(abs(qs.x), abs(qs.y));
    if (ds > 0.0) {
        if (m < 0.07) {
            col = vec3(1.0, 0.97, 0.82);
        } else if (m < 0.12) {
            col += vec3(1.0, 0.85, 0.5) * (0.12 - m) * 6.0 * (0.4 + glow);
        }
    } else {
        if (m < 0.05) {
            float crater = hash(floor(qs * 60.0));
            col = mix(col, vec3(0.86, 0.88, 0.94) * (0.85 + 0.15 * crater), 0.95);
        } else if (m < 0.09) {
            col += vec3(0.5, 0.55, 0.7) * (0.09 - m) * 3.0;
        }
    }

    if (u_extra.z > 0.5 && dir.y > 0.005) {
        float t = (150.0 - u_cloud.w) / dir.y;
        if (t > 0.0 && t < 1600.0) {
            vec2 pc = u_cloud.yz + dir.xz * t + vec2(1.2, 0.4) * time;
            vec2 cell = floor(pc / 12.0);
            float n = 0.7 * vnoise(0.12 * cell) + 0.3 * vnoise(0.31 * cell + 7.0);
            if (n > 0.6) {
                float fade = 1.0 - sstep(500.0, 1500.0, t);
                col = mix(col, u_cloud_colour.rgb, 0.82 * fade);
            }
        }
    }
    gl_FragColor = vec4(col, 1.0);
}
