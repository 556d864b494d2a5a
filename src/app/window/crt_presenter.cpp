#include "app/window/crt_presenter.hpp"

#include <cmath>
#include <stdexcept>

namespace vl::crt {

// Spot filtering of the four nearest source pixels in linear light, then
// scanlines and a fine aperture mask where the image is drawn taller than its
// raster (full strength from 1.5 target lines per source line), then gamma;
// the margins take the source's top-left colour. Written without helper
// functions, ternaries, branches or explicit sample levels (the source has
// one level): some run-time compilers take no more.
const char* const shader = R"(Texture2D image : register(t0);
SamplerState linearClamp : register(s0);
cbuffer Settings : register(b0) {
    float2 size;
    float2 raster;
    float style;
    float3 padding;
    float4 area;
};
struct VsOut {
    float4 position : SV_Position;
    float2 uv : TEXCOORD0;
};
VsOut VS(uint id : SV_VertexID) {
    VsOut o;
    o.uv = float2((id << 1) & 2, id & 2);
    o.position = float4(o.uv.x * 2 - 1, 1 - o.uv.y * 2, 0, 1);
    return o;
}
#define SPOT(d, width) ((1 - min(abs(d) / (width), 1) * min(abs(d) / (width), 1)) * (1 - min(abs(d) / (width), 1) * min(abs(d) / (width), 1)))
#define LIGHT(q) pow(max(image.Sample(linearClamp, (q) / raster).rgb, 0), 2.4)
float4 PS(VsOut i) : SV_Target {
    float2 p = i.position.xy;
    float2 uv = (p - area.xy) / area.zw;
    float inside = (1 - saturate(abs(floor(uv.x)))) * (1 - saturate(abs(floor(uv.y))));
    float2 coords = uv * raster;
    float2 center = floor(coords) + 0.5;
    float2 delta = coords - center;
    float2 stp = 1 - 2 * saturate(abs(floor(delta)));
    float wx = lerp(0.85, 0.95, style);
    float wy = lerp(0.80, 0.90, style);
    float2 w0 = float2(SPOT(delta.x, wx), SPOT(delta.y, wy));
    float2 w1 = float2(SPOT(1 - abs(delta.x), wx), SPOT(1 - abs(delta.y), wy));
    float3 c = LIGHT(center) * w0.x * w0.y + LIGHT(center + float2(stp.x, 0)) * w1.x * w0.y +
               LIGHT(center + float2(0, stp.y)) * w0.x * w1.y + LIGHT(center + stp) * w1.x * w1.y;
    float luminance = dot(c, float3(0.2126, 0.7152, 0.0722));
    float odd = floor(p.y) - 2 * floor(floor(p.y) * 0.5);
    float dim = lerp(0.15, 0.20, saturate(luminance));
    float scan = min(odd + dim, 1) * lerp(4.8, 1.4, odd);
    float available = saturate((area.w / raster.y - 1) * 2);
    float strength = lerp(0.85, 0.40, style) * available;
    c = c * lerp(1, scan, strength);
    float sum = floor(p.x) + floor(p.y);
    float parity = sum - 2 * floor(sum * 0.5);
    float mask = lerp(0.10, 0.025, style) * available;
    c = c * lerp(float3(1, 1 - mask, 1), float3(1 - mask, 1, 1 - mask), parity);
    float3 shown = pow(saturate(c), 1 / lerp(2.62, 2.5, style));
    float3 margin = image.Sample(linearClamp, float2(0, 0)).rgb;
    return float4(lerp(margin, shown, inside), 1);
}
)";

std::string failure_text(int32_t hresult, const char* what) {
    return std::string(what) + " failed (" + std::to_string(static_cast<uint32_t>(hresult)) + ")";
}

void check(int32_t hresult, const char* what) {
    if (hresult < 0) throw std::runtime_error(failure_text(hresult, what));
}

bool map_pointer(int32_t width, int32_t height, int32_t& x, int32_t& y) {
    if (width <= 0 || height <= 0) return false;
    const double a = (x + 0.5) * 2 / width - 1, b = (y + 0.5) * 2 / height - 1;
    x = static_cast<int32_t>(std::lround(width * (a + 1) / 2 - 0.5));
    y = static_cast<int32_t>(std::lround(height * (b + 1) / 2 - 0.5));
    return std::abs(a) <= 1 && std::abs(b) <= 1;
}

}  // namespace vl::crt
