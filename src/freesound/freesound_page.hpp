#pragma once
// The Freesound dialog's page, drawn whole from the state the dialog edits.
#include <cstdint>
#include <string>

#include "freesound/freesound_client.hpp"

namespace vl::ui {
class Canvas;
}

namespace vl::freesound {

struct View {
    bool busy = false;
    bool cc0_only = true;
    bool packs = false;
    bool code_entry = false;
    int32_t selected = 0;
    int32_t top = 0;
    uint32_t pack = 0;
    uint32_t page = 1;
    std::string query = "kick";
    std::string code;
    std::string status = "Search sounds or browse sample packs. CC0 filter is enabled.";
    Results results{{}, 0, 1, false};
    Tokens tokens;
};

// Rows of the result list; the dialog's mouse handling tests the same bands.
inline constexpr int list_first_row = 12;
inline constexpr int list_rows = 21;

// Draws the 80 x 50 cell page onto a 640 x 400 canvas; reads the view only.
void draw(vl::ui::Canvas& canvas, const View& view);

}  // namespace vl::freesound
