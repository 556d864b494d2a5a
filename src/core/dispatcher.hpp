#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "core/core.hpp"

namespace vl {

// The runtime of the emulated program's screen-object lists, installed on an
// editor's Core: the key-list scanner M_FunctionDivider, the object handler
// M_FunctionHandler with M_Object1List and M_Object1ListDefault, the object
// handler table in emulated memory and the names of the 53 services the
// runtime calls. The bound routines refer to this object, so it must live as
// long as its Core runs them.
class Dispatcher {
public:
    static constexpr uint16_t kDivider = 0x1000;
    static constexpr uint16_t kHandler = 0x2000;
    static constexpr uint16_t kObjectList = 0x3000;
    static constexpr uint16_t kObjectListDefault = 0x4000;
    static constexpr uint16_t kScanPosition = 0x00E4;  // far pointer in the table segment
    static constexpr uint16_t kIdleFlag = 0x00E8;      // byte in the table segment
    static constexpr unsigned kServiceCount = 53;
    static constexpr unsigned kObjectTypes = 19;

    Dispatcher(Core& core, uint16_t table_segment, uint16_t stub_segment, uint16_t data_segment);
    Dispatcher(const Dispatcher&) = delete;
    Dispatcher& operator=(const Dispatcher&) = delete;

    FarAddress symbol(std::string_view name) const;
    void bind_external(std::string_view name, Routine routine);

    // The key-list scanner bound as "M_FunctionDivider" (DS:SI key list, CX key
    // packet, DX character; CF clear and SI at the value word on a match).
    static void divider(Core& core);

    uint8_t tutorial = 0;  // while non-zero the handler calls "Glbl_TutorialHandler"
    uint16_t table_segment() const { return table_; }
    uint16_t stub_segment() const { return stub_; }
    uint16_t data_segment() const { return data_; }
    const std::map<std::string, FarAddress, std::less<>>& symbols() const { return symbols_; }

    static const char* const kServiceNames[kServiceCount];

private:
    Core* core_;
    uint16_t table_;
    uint16_t stub_;
    uint16_t data_;
    std::map<std::string, FarAddress, std::less<>> symbols_;

    void handler(Core& core);
    void object_list(Core& core);
    void call_table(Core& core, unsigned entry);
};

}  // namespace vl
