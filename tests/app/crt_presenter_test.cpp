// The CRT filter's portable half: the failure texts of its Direct3D steps,
// the pointer mapping, the constant buffer's layout and the shader's entry
// points and resource slots.
#include <gtest/gtest.h>

#include <cstddef>
#include <stdexcept>
#include <string>

#include "app/window/crt_presenter.hpp"
#include "support/test_support.hpp"

namespace vl {
namespace {

// The codes are kept unsigned so that the hex literals fit, and are cast to the signed type only
// for the call. The expected texts print them as unsigned decimals: 0x80004005 has to read
// 2147500037, not -2147467259. Failure is a set top bit, so 1 passes just as 0 does.
TEST(CrtPresenter, CheckThrowsTheStepAndTheCode) {
    struct Case {
        uint32_t hresult;
        const char* what;
        const char* text;  // empty: no failure
    };
    const Case cases[] = {
        {0x00000000u, "CRT resize", ""},
        {0x00000001u, "CRT resize", ""},  // S_FALSE is no failure
        {0x80004005u, "CRT resize", "CRT resize failed (2147500037)"},
        {0x887A0005u, "CRT presentation", "CRT presentation failed (2289696773)"},
        {0x80070057u, "CRT Direct3D 11", "CRT Direct3D 11 failed (2147942487)"},
        {0xFFFFFFFFu, "CRT source view", "CRT source view failed (4294967295)"},
    };
    for (const Case& c : cases) {
        const std::string got = vl::test::failure_of([&] { crt::check(int32_t(c.hresult), c.what); });
        // An empty expected text stands for the marker that failure_of returns when nothing was
        // thrown.
        EXPECT_EQ(got, *c.text ? std::string(c.text) : std::string("(no failure)")) << std::hex << c.hresult;
    }
    // The table compares texts only, so the exception's type is pinned here.
    EXPECT_THROW(crt::check(int32_t(0x80004005u), "x"), std::runtime_error);
}

TEST(CrtPresenter, PointerIsTheIdentityOnTheClient) {
    for (const auto& [w, h] : {std::pair{640, 400}, std::pair{1, 1}, std::pair{1917, 1033}}) {
        // A 1 x 1 client is walked pixel by pixel from three outside to three outside; large ones
        // go in strides of 37 and 41, which step over the border pixels. The list after this loop
        // therefore names the corners and their outer neighbours.
        for (int y = -3; y <= h + 2; y += (h > 50 ? 37 : 1))
            for (int x = -3; x <= w + 2; x += (w > 50 ? 41 : 1)) {
                int mx = x, my = y;
                const bool on = crt::map_pointer(w, h, mx, my);
                EXPECT_EQ(mx, x);
                EXPECT_EQ(my, y);
                EXPECT_EQ(on, x >= 0 && x < w && y >= 0 && y < h) << x << "," << y << " of " << w << "x" << h;
            }
        // The last pixel on either side.
        for (const auto& [x, y, on] : {std::tuple{0, 0, true}, std::tuple{w - 1, h - 1, true},
                                      std::tuple{-1, 0, false}, std::tuple{w, 0, false}, std::tuple{0, h, false}}) {
            int mx = x, my = y;
            EXPECT_EQ(crt::map_pointer(w, h, mx, my), on) << x << "," << y;
        }
    }
    // A client without area contains no point, and the coordinates must come back untouched even
    // then.
    int x = 5, y = 6;
    EXPECT_FALSE(crt::map_pointer(0, 100, x, y));
    EXPECT_FALSE(crt::map_pointer(100, -1, x, y));
    EXPECT_EQ(x, 5);
    EXPECT_EQ(y, 6);
}

TEST(CrtPresenter, SettingsLayoutAndShaderInterface) {
    // HLSL packs constants into 16-byte registers: size and raster fill the first, style and its
    // three floats of padding the second, area the third, which makes 48 bytes. Moving a field on
    // one side only would feed the shader wrong values without any error.
    EXPECT_EQ(sizeof(crt::Settings), 48u);
    EXPECT_EQ(offsetof(crt::Settings, raster), 8u);
    EXPECT_EQ(offsetof(crt::Settings, style), 16u);
    EXPECT_EQ(offsetof(crt::Settings, area), 32u);
    // The parts are searched verbatim, so even a change of spacing in the shader text fails here.
    const std::string s = crt::shader;
    for (const char* part : {"Texture2D image : register(t0)", "SamplerState linearClamp : register(s0)",
                             "cbuffer Settings : register(b0)", "VsOut VS(uint id : SV_VertexID)",
                             "float4 PS(VsOut i) : SV_Target", "float2 size;", "float2 raster;", "float style;",
                             "float3 padding;", "float4 area;"})
        EXPECT_NE(s.find(part), std::string::npos) << part;
    // The fields in the buffer's order.
    EXPECT_LT(s.find("float2 size;"), s.find("float2 raster;"));
    EXPECT_LT(s.find("float2 raster;"), s.find("float style;"));
    EXPECT_LT(s.find("float3 padding;"), s.find("float4 area;"));
}

}  // namespace
}  // namespace vl
