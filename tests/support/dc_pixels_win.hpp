#pragma once
// The pixels a device context shows, read back for window tests.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vl::test {

// The pixels of a DC's w x h area as 0x00RRGGBB.
inline std::vector<uint32_t> read_back(HDC from, int w, int h) {
    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    bi.bmiHeader.biWidth = w;
    bi.bmiHeader.biHeight = -h;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    bi.bmiHeader.biCompression = BI_RGB;
    HDC dc = CreateCompatibleDC(from);
    void* bits = nullptr;
    HBITMAP bm = CreateDIBSection(dc, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ old = SelectObject(dc, bm);
    BitBlt(dc, 0, 0, w, h, from, 0, 0, SRCCOPY);
    GdiFlush();
    std::vector<uint32_t> out(static_cast<uint32_t*>(bits), static_cast<uint32_t*>(bits) + std::size_t(w) * h);
    for (auto& p : out) p &= 0xFFFFFF;
    SelectObject(dc, old);
    DeleteObject(bm);
    DeleteDC(dc);
    return out;
}

}  // namespace vl::test
