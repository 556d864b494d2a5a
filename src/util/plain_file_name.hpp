#pragma once
// Names that come from inside loaded files (an instrument's or a sample's DOS
// file name) and are joined to a folder before writing: only a bare file name
// may pass, so such a name can never write outside the folder or open a device.
#include <string_view>

namespace vl {

// True for a single file name: not empty, no path separator or drive colon,
// not "." or "..", no control or reserved character (< > : " / \ | ? *), no
// trailing dot or space, and not a device name (CON, PRN, AUX, NUL, COM1..9,
// LPT1..9, with or without an extension, in any case).
bool plain_file_name(std::string_view name);

}  // namespace vl
