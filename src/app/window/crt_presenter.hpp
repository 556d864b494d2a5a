#pragma once
// The CRT filter's portable half: the shader program, the constant buffer's
// layout, the failure text of a Direct3D step and the pointer mapping. The
// presenter itself (Direct3D 11, GDI frame buffer) is crt_presenter_win.hpp.
#include <cstdint>
#include <string>

namespace vl::crt {

// HLSL source of the vertex ("VS", vs_4_0) and pixel ("PS", ps_4_0) shaders,
// compiled at run time under the source name "VL CRT".
extern const char* const shader;

// The `Settings` constant buffer at b0, 48 bytes.
struct Settings {
    float size[2];     // target width and height in pixels
    float raster[2];   // the source pixel grid
    float style;       // 0 or 1
    float padding[3];  // zero
    float area[4];     // x, y, width, height of the image on the target
};
static_assert(sizeof(Settings) == 48);

// The text a failed step throws: "<what> failed (<hresult as unsigned>)".
std::string failure_text(int32_t hresult, const char* what);
// Throws std::runtime_error with failure_text when `hresult` is negative.
void check(int32_t hresult, const char* what);

// Maps a client point through the filter (which draws no curvature, so the
// point stays as it is) and tells whether it lies on the screen area, from
// -0.5 to size - 0.5 on both axes. False for an empty client.
bool map_pointer(int32_t width, int32_t height, int32_t& x, int32_t& y);

}  // namespace vl::crt
