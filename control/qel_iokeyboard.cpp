/*
 * Turns key presses and releases into IO events and translates between events and readable names
 * such as (shift+)(up). A key comes in through the receiver, which passes it to the device's
 * on_key; that drops what must not count, matches a release with its press and enters the rest as
 * events. key_states keeps the value last entered for a key under each modifier set, which tells a
 * repeat from a new press. The name table is expanded once, at construction, and naming and
 * parsing both read the resulting map.
 */
#include "control/qel_iokeyboard.h"

#include "shell/key_receiver.h"
#include "show/qel_editor.h"
#include "widgets/qel_spinctrl.h"

#include <wx/defs.h>
#include <wx/event.h>

namespace {

// A run of consecutive key codes: the name at position n stands for first + n, so in the run from
// 340 the fifth name, (f5), is 344. Inserting or removing a name shifts the codes of those after
// it in the run.
struct named_range {
    int32_t first;
    std::vector<const char*> names;
};

// Codes 380 and 381 have two names each. Parsing accepts either, while event_name meets the names
// in byte order and gives (numpgup) for 380 and (numgdown) for 381.
const std::vector<named_range>& key_name_table()
{
    static const std::vector<named_range> table = {
        {8, {"(back)", "(tab)"}},
        {13, {"(return)"}},
        {27, {"(esc)"}},
        {32, {"(space)"}},
        {127, {"(delete)"}},
        {300, {"(start)", "(lbutton)", "(rbutton)", "(cancel)", "(mbutton)", "(clear)", "(shift)", "(alt)",
               "(control)", "(menu)", "(pause)", "(capital)", "(end)", "(home)", "(left)", "(up)", "(right)",
               "(down)", "(select)", "(print)", "(execute)", "(snapshot)", "(insert)", "(help)", "(num0)",
               "(num1)", "(num2)", "(num3)", "(num4)", "(num5)", "(num6)", "(num7)", "(num8)", "(num9)",
               "(multiply)", "(add)", "(separator)", "(subtract)", "(decimal)", "(divide)"}},
        {340, {"(f1)",  "(f2)",  "(f3)",  "(f4)",  "(f5)",  "(f6)",  "(f7)",  "(f8)",
               "(f9)",  "(f10)", "(f11)", "(f12)", "(f13)", "(f14)", "(f15)", "(f16)",
               "(f17)", "(f18)", "(f19)", "(f20)", "(f21)", "(f22)", "(f23)", "(f24)"}},
        {364, {"(num)", "(scroll)", "(pgup)", "(pgdown)", "(numspace)", "(numtab)", "(numenter)", "(numf1)",
               "(numf2)", "(numf3)", "(numf4)", "(numhome)", "(numleft)", "(numup)", "(numright)", "(numdown)"}},
        // Two names each.
        {380, {"(numprior)", "(numnext)"}},
        {380, {"(numpgup)", "(numgdown)"}},
        {382, {"(numend)", "(numbegin)", "(numinsert)", "(numdelete)", "(numequal)", "(nummultiply)", "(numadd)",
               "(numseparator)", "(numsubtract)", "(numdecimal)", "(numdivide)"}},
    };
    return table;
}

// Bits of key A; both together give 3, so modifier sets run from 0 to 3.
constexpr int32_t shift_bit = 1;
constexpr int32_t ctrl_bit = 2;

// Takes the marker from the text when it holds it: the text after its first ')' remains.
bool take_modifier(std::string& text, const char* marker)
{
    if (text.find(marker) == std::string::npos) {
        return false;
    }
    // The cut is at the first ')' of the whole text, so markers have to be taken in the order in
    // which they stand in the name.
    const size_t close = text.find(')');
    text = close == std::string::npos ? std::string() : text.substr(close + 1);
    return true;
}

}  // namespace

qel_iokeyboard::qel_iokeyboard() : qel_iobase("keyboardmappings")
{
    for (const named_range& range : key_name_table()) {
        int32_t code = range.first;
        for (const char* name : range.names) {
            key_names[name] = code++;
        }
    }
}

