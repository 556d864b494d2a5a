/*
 * Turns each painted frame into a picture drawn by the GPU. A frame starts with begin, which
 * builds what is lacking and hands out a DC to paint into, and ends with present, which uploads
 * the pixels and draws them. The objects live in three groups with different lifetimes: the device
 * group until clear, the frame group until the window size changes, and the source texture until
 * the size of the uploaded pixels changes. Exceptions stop at begin and present, which turn them
 * into the error text and an inactive presenter.
 */
#include "app/window/crt_presenter_win.hpp"

#include <d3dcompiler.h>
#include <dxgi.h>

#include <cfloat>
#include <cstring>
#include <stdexcept>

#include "app/window/crt_presenter.hpp"

namespace vl {

// The destructor calls clear, so whatever is still held at program exit is released then.
CrtPresenter crt_presenter;

namespace {

// Takes the pointer by reference to null it, so a second release of the same member does nothing.
// clear relies on this after a half-finished begin.
template <class T>
void release(T*& p) {
    if (p) p->Release();
    p = nullptr;
}

using crt::check;

// The compiler library, loaded once from the system folder only: a copy
// planted beside the program or in the working folder is never used.
HMODULE compiler_library() {
    // A failed load is remembered too: the null handle stays for the life of the process, and each
    // later compile throws at once.
    static const HMODULE library = LoadLibraryExW(L"d3dcompiler_47.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    return library;
}

}  // namespace

// Returns a bytecode blob that the caller must release, or throws with the compiler's own message.
ID3DBlob* CrtPresenter::compile(const char* entry, const char* target) {
    const HMODULE library = compiler_library();
    if (!library) throw std::runtime_error("CRT requires the Windows D3DCompiler 47 component");
    // Looked up at run time, so a missing compiler only disables this effect instead of stopping
    // the program from starting.
    const auto d3d_compile = reinterpret_cast<pD3DCompile>(GetProcAddress(library, "D3DCompile"));
    if (!d3d_compile) throw std::runtime_error("D3DCompile is unavailable");
    ID3DBlob* code = nullptr;
    ID3DBlob* errors = nullptr;
    const HRESULT hr = d3d_compile(crt::shader, std::strlen(crt::shader), "VL CRT", nullptr, nullptr, entry,
                                   target, 0x8000, 0, &code, &errors);
    std::string message = "CRT shader compilation failed";
    // The compiler can return text on success as well, for warnings, so the blob is released
    // whatever hr says.
    if (errors) {
        // The blob's size counts the terminating zero, which the loop below strips together with
        // trailing line ends.
        message.assign(static_cast<const char*>(errors->GetBufferPointer()), errors->GetBufferSize());
        while (!message.empty() && (message.back() == '\0' || message.back() == '\n')) message.pop_back();
        release(errors);
    }
    if (FAILED(hr)) {
        release(code);
        throw std::runtime_error(message);
    }
    return code;
}

// Replaces the texture that present uploads into. Its size is that of the pixels, which may differ
// from the window's.
void CrtPresenter::make_source(int width, int height) {
    // The context holds its own reference to a bound view, so without this unbinding the old
    // texture would outlive the releases below.
    if (context) {
        ID3D11ShaderResourceView* none = nullptr;
        context->PSSetShaderResources(0, 1, &none);
    }
    release(source_view);
    release(source);
    D3D11_TEXTURE2D_DESC desc{};
    desc.Width = UINT(width);
    desc.Height = UINT(height);
    desc.MipLevels = 1;
    desc.ArraySize = 1;
    // Matches 0x00RRGGBB values in little-endian memory: 0x00FF8040 is stored as 40 80 FF 00, that
    // is blue, green, red, unused. Rows can therefore be copied without conversion.
    desc.Format = DXGI_FORMAT_B8G8R8A8_UNORM;
    desc.SampleDesc.Count = 1;
    desc.Usage = D3D11_USAGE_DYNAMIC;
    desc.BindFlags = D3D11_BIND_SHADER_RESOURCE;
    desc.CPUAccessFlags = D3D11_CPU_ACCESS_WRITE;
    check(device->CreateTexture2D(&desc, nullptr, &source), "CRT source texture");
    check(device->CreateShaderResourceView(source, nullptr, &source_view), "CRT source view");
    source_width = width;
    source_height = height;
}

// Copes with a partly built frame, since each handle is tested, and with repeated calls, since all
// are nulled.
void CrtPresenter::release_frame() {
    if (memory_dc) {
        // GDI does not delete a bitmap that is still selected into a DC, so the original one goes
        // back first.
        if (previous_bitmap) SelectObject(memory_dc, previous_bitmap);
        DeleteDC(memory_dc);
    }
    if (dib) DeleteObject(dib);
    memory_dc = nullptr;
    dib = nullptr;
    previous_bitmap = nullptr;
    // The pixel memory belongs to the DIB and went with it.
    bits = nullptr;
}

// The returned memory DC stays owned by the presenter. Disabling the effect or passing an empty
// size keeps the device objects for later and only leaves the frame inactive.
HDC CrtPresenter::begin(HWND hwnd, HDC dc, int width, int height, bool enabled, uint32_t chosen_style) {
    // Reset before any early return, so present refuses a frame that was not set up.
    active = false;
    style = chosen_style != 0 ? 1 : 0;
    error.clear();
    if (width < 1 || height < 1 || !enabled) return dc;
    try {
        // The device stands for this whole group: a failure anywhere below ends in clear, which
        // nulls it, so the next enabled frame builds the group from the start.
        if (!device) {
            DXGI_SWAP_CHAIN_DESC sc{};
            sc.BufferDesc.Width = UINT(width);
            sc.BufferDesc.Height = UINT(height);
            sc.BufferDesc.Format = DXGI_FORMAT_B8G8R8A8_UNORM;
            sc.SampleDesc.Count = 1;
            sc.BufferUsage = DXGI_USAGE_RENDER_TARGET_OUTPUT;
            sc.BufferCount = 1;
            sc.OutputWindow = hwnd;
            sc.Windowed = TRUE;
            sc.SwapEffect = DXGI_SWAP_EFFECT_DISCARD;
            // 10_0 is the lowest level that runs the vs_4_0 and ps_4_0 shaders compiled below.
            const D3D_FEATURE_LEVEL levels[] = {D3D_FEATURE_LEVEL_11_0, D3D_FEATURE_LEVEL_10_1, D3D_FEATURE_LEVEL_10_0};
            check(D3D11CreateDeviceAndSwapChain(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr,
                                                D3D11_CREATE_DEVICE_BGRA_SUPPORT, levels, 3, D3D11_SDK_VERSION, &sc,
                                                &swap_chain, &device, nullptr, &context),
                  "CRT Direct3D 11");
            // The association has to be made on the factory that created the swap chain. It keeps
            // DXGI from switching to full screen on Alt+Enter; failing to get the factory does not
            // fail the frame.
            IDXGIFactory* factory = nullptr;
            if (SUCCEEDED(swap_chain->GetParent(__uuidof(IDXGIFactory), reinterpret_cast<void**>(&factory)))) {
                factory->MakeWindowAssociation(hwnd, DXGI_MWA_NO_ALT_ENTER);
                release(factory);
            }
            ID3DBlob* vs = compile("VS", "vs_4_0");
            const HRESULT vr = device->CreateVertexShader(vs->GetBufferPointer(), vs->GetBufferSize(), nullptr,
                                                          &vertex_shader);
            // Released before the check, so an exception there cannot leak the bytecode.
            release(vs);
            check(vr, "CRT vertex shader");
            ID3DBlob* ps = compile("PS", "ps_4_0");
            const HRESULT pr = device->CreatePixelShader(ps->GetBufferPointer(), ps->GetBufferSize(), nullptr,
                                                         &pixel_shader);
            release(ps);
            check(pr, "CRT pixel shader");
            D3D11_SAMPLER_DESC sd{};
            sd.Filter = D3D11_FILTER_MIN_MAG_MIP_LINEAR;
            sd.AddressU = sd.AddressV = sd.AddressW = D3D11_TEXTURE_ADDRESS_CLAMP;
            sd.MinLOD = 0;
            sd.MaxLOD = FLT_MAX;
            check(device->CreateSamplerState(&sd, &sampler), "CRT sampler");
            D3D11_BUFFER_DESC bd{};
            // Direct3D requires constant buffer sizes in multiples of 16 bytes, so fields added to
            // Settings must keep to that.
            bd.ByteWidth = sizeof(crt::Settings);
            bd.Usage = D3D11_USAGE_DEFAULT;
            bd.BindFlags = D3D11_BIND_CONSTANT_BUFFER;
            check(device->CreateBuffer(&bd, nullptr, &settings), "CRT settings buffer");
        }
        // Frame sizes are 0 at the start and after clear, so a new device passes through here as
        // well.
        if (width != frame_width || height != frame_height) {
            // ResizeBuffers fails while anything still refers to the back buffer, hence the
            // unbinding and the release of the target view before it.
            context->OMSetRenderTargets(0, nullptr, nullptr);
            ID3D11ShaderResourceView* none = nullptr;
            context->PSSetShaderResources(0, 1, &none);
            release(source_view);
            release(source);
            release(target_view);
            release_frame();
            check(swap_chain->ResizeBuffers(0, UINT(width), UINT(height), DXGI_FORMAT_UNKNOWN, 0), "CRT resize");
            ID3D11Texture2D* back = nullptr;
            check(swap_chain->GetBuffer(0, __uuidof(ID3D11Texture2D), reinterpret_cast<void**>(&back)),
                  "CRT backbuffer");
            const HRESULT tr = device->CreateRenderTargetView(back, nullptr, &target_view);
            // The view keeps its own reference; holding this one would make the next resize fail.
            release(back);
            check(tr, "CRT render target");
            if (!source || source_width != width || source_height != height) make_source(width, height);
            memory_dc = CreateCompatibleDC(dc);
            BITMAPINFO info{};
            info.bmiHeader.biSize = sizeof info.bmiHeader;
            info.bmiHeader.biWidth = width;
            // A negative height makes the DIB top-down, so row 0 comes first in memory, the order
            // in which present copies.
            info.bmiHeader.biHeight = -height;
            info.bmiHeader.biPlanes = 1;
            // At 4 bytes a pixel, rows need no padding, so row r starts at r * width.
            info.bmiHeader.biBitCount = 32;
            info.bmiHeader.biCompression = BI_RGB;
            void* pixels = nullptr;
            dib = memory_dc ? CreateDIBSection(dc, &info, DIB_RGB_COLORS, &pixels, nullptr, 0) : nullptr;
            if (!memory_dc || !dib) throw std::runtime_error("CRT frame buffer allocation failed");
            bits = static_cast<uint32_t*>(pixels);
            previous_bitmap = SelectObject(memory_dc, dib);
            frame_width = width;
            frame_height = height;
        }
        active = true;
        return memory_dc;
    } catch (const std::exception& e) {
        error = e.what();
        // Drops everything built so far; the caller then paints straight into its own DC.
        clear();
        return dc;
    }
}

// With pixels, the raster arguments are ignored; without them, the rectangle is. A 640 x 400
// picture in a 1280 x 1024 window sends size 1280 x 1024, raster 640 x 400 and the given
// rectangle.
bool CrtPresenter::present(float raster_x, float raster_y, const uint32_t* pixels, int sw, int sh, int x, int y,
                           int w, int h) {
    if (!active) return false;
    try {
        // GDI batches its drawing, so the DIB may lack the last calls until they are flushed.
        GdiFlush();
        const uint32_t* from = pixels ? pixels : bits;
        const int width = pixels ? sw : frame_width, height = pixels ? sh : frame_height;
        if (!source || source_width != width || source_height != height) make_source(width, height);
        D3D11_MAPPED_SUBRESOURCE mapped{};
        // Discard gives memory with undefined contents, so the loop has to write every row.
        check(context->Map(source, 0, D3D11_MAP_WRITE_DISCARD, 0, &mapped), "CRT frame upload");
        // Copied row by row because the driver may space rows wider than width * 4 bytes. The
        // source rows must be tightly packed.
        for (int row = 0; row < height; ++row)
            std::memcpy(static_cast<uint8_t*>(mapped.pData) + std::size_t(row) * mapped.RowPitch,
                        from + std::size_t(row) * std::size_t(width), std::size_t(width) * 4);
        context->Unmap(source, 0);
        crt::Settings s{};
        s.size[0] = float(frame_width);
        s.size[1] = float(frame_height);
        s.style = float(style);
        if (pixels) {
            s.raster[0] = float(sw);
            s.raster[1] = float(sh);
            s.area[0] = float(x);
            s.area[1] = float(y);
            s.area[2] = float(w);
            s.area[3] = float(h);
        } else {
            // area[0] and area[1] stay 0 from the initialisation, so the DIB covers the whole
            // frame.
            s.raster[0] = raster_x;
            s.raster[1] = raster_y;
            s.area[2] = float(frame_width);
            s.area[3] = float(frame_height);
        }
        context->UpdateSubresource(settings, 0, nullptr, &s, 0, 0);
        // The pipeline is bound anew for each frame, because begin and make_source leave slots
        // empty when they replace objects.
        context->OMSetRenderTargets(1, &target_view, nullptr);
        D3D11_VIEWPORT viewport{0, 0, float(frame_width), float(frame_height), 0, 1};
        context->RSSetViewports(1, &viewport);
        // No vertex data is bound: the vertex shader has only system values, such as the vertex
        // index, to place the three corners.
        context->IASetInputLayout(nullptr);
        context->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
        context->VSSetShader(vertex_shader, nullptr, 0);
        context->PSSetShader(pixel_shader, nullptr, 0);
        context->PSSetShaderResources(0, 1, &source_view);
        context->PSSetSamplers(0, 1, &sampler);
        context->PSSetConstantBuffers(0, 1, &settings);
        context->Draw(3, 0);
        // Interval 0 shows the frame without waiting for the vertical blank.
        check(swap_chain->Present(0, 0), "CRT presentation");
        return true;
    } catch (const std::exception& e) {
        error = e.what();
        // Also makes pointer pass points through unchanged until a later begin succeeds.
        active = false;
        return false;
    }
}

// While inactive the picture is plain GDI, so the point stays as it is and counts as on the
// screen.
bool CrtPresenter::pointer(HWND hwnd, POINT& point, bool) const {
    if (!active) return true;
    RECT client{};
    GetClientRect(hwnd, &client);
    // POINT holds LONG, a different type from int32_t, so the values go through copies. They are
    // written back even when the result is false.
    int32_t x = point.x, y = point.y;
    const bool on = crt::map_pointer(client.right - client.left, client.bottom - client.top, x, y);
    point.x = x;
    point.y = y;
    return on;
}

// Works from any partly built state, as begin calls it after a failure at any step.
void CrtPresenter::clear() {
    if (context) {
        context->OMSetRenderTargets(0, nullptr, nullptr);
        // Drops the references held by the pipeline, so that the releases below can really free
        // the objects.
        context->ClearState();
    }
    release(settings);
    release(sampler);
    release(pixel_shader);
    release(vertex_shader);
    release(target_view);
    release(source_view);
    release(source);
    release(swap_chain);
    release(context);
    release(device);
    release_frame();
    frame_width = frame_height = 0;
    source_width = source_height = 0;
    active = false;
}

}  // namespace vl
