#pragma once
// The CRT presenter: every WM_PAINT frame drawn into a 32-bit DIB, uploaded
// to a Direct3D 11 texture and drawn through the CRT shader into the window's
// swap chain. Any failure leaves the frame to plain GDI and reports the
// reason once; UI thread only.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <d3d11.h>
#include <d3dcommon.h>

#include <cstdint>
#include <string>

namespace vl {

class CrtPresenter {
public:
    // The DC to paint this frame into: the DIB while presenting, else `dc`.
    HDC begin(HWND hwnd, HDC dc, int width, int height, bool enabled, uint32_t style);
    // Shows the frame: `pixels` (source_width x source_height, 0x00RRGGBB)
    // drawn into (x, y, w, h) with that raster, or without pixels the DIB with
    // the raster given. False when inactive or presenting failed.
    bool present(float raster_x, float raster_y, const uint32_t* pixels, int source_width, int source_height,
                 int x, int y, int w, int h);
    // Maps a client point for mouse messages; false off the screen area.
    bool pointer(HWND hwnd, POINT& point, bool inverse) const;
    // Releases everything; the error text stays.
    void clear();
    ~CrtPresenter() { clear(); }

    bool active = false;
    uint32_t style = 0;
    std::string error;  // the reason of this frame's failure, empty when none

private:
    ID3DBlob* compile(const char* entry, const char* target);
    void make_source(int width, int height);
    void release_frame();

    ID3D11Device* device = nullptr;
    ID3D11DeviceContext* context = nullptr;
    IDXGISwapChain* swap_chain = nullptr;
    ID3D11Texture2D* source = nullptr;
    ID3D11ShaderResourceView* source_view = nullptr;
    ID3D11RenderTargetView* target_view = nullptr;
    ID3D11VertexShader* vertex_shader = nullptr;
    ID3D11PixelShader* pixel_shader = nullptr;
    ID3D11SamplerState* sampler = nullptr;
    ID3D11Buffer* settings = nullptr;
    HDC memory_dc = nullptr;
    HBITMAP dib = nullptr;
    HGDIOBJ previous_bitmap = nullptr;
    uint32_t* bits = nullptr;
    int frame_width = 0, frame_height = 0;
    int source_width = 0, source_height = 0;
};

extern CrtPresenter crt_presenter;

}  // namespace vl
