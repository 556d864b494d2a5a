/*
 * Sets up and runs the screen-object lists of an emulated program, with host routines bound at far
 * addresses in its memory. The constructor gives each service a stub address, fills a table of
 * draw, pre and post handlers in emulated memory and binds the entry points. A list run goes
 * through object_list into handler, a state machine that draws the objects, waits for mouse, MIDI
 * or key input, runs the current object's post handler, scans the list's key entries and acts on
 * the code left in AX. Emulated registers, the stack and the scan position in the table segment
 * carry state between the steps.
 */
#include "core/dispatcher.hpp"

#include <string>

namespace vl {

// The position of a name fixes its stub address through service(), and the Service enum below
// repeats some positions as numbers. Inserting or moving a name means renumbering that enum:
// K_GetKey, for example, stands at index 34.
const char* const Dispatcher::kServiceNames[kServiceCount] = {
    "F_CallFarFunction", "F_CallFarPostFunction", "F_CallFarPreFunction", "F_CharacterDefinitions",
    "F_Draw3Num", "F_Draw5Num", "F_DrawBoxObject", "F_DrawButtonObject", "F_DrawInfoLine",
    "F_DrawScalableThumbBar", "F_DrawStringInput", "F_DrawTextObject", "F_DrawThumbBar", "F_DrawToggle",
    "F_Nothing", "F_Post3Num", "F_Post5Num", "F_PostButtonObject", "F_PostExitObject",
    "F_PostScalableThumbBar", "F_PostStringInput", "F_PostThumbBar", "F_PostToggle", "F_Pre3Num",
    "F_Pre5Num", "F_PreButtonObject", "F_PreScalableThumbBar", "F_PreStringInput", "F_PreThumbBar",
    "F_PreToggle", "F_SetDirectMode", "GetKeyboardLock", "Glbl_TutorialHandler", "H_SetHelpContext",
    "K_GetKey", "K_InitKeyBoard", "K_IsAnyKeyDown", "K_IsKeyWaiting", "K_UnInitKeyBoard",
    "MIDIBufferEmpty", "MouseClearEvents", "MouseInput", "MouseRestoreEvents", "MouseSaveEvents",
    "PE_DrawOrderList", "PE_PostOrderList", "PE_PreOrderList", "S_ClearScreen", "S_DrawBox",
    "S_RedefineCharacters", "S_Set80x25Mode", "S_SetPalette", "S_UpdateScreen",
};

namespace {

// Service indices the runtime calls itself.
enum Service : unsigned {
    kCallFarFunction = 0,
    kCallFarPostFunction = 1,
    kCallFarPreFunction = 2,
    kNothing = 14,
    kPostExitObject = 18,
    kGetKeyboardLock = 31,
    kTutorialHandler = 32,
    kGetKey = 34,
    kIsKeyWaiting = 37,
    kMidiBufferEmpty = 39,
    kMouseClearEvents = 40,
    kMouseInput = 41,
    kMouseRestoreEvents = 42,
    kMouseSaveEvents = 43,
    kUpdateScreen = 52,
};

// Draw, pre and post handler names of object types 0 to 18.
struct TypeHandlers {
    const char* draw;
    const char* pre;
    const char* post;
};
constexpr TypeHandlers kTypeHandlers[Dispatcher::kObjectTypes] = {
    {"F_DrawBoxObject", "F_Nothing", "F_Nothing"},
    {"F_DrawTextObject", "F_Nothing", "F_Nothing"},
    {"F_DrawButtonObject", "F_PreButtonObject", "F_PostButtonObject"},
    {"F_Nothing", "F_Nothing", "F_Nothing"},
    {"F_Nothing", "F_Nothing", "F_PostExitObject"},
    {"F_SetDirectMode", "F_Nothing", "F_Nothing"},
    {"F_CharacterDefinitions", "F_Nothing", "F_Nothing"},
    {"F_Nothing", "F_Nothing", "F_Nothing"},
    {"F_CallFarFunction", "F_Nothing", "F_Nothing"},
    {"F_DrawThumbBar", "F_PreThumbBar", "F_PostThumbBar"},
    {"F_DrawInfoLine", "F_Nothing", "F_Nothing"},
    {"H_SetHelpContext", "F_Nothing", "F_Nothing"},
    {"PE_DrawOrderList", "PE_PreOrderList", "PE_PostOrderList"},
    {"F_Draw3Num", "F_Pre3Num", "F_Post3Num"},
    {"F_DrawScalableThumbBar", "F_PreScalableThumbBar", "F_PostScalableThumbBar"},
    {"F_CallFarFunction", "F_CallFarPreFunction", "F_CallFarPostFunction"},
    {"F_DrawStringInput", "F_PreStringInput", "F_PostStringInput"},
    {"F_DrawToggle", "F_PreToggle", "F_PostToggle"},
    {"F_Draw5Num", "F_Pre5Num", "F_Post5Num"},
};

// First entry of each 19-entry block in the handler table: the post handler of type 4 is entry 38
// + 4 = 42, at byte 168. The three blocks take 57 * 4 = 0xE4 bytes, so kScanPosition follows
// directly and a larger kObjectTypes would run into it.
constexpr unsigned kDrawEntry = 0;
constexpr unsigned kPreEntry = 19;
constexpr unsigned kPostEntry = 38;

// Stubs lie 16 bytes apart from offset 0x100, so index 34 gives 0x100 + 0x220 = 0x320.
FarAddress service(uint16_t stub, unsigned index) {
    return FarAddress(stub, static_cast<uint16_t>(0x100 + 16 * index));
}

uint16_t r16(Core& c, uint16_t segment, uint32_t offset) { return static_cast<uint16_t>(c.read(16, segment, offset)); }

}  // namespace

Dispatcher::Dispatcher(Core& core, uint16_t table_segment, uint16_t stub_segment, uint16_t data_segment)
    : core_(&core), table_(table_segment), stub_(stub_segment), data_(data_segment) {
    if (table_ == stub_ || table_ == data_ || stub_ == data_)
        throw CoreError("Dispatcher segments must be distinct");
    // Must come before the table is filled, since symbol() looks the handler names up in this map.
    for (unsigned i = 0; i < kServiceCount; ++i) symbols_.emplace(kServiceNames[i], service(stub_, i));

    for (unsigned type = 0; type < kObjectTypes; ++type) {
        const char* names[3] = {kTypeHandlers[type].draw, kTypeHandlers[type].pre, kTypeHandlers[type].post};
        const unsigned entries[3] = {kDrawEntry + type, kPreEntry + type, kPostEntry + type};
        for (int k = 0; k < 3; ++k) {
            const FarAddress a = symbol(names[k]);
            core.write(16, table_, 4 * entries[k], a.offset());
            core.write(16, table_, 4 * entries[k] + 2, a.segment());
        }
    }
    core.write(32, table_, kScanPosition, 0);
    core.write(8, table_, kIdleFlag, 0);

    symbols_.emplace("M_FunctionDivider", FarAddress(table_, kDivider));
    symbols_.emplace("M_FunctionHandler", FarAddress(table_, kHandler));
    symbols_.emplace("M_Object1List", FarAddress(table_, kObjectList));
    symbols_.emplace("M_Object1ListDefault", FarAddress(table_, kObjectListDefault));
    core.bind(FarAddress(table_, kDivider), &Dispatcher::divider, 0);
    // The 4 matches the two argument words that object_list pushes and the handler's closing RETF
    // 4.
    core.bind(FarAddress(table_, kHandler), [this](Core& c) { handler(c); }, 4);
    core.bind(FarAddress(table_, kObjectList), [this](Core& c) { object_list(c); }, 0);
    core.bind(FarAddress(table_, kObjectListDefault), [this](Core& c) {
        c.tick();  // MOV CX, 0FFFFh, then fall into M_Object1List
        c.cx = 0xFFFF;
        object_list(c);
    }, 0);

    bind_external("F_Nothing", [](Core& c) {
        c.tick();
        c.ax = 0;
        c.tick();
    });
    // This service and the next two read far pointers that follow the object's type word, at
    // offsets 2, 6 and 10. In draw and pre calls SI already points to the object.
    bind_external("F_CallFarFunction", [](Core& c) {
        c.call_far(c.pointer(c.ds, uint32_t{c.si} + 2));
        c.tick();
    });
    bind_external("F_CallFarPreFunction", [](Core& c) {
        c.call_far(c.pointer(c.ds, uint32_t{c.si} + 6));
        c.tick();
    });
    // Post handlers get BX at the object's slot in the list, so the object offset is loaded
    // through DS:BX first. This needs DS to hold the list's segment, which the handler itself does
    // not set.
    bind_external("F_CallFarPostFunction", [](Core& c) {
        c.tick();
        c.si = r16(c, c.ds, c.bx);
        c.call_far(c.pointer(c.ds, uint32_t{c.si} + 10));
        c.tick();
    });
    // With bit 8 of CX clear, the word after the type goes to DX and AX becomes 4, the code that
    // makes the handler return. With the bit set AX stays 0 and the key entries are scanned
    // instead.
    bind_external("F_PostExitObject", [](Core& c) {
        c.tick();
        c.ax = 0;
        c.tick();
        if ((c.cx & 0x100) == 0) {
            c.tick();
            c.si = r16(c, c.ds, c.bx);
            c.tick();
            c.dx = r16(c, c.ds, uint32_t{c.si} + 2);
            c.tick();
            c.ax = 4;
        }
        c.tick();
    });
}

FarAddress Dispatcher::symbol(std::string_view name) const {
    const auto it = symbols_.find(name);
    if (it == symbols_.end()) throw CoreError("Unknown dispatcher symbol: " + std::string(name));
    return it->second;
}

void Dispatcher::bind_external(std::string_view name, Routine routine) {
    // These names are in symbols_ too, so without this test a caller could rebind the runtime's
    // own entry points.
    if (name.substr(0, 2) == "M_") throw CoreError("Cannot replace a translated dispatcher entry point");
    core_->bind(symbol(name), std::move(routine), 0);
}

// Walks entries of five bytes: a type byte, a key word and a value word. AX is overwritten on the
// way, while BX is kept on the stack.
void Dispatcher::divider(Core& c) {
    c.tick();
    c.push(c.bx);
    for (;;) {
        c.tick();
        c.lods(8);  // entry type
        c.tick();
        c.alu(Alu::and_, c.al, 0x80, 8);
        c.tick();
        // A type byte with bit 7 set ends the list, and CF set tells the caller that no entry
        // matched.
        if (c.is_set(Cpu::ZF) == false) {
            c.tick();
            c.flag(Cpu::CF, true);
            break;
        }
        const uint8_t type = c.al;
        const bool letter_key = c.cl != 0;
        bool applies = false;
        uint16_t value = 0;
        c.tick();  // the entry's test of CL and of the modifier bits
        switch (type) {
        case 0: applies = letter_key; value = c.cx; break;
        case 1: applies = letter_key; value = c.dx; break;
        // Types 2 to 4 need at least one bit of their mask in CH, then compare CL together with
        // bit 8 of CX. The mask 0x1FF cuts the tested bits off, so one entry serves either of
        // them: CX = 0x2010 and 0x4010 both give 0x010.
        case 2: applies = letter_key && (c.ch & 0x60) != 0; value = c.cx & 0x1FF; break;
        case 3: applies = letter_key && (c.ch & 0x18) != 0; value = c.cx & 0x1FF; break;
        case 4: applies = letter_key && (c.ch & 0x06) != 0; value = c.cx & 0x1FF; break;
        case 5: {
            uint16_t d = c.dx;
            if (d >= 'a' && d <= 'z') d = static_cast<uint16_t>(d - 'a' + 'A');
            applies = letter_key && d >= 'A' && d <= 'Z';
            value = d;
            break;
        }
        default: applies = !letter_key; value = c.cx & 0xF000; break;
        }
        if (!applies) {
            c.tick();
            // The type byte has been read, so 4 more bytes reach the next entry; after a failed
            // comparison the key word is read too and 2 are enough.
            c.si = static_cast<uint16_t>(c.si + 4);
            c.tick();
            continue;
        }
        c.tick();
        c.lods(16);  // key word; SI now at the value word
        c.tick();
        c.alu(Alu::sub, c.ax, value, 16);
        c.tick();
        if (c.is_set(Cpu::ZF)) {
            c.tick();
            c.flag(Cpu::CF, false);
            break;
        }
        c.tick();
        c.si = static_cast<uint16_t>(c.si + 2);
        c.tick();
    }
    c.tick();
    c.bx = c.pop();
    c.tick();  // RETF
}

void Dispatcher::call_table(Core& c, unsigned entry) {
    c.tick();
    c.call_far(c.pointer(c.cs, 4 * entry));
}

// Stores CX as the list's current object index, unless it is 0xFFFF, which keeps the index already
// there; M_Object1ListDefault relies on that. The data segment and DI then go on the stack as the
// handler's arguments.
void Dispatcher::object_list(Core& c) {
    c.tick();
    if (c.cx != 0xFFFF) {
        c.tick();
        c.write(16, data_, c.di, c.cx);
    }
    c.tick();
    c.push(data_);
    c.tick();
    c.push(c.di);
    c.call_far(FarAddress(table_, kHandler));
    c.tick();  // RETF
}

void Dispatcher::handler(Core& c) {
    enum class Step { lock, input, set_scan, dispatch, scan, pre, idle, redraw };
    // Once BP is pushed, the frame holds the old BP at 0, the return address at 2 and 4, the list
    // offset at 6 and its segment at 8. Both are read anew at each use because code 5 replaces
    // them during the run.
    const auto list_offset = [&c] { return r16(c, c.ss, uint32_t{c.bp} + 6); };
    const auto list_segment = [&c] { return r16(c, c.ss, uint32_t{c.bp} + 8); };
    const auto call_service = [this, &c](unsigned index) {
        c.tick();
        c.call_far(service(stub_, index));
    };
    const auto object_type = [&c](uint16_t segment, uint16_t object) {
        const uint16_t type = r16(c, segment, object);
        // Types beyond 18 would index past the handler table into the scan
        // position and other data; refuse them instead of calling that.
        if (type >= kObjectTypes) throw CoreError("Invalid screen object type");
        return type;
    };
    // A list starts with three words, the current index, the idle list offset and the key list
    // offset, and its object offsets follow from byte 6. A list at 0x200 with index 3 has its slot
    // at 0x200 + 6 + 6 = 0x20C.
    const auto current_slot = [&c](uint16_t seg, uint16_t list) {
        c.tick();
        const uint16_t index = r16(c, seg, list);
        return static_cast<uint16_t>(list + 6 + 2 * index);
    };
    // The post handler of the current object, with BX at its slot.
    const auto post_current = [&](void) {
        const uint16_t seg = list_segment();
        const uint16_t slot = current_slot(seg, list_offset());
        c.tick();
        const uint16_t object = r16(c, seg, slot);
        // Without an object AX stays as the caller set it, and the dispatch step acts on that
        // value.
        if (object == 0) return;
        c.tick();
        c.bx = slot;
        call_table(c, kPostEntry + object_type(seg, object));
    };

    c.tick();
    c.push(c.bp);
    c.tick();
    c.bp = c.sp;
    call_service(kMouseSaveEvents);

    Step step = Step::lock;
    for (;;) {
        switch (step) {
        case Step::lock:
            call_service(kGetKeyboardLock);
            c.tick();
            step = c.al == 2 ? Step::input : Step::redraw;
            break;

        case Step::input:
            call_service(kMouseInput);
            c.tick();
            if (c.ax == 0) {
                call_service(kMidiBufferEmpty);
                c.tick();
                bool waiting = !c.is_set(Cpu::CF);
                if (!waiting) {
                    call_service(kIsKeyWaiting);
                    c.tick();
                    waiting = c.ax != 0;
                }
                if (!waiting) {
                    step = Step::idle;
                    break;
                }
                call_service(kGetKey);
                c.tick();
                // Zero is the default result: unless a post handler changes it, the dispatch step
                // goes on to scan the key list.
                c.ax = 0;
                post_current();
                step = Step::set_scan;
            } else if (c.ax == 1) {
                c.tick();
                c.ax = c.di;
                c.tick();
                // A BX other than 0xFFFF is the new current index and must be stored before
                // post_current, which finds the object through it. DI supplies the action code if
                // no post handler replaces it.
                if (c.bx != 0xFFFF) {
                    c.tick();
                    c.write(16, list_segment(), list_offset(), c.bx);
                    post_current();
                }
                step = Step::set_scan;
            } else {
                step = Step::idle;
            }
            break;

        case Step::set_scan: {
            c.tick();
            const uint16_t seg = list_segment();
            const uint16_t events = r16(c, seg, uint32_t{list_offset()} + 4);
            c.tick();
            c.write(16, c.cs, kScanPosition, events);
            c.write(16, c.cs, kScanPosition + 2, seg);
            step = Step::dispatch;
            break;
        }

        case Step::dispatch:
            c.tick();
            // AX codes: 1 checks the keyboard lock again and may redraw, 2 runs the pre handler, 3
            // waits for input, 4 leaves, 5 switches lists, and other values, 0 among them, try the
            // next key entry.
            switch (c.ax) {
            case 1: step = Step::lock; break;
            case 2: step = Step::pre; break;
            case 3: step = Step::input; break;
            case 4:
                call_service(kMouseRestoreEvents);
                c.tick();
                c.bp = c.pop();
                c.tick();  // RETF 4
                return;
            case 5:
                c.tick();
                // Makes CX:DX the list of this run by overwriting the stack arguments, then
                // dispatches on SI. SI = 1, for instance, enters the new list through the lock
                // check. SI must not be 5, which would repeat this case.
                c.write(16, c.ss, uint32_t{c.bp} + 6, c.dx);
                c.tick();
                c.write(16, c.ss, uint32_t{c.bp} + 8, c.cx);
                c.tick();
                c.ax = c.si;
                step = Step::dispatch;
                break;
            default: step = Step::scan; break;
            }
            break;

        case Step::scan: {
            c.tick();
            const FarAddress pos = c.pointer(c.cs, kScanPosition);
            const uint16_t first = r16(c, pos.segment(), pos.offset());
            c.tick();
            // A zero word, not just a zero byte, ends the list, since 0 is also a type. A type 0
            // entry whose key has a zero low byte looks like the end too, but it could not match
            // anyway, as that type needs CL non-zero.
            if (first == 0) {
                step = Step::pre;
                break;
            }
            // Entries here take 7 bytes: the type, a key word at 1 and a far function pointer at
            // 3. The type numbers differ from those in divider(): the 0x06 test is type 6 here and
            // 4 there, the letter type 8 instead of 5.
            const uint8_t type = static_cast<uint8_t>(first);
            const uint16_t key = r16(c, pos.segment(), uint32_t{pos.offset()} + 1);
            const bool letter_key = c.cl != 0;
            bool applies = false;
            uint16_t value = 0;
            c.tick();
            switch (type) {
            case 0: applies = letter_key; value = c.cx; break;
            case 1: applies = letter_key; value = c.dx; break;
            case 2: applies = letter_key && (c.ch & 0x60) != 0; value = c.cx & 0x1FF; break;
            case 3: applies = letter_key && (c.ch & 0x18) != 0; value = c.cx & 0x1FF; break;
            case 6: applies = letter_key && (c.ch & 0x06) != 0; value = c.cx & 0x1FF; break;
            case 4: applies = true; value = key; break;
            case 5:
                // Goes on at another list in the same segment, with the key word as its offset;
                // type 7 does so with a full far pointer. Neither adds 7 afterwards.
                c.tick();
                c.write(16, c.cs, kScanPosition, key);
                continue;
            case 7: {
                c.tick();
                const FarAddress next = c.pointer(pos.segment(), uint32_t{pos.offset()} + 1);
                c.write(16, c.cs, kScanPosition, next.offset());
                c.write(16, c.cs, kScanPosition + 2, next.segment());
                continue;
            }
            case 8: {
                const uint16_t d = c.dx;
                applies = letter_key && d >= 'A' && d <= 'z';
                value = (d >= 'a' && d <= 'z') ? static_cast<uint16_t>(d - 'a' + 'A') : d;
                break;
            }
            case 9: applies = !letter_key; value = c.cx & 0xF000; break;
            default: step = Step::pre; continue;
            }
            c.tick();
            if (applies && key == value) {
                const FarAddress fn = c.pointer(pos.segment(), uint32_t{pos.offset()} + 3);
                c.tick();
                c.es = list_segment();
                c.tick();
                c.di = list_offset();
                c.tick();
                c.push(c.bp);
                c.tick();
                c.call_far(fn);
                c.tick();
                c.bp = c.pop();
            } else {
                c.tick();
                c.ax = 0;
            }
            c.tick();
            // The position is read from memory again, so a function that moves it redirects the
            // scan. It has to store the target less 7, for example 0x1F9 to go on at 0x200.
            const FarAddress now = c.pointer(c.cs, kScanPosition);
            c.write(16, c.cs, kScanPosition, static_cast<uint16_t>(now.offset() + 7));
            step = Step::dispatch;
            break;
        }

        case Step::pre: {
            const uint16_t seg = list_segment();
            const uint16_t slot = current_slot(seg, list_offset());
            c.tick();
            const uint16_t object = r16(c, seg, slot);
            if (object != 0) {
                c.tick();
                c.si = object;
                call_table(c, kPreEntry + object_type(seg, object));
            }
            c.tick();
            if (tutorial != 0) call_service(kTutorialHandler);
            call_service(kUpdateScreen);
            step = Step::input;
            break;
        }

        case Step::idle: {
            c.tick();
            if (c.read(8, c.cs, kIdleFlag) != 0) {
                c.tick();
                // Interrupt 2Fh with AX = 1680h is the DOS multiplex call that gives up the rest
                // of the time slice to a multitasking host.
                c.ax = 0x1680;
                c.interrupt(0x2F);
            }
            c.tick();
            const uint16_t seg = list_segment();
            uint16_t idle = r16(c, seg, uint32_t{list_offset()} + 2);
            if (idle == 0) {
                step = Step::input;
                break;
            }
            uint16_t combined = 0;
            bool jumped = false;
            for (;;) {
                c.tick();
                const FarAddress fn = c.pointer(seg, idle);
                c.tick();
                if (fn.value == 0) break;
                c.tick();
                c.push(c.si);
                c.tick();
                c.push(c.bx);
                c.tick();
                c.push(c.ds);
                c.call_far(fn);
                c.tick();
                c.ds = c.pop();
                c.tick();
                c.bx = c.pop();
                c.tick();
                c.si = c.pop();
                c.tick();
                // Result 5 stops the walk and takes DI as the action code. Other results are ORed,
                // so 0 and 2 give 2 and lead to the lock check after the last function, while
                // zeros alone go back to input.
                if (c.ax == 5) {
                    c.tick();
                    c.ax = c.di;
                    jumped = true;
                    break;
                }
                combined = static_cast<uint16_t>(combined | c.ax);
                c.tick();
                idle = static_cast<uint16_t>(idle + 4);
            }
            if (jumped) step = Step::dispatch;
            else step = combined != 0 ? Step::lock : Step::input;
            break;
        }

        case Step::redraw: {
            call_service(kMouseClearEvents);
            const uint16_t seg = list_segment();
            const uint16_t list = list_offset();
            for (uint16_t index = 0;; ++index) {
                c.tick();
                const uint16_t object = r16(c, seg, uint32_t{list} + 6 + 2u * index);
                c.tick();
                if (object == 0) break;
                c.tick();
                c.ax = index;
                // Loaded anew for each object, so a draw handler may change these registers; the
                // loop keeps its place in index, seg and list.
                c.si = object;
                c.es = seg;
                c.di = list;
                call_table(c, kDrawEntry + object_type(seg, object));
            }
            step = Step::pre;
            break;
        }
        }
    }
}

}  // namespace vl