qel_iokeyboard::~qel_iokeyboard() = default;

bool keyboard_key_receiver::receive_key(wxKeyEvent& event, int pressed)
{
    qel_iokeyboard* keyboard = qel_iokeyboard::instance();
    if (!keyboard) {
        return false;
    }
    keyboard->on_key(event, pressed != 0);
    // True also when on_key drops the key, for example a repeat.
    return true;
}

std::vector<std::string> qel_iokeyboard::list_event_names()
{
    std::vector<std::string> names;
    for (const auto& item : key_names) {
        names.push_back(item.first);
    }
    return names;
}

std::string qel_iokeyboard::event_name(int32_t key_a, int32_t key_b) const
{
    if (key_a == io_no_key && key_b == io_no_key) {
        return "--/--";
    }
    std::string name;
    if (key_a & shift_bit) {
        name += "(shift+)";
    }
    if (key_a & ctrl_bit) {
        name += "(ctrl+)";
    }
    // The map is keyed by name, so a code is found by walking it. A code without a name falls
    // through to its character: (3, 97) becomes (shift+)(ctrl+)a.
    for (const auto& item : key_names) {
        if (item.second == key_b) {
            return name + item.first;
        }
    }
    return name + static_cast<char>(key_b & 0xff);
}

std::pair<int32_t, int32_t> qel_iokeyboard::parse_event_name(const std::string& name) const
{
    std::string rest = name;
    int32_t key_a = 0;
    // Shift before Ctrl, the order event_name writes: (shift+)(ctrl+)(up) shrinks to (ctrl+)(up),
    // then to (up), and gives key A 3 and key B 315.
    if (take_modifier(rest, "(shift+)")) {
        key_a |= shift_bit;
    }
    if (take_modifier(rest, "(ctrl+)")) {
        key_a |= ctrl_bit;
    }
    const auto named = key_names.find(rest);
    if (named != key_names.end()) {
        return {key_a, named->second};
    }
    // Just the first byte counts. It is sign-extended, so 0xE9 becomes -23, which event_name masks
    // back to the same byte.
    return {key_a, rest.empty() ? 0 : static_cast<int32_t>(static_cast<signed char>(rest[0]))};
}

void qel_iokeyboard::on_key(const wxKeyEvent& event, bool down)
{
    on_key(event.GetKeyCode(), event.ShiftDown(), event.ControlDown(), down);
}

void qel_iokeyboard::on_key(int32_t key_code, bool shift, bool ctrl, bool down)
{
    const qel_editor* editor = qel_editor::instance();
    // Shift and Ctrl reach events as bits of key A, so their own key events end here.
    if ((editor && editor->kiosk) || get_active_spinctrl().get() || key_code == WXK_SHIFT || key_code == WXK_CONTROL) {
        return;
    }
    int32_t key_a = (shift ? shift_bit : 0) | (ctrl ? ctrl_bit : 0);
    const float value = down ? 1.0f : 0.0f;
    if (!down) {
        // A key let go after its modifiers (Shift+Up released as Up alone) ends the press it
        // made: the release goes to the pair of the press, which a later press may enter again.
        const auto own = key_states[key_a].find(key_code);
        // Shift+Up is held under set 1; let go as Up alone it arrives with set 0, the loop finds
        // the press under 1 and the release is entered as (1, 315). When no set holds the key, key
        // A stays as it came.
        if (own == key_states[key_a].end() || own->second == 0.0f) {
            for (const auto& [pressed_with, states] : key_states) {
                const auto held = states.find(key_code);
                if (held != states.end() && held->second == 1.0f) {
                    key_a = pressed_with;
                    break;
                }
            }
        }
    }
    std::map<int32_t, float>& states = key_states[key_a];
    const auto known = states.find(key_code);
    // A held key repeats its press; a second release is nothing new either.
    if (known != states.end() && known->second == value) {
        return;
    }
    states[key_code] = value;
    enter_event(key_a, key_code, value, io_kind_set, io_device_keyboard);
}
