/*
 * Builds what a script finds in its global and connects it to the program's widgets, media, grabs,
 * devices and screenshots. install_script_interface creates four classes from the tables near the
 * end and keeps their prototypes in the global's reserved slots, where new_script_object later
 * finds them. An object a script holds owns a heap record in its slot 0; method calls recover it
 * through record_methods, and the finalizer deletes it. A typical native converts its arguments
 * first, since that may run script code, then does the program's work with the watchdog suspended.
 * Returning false ends the script, catchably when an exception is pending.
 */
#include "control/script_interface.h"

#include "compositing/qel_clip.h"
#include "compositing/qel_render.h"
#include "control/qel_iobase.h"
#include "control/qel_iodmx.h"
#include "control/qel_iokeyboard.h"
#include "control/qel_iomidi.h"
#include "control/qel_iowii.h"
#include "control/qel_osc.h"
#include "control/qel_script_engine.h"
#include "control/script_grabbers.h"
#include "control/script_screenshot_gate.h"
#include "dialogs/qel_jsconsole.h"
#include "media/qel_cached_media.h"
#include "media/qel_cached_swf.h"
#include "shell/frame_values.h"
#include "shell/output_size.h"
#include "shell/outside_cause.h"
#include "widgets/qel_script_handles.h"

#include <js/Array.h>
#include <js/Conversions.h>
#include <js/Object.h>
#include <js/PropertyAndElement.h>
#include <js/PropertySpec.h>
#include <jsapi.h>

#include <oscpack/osc/OscException.h>
#include <oscpack/osc/OscOutboundPacketStream.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <vector>

// While nothing fills the seam, get() gives null and the natives go on without it: a new grabber
// object then refers to no element.
qel_seam<qel_script_grabbers> script_grabbers_seam("script grabbers");

// The flags give the global its reserved slots, where install_script_interface keeps the
// prototypes out of the scripts' reach.
const JSClass script_global_class = {"global", JSCLASS_GLOBAL_FLAGS, &JS::DefaultGlobalClassOps,
                                      nullptr,  nullptr,              nullptr};

namespace {

// The records behind the objects of the classes media and grabber. A media object keeps the clip
// it came from: the media source is used only while that clip is alive and still plays it, so a
// script never reaches a source the media manager has let go.
struct script_media_record {
    qel_ptr<qel_widget> clip;
    // A plain pointer that may outlast its source. Go through live_source() and do not dereference
    // it directly.
    qel_cached_media* source = nullptr;

    // The stored pointer is compared, not followed, until the clip confirms it. Once the clip
    // plays something else, or is gone, the result is null; the dynamic_cast also gives null for
    // an empty pointer.
    qel_cached_media* live_source() const
    {
        const auto* holder = dynamic_cast<const qel_clip*>(clip.get());
        return holder && source && holder->get_media() == source ? source : nullptr;
    }
};

struct script_grabber_record {
    qel_ptr<qel_widget> element;
};

template <class Record>
void finalize_script_record(JS::GCContext*, JSObject* object)
{
    // The slot may be empty, as for the object named qel or one whose constructor failed halfway;
    // the pointer is then null and delete does nothing.
    delete JS::GetMaybePtrFromReservedSlot<Record>(object, 0);
}

// Foreground finalizing keeps the deletion of records on the script thread: they hold pointers to
// widgets, which a collector's helper thread must not touch.
constexpr uint32_t script_record_flags = JSCLASS_HAS_RESERVED_SLOTS(1) | JSCLASS_FOREGROUND_FINALIZE;

// A class whose objects hold a Record, deleted with the object.
template <class Record>
const JSClassOps record_class_ops = {nullptr, nullptr, nullptr, nullptr, nullptr,
                                     nullptr, finalize_script_record<Record>, nullptr, nullptr, nullptr};

// The addresses of these four objects identify the classes: this_record compares against them, so
// there must be one instance of each.
const JSClass qel_class = {"qel", script_record_flags, &record_class_ops<qel>, nullptr, nullptr, nullptr};
const JSClass widget_class = {"widget", script_record_flags, &record_class_ops<widget>, nullptr, nullptr, nullptr};
const JSClass media_class = {"media", script_record_flags, &record_class_ops<script_media_record>,
                             nullptr, nullptr, nullptr};
const JSClass grabber_class = {"grabber", script_record_flags, &record_class_ops<script_grabber_record>,
                               nullptr, nullptr, nullptr};

// A catchable Error with the message.
bool throw_script_error(JSContext* cx, const char* message)
{
    // The message goes in as an argument, so a percent sign in it is not read as a format.
    JS_ReportErrorASCII(cx, "%s", message);
    return false;
}

// The record of the object a function was called on; throws "no valid qel object" when that is
// an object of another class or one without a record.
template <class Record>
Record* this_record(JSContext* cx, const JS::CallArgs& args, const JSClass& wanted)
{
    JS::RootedObject object(cx);
    if (args.thisv().isObject()) {
        object = &args.thisv().toObject();
    }
    Record* record = nullptr;
    // The class is compared before the slot is read, because the slot is untyped: a media record
    // read as a widget would be garbage. An object that merely inherits from a widget, as from
    // Object.create(w), has another class and is refused.
    if (object && JS::GetClass(object) == &wanted) {
        record = JS::GetMaybePtrFromReservedSlot<Record>(object, 0);
    }
    if (!record) {
        throw_script_error(cx, "no valid qel object");
    }
    return record;
}

// The methods of a class whose objects hold a Record: call<body> is the native that finds the
// record of the object it was called on (else throws "no valid qel object") and hands it to body.
template <class Record, const JSClass* clasp>
struct record_methods {
    template <bool (*body)(JSContext*, const JS::CallArgs&, Record&)>
    static bool call(JSContext* cx, unsigned argc, JS::Value* vp)
    {
        // The body is a template argument, so each method gets a plain function with the signature
        // the engine's tables need, with no lookup at run time.
        JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
        Record* record = this_record<Record>(cx, args, *clasp);
        // A null record means this_record has already thrown, so false here is an error the script
        // can catch.
        return record && body(cx, args, *record);
    }
};
using widget_methods = record_methods<widget, &widget_class>;
using media_methods = record_methods<script_media_record, &media_class>;
using grabber_methods = record_methods<script_grabber_record, &grabber_class>;

// Exactly `count` arguments, each turned into a number; false (the script stops) otherwise.
bool read_numbers(JSContext* cx, const JS::CallArgs& args, const char* function, unsigned count, double* numbers)
{
    // A wrong count stops the script beyond its catch blocks, with a text such as "qel.dmx takes 1
    // number, not 3". A failed conversion is an ordinary exception. The caller's array must have
    // room for `count` numbers.
    if (args.length() != count) {
        return qel_script_engine::stop_script(cx, std::string(function) + " takes " + std::to_string(count) +
                                                      (count == 1 ? " number, not " : " numbers, not ") +
                                                      std::to_string(args.length()));
    }
    for (unsigned i = 0; i < count; ++i) {
        // May run the argument's own valueOf, so this belongs before any qel_script_program_time.
        // A value such as undefined converts without error, to NaN.
        if (!JS::ToNumber(cx, args[i], &numbers[i])) {
            return false;
        }
    }
    return true;
}

// A script number as an event key: truncated toward zero, held within the int range, NaN 0.
int32_t script_key(double number)
{
    // Tested first because NaN passes through clamp, and converting it to an integer is undefined.
    if (std::isnan(number)) {
        return 0;
    }
    // The clamp precedes the cast because casting a double outside the int range is undefined. So
    // 2.9 gives 2, -2.9 gives -2 and 1e12 gives 2147483647.
    return static_cast<int32_t>(std::clamp(std::trunc(number), static_cast<double>(INT_MIN), static_cast<double>(INT_MAX)));
}

// On failure the output text is untouched and false is returned, usually with the exception still
// pending. An object's own toString may run here, so call this before suspending the watchdog.
bool text_of(JSContext* cx, JS::HandleValue value, std::string& text)
{
    JS::RootedString string(cx, JS::ToString(cx, value));
    if (!string) {
        return false;
    }
    JS::UniqueChars chars = JS_EncodeStringToUTF8(cx, string);
    if (!chars) {
        return false;
    }
    // Copied up to the first null character: a script string with one inside is cut there.
    text = chars.get();
    return true;
}

bool set_text_result(JSContext* cx, const JS::CallArgs& args, const std::string& text)
{
    // The length is passed explicitly, so text containing null characters arrives whole.
    JSString* string = JS_NewStringCopyUTF8N(cx, JS::UTF8Chars(text.data(), text.size()));
    if (!string) {
        return false;
    }
    args.rval().setString(string);
    return true;
}

// A new object of the class with the record, its prototype the one installed on the global.
JSObject* new_script_object(JSContext* cx, const JSClass& clasp, script_global_slot proto_slot, void* record)
{
    // The prototype comes from the global's slot, not from a lookup by name, so a script that
    // overwrites the name widget still gets working objects from qel.widget().
    JS::RootedObject global(cx, JS::CurrentGlobalOrNull(cx));
    JS::RootedObject proto(cx);
    if (global) {
        const JS::Value stored = JS::GetReservedSlot(global, proto_slot);
        if (stored.isObject()) {
            proto = &stored.toObject();
        }
    }
    JSObject* object = JS_NewObjectWithGivenProto(cx, &clasp, proto);
    // The object takes ownership of the record here. When null is returned the record still
    // belongs to the caller, who must delete it.
    if (object) {
        JS::SetReservedSlot(object, 0, JS::PrivateValue(record));
    }
    return object;
}

// ---- the object qel: live numbers

template <int id>
bool qel_number(JSContext* cx, unsigned argc, JS::Value* vp)
{
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    // The ids match the order of qel_properties: 0 and 1 the canvas, 2 and 3 the render size, 4
    // the frame time, 5 the frame counter. Being getters, they give the value at the moment of
    // reading; change the ids and the table together.
    double value = 0.0;
    if constexpr (id == 0) {
        value = canvas_width.load();
    } else if constexpr (id == 1) {
        value = canvas_height.load();
    } else if constexpr (id == 2 || id == 3) {
        int width = 0;
        int height = 0;
        get_render_size(width, height);
        value = id == 2 ? width : height;
    } else if constexpr (id == 4) {
        value = static_cast<double>(frame_time.load());
    } else {
        value = static_cast<double>(drawn_frame_count.load());
    }
    // A whole number within the int range is stored as an integer, other values as floating point.
    // The engine's repeat rule sees the difference: a function that returns a width of 0 does not
    // repeat.
    args.rval().setNumber(value);
    return true;
}

// ---- the object qel: devices

template <class Device>
bool qel_device_value(JSContext* cx, unsigned argc, JS::Value* vp, const char* function)
{
    // Shared by the devices addressed by two keys. Both pass through script_key, so fractions are
    // dropped and NaN selects key 0.
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    double keys[2] = {0.0, 0.0};
    if (!read_numbers(cx, args, function, 2, keys)) {
        return false;
    }
    args.rval().setNumber(static_cast<double>(
        last_value_or_zero(Device::instance(), script_key(keys[0]), script_key(keys[1]))));
    return true;
}

bool qel_dmx(JSContext* cx, unsigned argc, JS::Value* vp)
{
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    double channel = 0.0;
    if (!read_numbers(cx, args, "qel.dmx", 1, &channel)) {
        return false;
    }
    // One number suffices because the first key is fixed at 0.
    args.rval().setNumber(static_cast<double>(last_value_or_zero(qel_iodmx::instance(), 0, script_key(channel))));
    return true;
}

bool qel_wii(JSContext* cx, unsigned argc, JS::Value* vp)
{
    return qel_device_value<qel_iowii>(cx, argc, vp, "qel.wii");
}

bool qel_midi(JSContext* cx, unsigned argc, JS::Value* vp)
{
    return qel_device_value<qel_iomidi>(cx, argc, vp, "qel.midi");
}

bool qel_keyboard(JSContext* cx, unsigned argc, JS::Value* vp)
{
    return qel_device_value<qel_iokeyboard>(cx, argc, vp, "qel.keyboard");
}

bool qel_send_dmx(JSContext* cx, unsigned argc, JS::Value* vp)
{
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    double numbers[2] = {0.0, 0.0};
    if (!read_numbers(cx, args, "qel.send_dmx", 2, numbers)) {
        return false;
    }
    // Starts after the numbers are read, as reading them may run script code that has to count
    // against the budget.
    qel_script_program_time program(cx);
    // The channel goes on as the double the script gave, without script_key; the value is narrowed
    // to float. The script receives the call's result as true or false.
    args.rval().setBoolean(send_to_dmx_device(numbers[0], static_cast<float>(numbers[1])));
    return true;
}

bool qel_send_midi(JSContext* cx, unsigned argc, JS::Value* vp)
{
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    double numbers[3] = {0.0, 0.0, 0.0};
    if (!read_numbers(cx, args, "qel.send_midi", 3, numbers)) {
        return false;
    }
    // Scripts count MIDI channels from 1.
    qel_script_program_time program(cx);
    // So send_midi(1, 60, 0.5) passes on 0, 60 and 0.5.
    args.rval().setBoolean(send_to_midi_device(numbers[0] - 1.0, numbers[1], static_cast<float>(numbers[2])));
    return true;
}

// ---- the object qel: OSC

constexpr size_t script_osc_buffer_size = 8192;
// These texts are returned to the script as send_osc's result, not thrown, so a script has to
// compare the result to notice an error.
const char* const send_osc_too_few =
    "send_osc error: not enough arguments (host/port/adresspattern/typetags + values)";
const char* const send_osc_bad_port = "send_osc error: cannot read port number";
const char* const send_osc_bad_value = "send_osc error: cannot read argument value";
const char* const send_osc_bad_tag = "send_osc error:  unknown type tag ( not 'i' or 'd' or 'c' or 'b'";
const char* const send_osc_too_large = "send_osc error: the packet does not fit in 8192 bytes";

// Writes one value of a message; the text of the error when it cannot.
const char* write_osc_value(JSContext* cx, char tag, JS::HandleValue value, osc::OutboundPacketStream& packet,
                            std::vector<char>& blob)
{
    // Null means "go on", also when nothing was written. On an error an exception may still be
    // pending, which qel_send_osc clears before it returns the text.
    switch (tag) {
    case 'd': {
        double number = 0.0;
        if (!JS::ToNumber(cx, value, &number)) {
            return send_osc_bad_value;
        }
        // The tag 'd' thus puts a 32-bit float in the packet, and digits beyond its precision are
        // lost.
        packet << static_cast<float>(number);
        return nullptr;
    }
    case 'i': {
        int32_t number = 0;
        // Follows JavaScript's integer conversion, which wraps instead of clamping: 4294967297
        // becomes 1, and NaN becomes 0.
        if (!JS::ToInt32(cx, value, &number)) {
            return send_osc_bad_value;
        }
        packet << static_cast<osc::int32>(number);
        return nullptr;
    }
    case 'c': {
        std::string text;
        if (!text_of(cx, value, text)) {
            return send_osc_bad_value;
        }
        // The stream copies the characters into its buffer at once, so the local string may go.
        packet << text.c_str();
        return nullptr;
    }
    case 'b': {
        bool is_array = false;
        if (!JS::IsArrayObject(cx, value, &is_array)) {
            return send_osc_bad_value;
        }
        if (!is_array) {
            // The message then carries fewer arguments than the script's tags suggest.
            return nullptr;  // no argument, no type tag
        }
        JS::RootedObject array(cx, &value.toObject());
        uint32_t length = 0;
        if (!JS::GetArrayLength(cx, array, &length)) {
            return send_osc_bad_value;
        }
        // Checked before the memory is taken: an empty script array can claim a length of up to
        // 4294967295. Lengths just under the limit pass here, and the stream itself then refuses
        // what no longer fits beside the headers.
        if (length > script_osc_buffer_size) {
            return send_osc_too_large;
        }
        // Replaces what an earlier 'b' in the same message left in the shared vector.
        blob.assign(length, 0);
        JS::RootedValue element(cx);
        for (uint32_t i = 0; i < length; ++i) {
            int32_t number = 0;
            if (!JS_GetElement(cx, array, i, &element) || !JS::ToInt32(cx, element, &number)) {
                if (!JS_IsExceptionPending(cx)) {
                    return send_osc_bad_value;  // stopped, not merely unreadable
                }
                // An element that cannot be read counts as 0 and the rest of the array is still
                // used.
                JS_ClearPendingException(cx);
                number = 0;
            }
            // Clamped to a byte before the cast: 300 becomes 255 and -5 becomes 0.
            blob[i] = static_cast<char>(std::clamp(number, 0, 255));
        }
        packet << osc::Blob(blob.data(), static_cast<osc::osc_bundle_element_size_t>(blob.size()));
        return nullptr;
    }
    default:
        return send_osc_bad_tag;
    }
}

// Returns the host text when it gets through and an error text otherwise. Arguments are the host,
// port, address pattern and type tags, followed by one value per tag.
bool qel_send_osc(JSContext* cx, unsigned argc, JS::Value* vp)
{
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    if (args.length() < 4) {
        return set_text_result(cx, args, send_osc_too_few);
    }
    std::string host;
    std::string address;
    std::string tags;
    // The three texts are converted ahead of the port, so when both are unreadable the script sees
    // the value error, not the port error.
    if (!text_of(cx, args[0], host) || !text_of(cx, args[2], address) || !text_of(cx, args[3], tags)) {
        JS_ClearPendingException(cx);
        return set_text_result(cx, args, send_osc_bad_value);
    }
    int32_t port = 0;
    if (!JS::ToInt32(cx, args[1], &port)) {
        JS_ClearPendingException(cx);
        return set_text_result(cx, args, send_osc_bad_port);
    }
    // The tags "idc" need 4 + 3 = 7 arguments; extra ones are ignored. With this check args[4 + i]
    // below stays within the arguments.
    if (args.length() < 4 + tags.size()) {
        return set_text_result(cx, args, send_osc_too_few);
    }
    std::vector<char> buffer(script_osc_buffer_size);
    std::vector<char> blob;
    // The stream writes into the vector without owning it, so the vector must live, at its size,
    // until the packet has been sent.
    osc::OutboundPacketStream packet(buffer.data(), buffer.size());
    try {
        // In OSC the time tag 1 means "immediately".
        packet << osc::BeginBundle(1) << osc::BeginMessage(address.c_str());
        for (size_t i = 0; i < tags.size(); ++i) {
            // Values are converted while the message is half written; on an error the unfinished
            // packet is dropped with its buffer and nothing is sent.
            if (const char* error = write_osc_value(cx, tags[i], args[4 + i], packet, blob)) {
                JS_ClearPendingException(cx);
                return set_text_result(cx, args, error);
            }
        }
        packet << osc::EndMessage << osc::EndBundle;
    } catch (const osc::Exception&) {
        // oscpack throws when a write would pass the end of the buffer; its other exceptions end
        // with this same text.
        return set_text_result(cx, args, send_osc_too_large);
    }
    qel_osc* hub = qel_osc::instance();
    // Without a hub, or with a port outside 1 to 65535, nothing is sent and the script still gets
    // the host back, so that result does not prove a send.
    if (hub && port > 0 && port <= 65535) {
        qel_script_program_time program(cx);
        hub->sendCore(packet.Data(), packet.Size(), port, hub->host_address(host));
    }
    return set_text_result(cx, args, host);
}

// ---- the classes widget and grabber: objects for a path or a name

// What the program finds for the text: the widget at the path, the grabber element of the name.
struct script_widget_kind {
    using record = widget;
    // A kind supplies what differs between the two classes for the templates below: the record,
    // the class, the prototype's slot, the word used in messages and make().
    static constexpr const JSClass* clasp = &widget_class;
    static constexpr script_global_slot proto = script_slot_widget_proto;
    static constexpr const char* text_word = "path";
    // The path is resolved once, when the object is made. A record comes back whatever the search
    // found; isvalid() tells the script whether a target is there.
    static record* make(const std::string& path) { return new widget(resolve_widget_for_script(path)); }
};

struct script_grabber_kind {
    using record = script_grabber_record;
    static constexpr const JSClass* clasp = &grabber_class;
    static constexpr script_global_slot proto = script_slot_grabber_proto;
    static constexpr const char* text_word = "name";
    static record* make(const std::string& name)
    {
        // Made even when no element has the name or the seam is empty, so that null from
        // script_record_for can mean an unreadable argument.
        auto* made = new script_grabber_record;
        if (qel_script_grabbers* grabbers = script_grabbers_seam.get()) {
            made->element = grabbers->find_element(name);
        }
        return made;
    }
};

// The record for the text of the argument; null when the text cannot be read (the script stops).
template <class Kind>
typename Kind::record* script_record_for(JSContext* cx, JS::HandleValue argument)
{
    // The caller owns the returned record and must either put it in an object's slot or delete it.
    std::string text;
    if (!text_of(cx, argument, text)) {
        return nullptr;
    }
    // The search counts as the program's time; the conversion above is on the script's.
    qel_script_program_time program(cx);
    return Kind::make(text);
}

// qel.widget(path), qel.grabber(name): a new object of the class; null for any other number of
// arguments.
template <class Kind>
bool qel_object_function(JSContext* cx, unsigned argc, JS::Value* vp)
{
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    if (args.length() != 1) {
        // The script goes on with null here, whereas a wrong count after new stops it.
        args.rval().setNull();  // the constructor refuses
        return true;
    }
    typename Kind::record* record = script_record_for<Kind>(cx, args[0]);
    if (!record) {
        return false;
    }
    JSObject* made = new_script_object(cx, *Kind::clasp, Kind::proto, record);
    if (!made) {
        // No object took the record, so no finalizer would free it.
        delete record;
        return false;
    }
    args.rval().setObject(*made);
    return true;
}

// new widget(path), new grabber(name).
template <class Kind>
bool script_object_constructor(JSContext* cx, unsigned argc, JS::Value* vp)
{
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    // Calling widget("x") without new ends here, with an error the script can catch.
    if (!args.isConstructing()) {
        return throw_script_error(cx, "not yet implemented");
    }
    if (args.length() != 1) {
        // Gives texts such as "new widget takes 1 path, not 2 arguments".
        return qel_script_engine::stop_script(cx, std::string("new ") + Kind::clasp->name + " takes 1 " +
                                                      Kind::text_word + ", not " + std::to_string(args.length()) +
                                                      " arguments");
    }
    // The object exists before its record. It is rooted because converting the argument can
    // collect garbage, and if that fails it is left with an empty slot, which the finalizer
    // accepts. Its prototype follows the function used with new, so script subclasses work.
    JS::RootedObject object(cx, JS_NewObjectForConstructor(cx, Kind::clasp, args));
    if (!object) {
        return false;
    }
    typename Kind::record* record = script_record_for<Kind>(cx, args[0]);
    if (!record) {
        return false;
    }
    JS::SetReservedSlot(object, 0, JS::PrivateValue(record));
    args.rval().setObject(*object);
    return true;
}

// ---- the object qel: screenshots

bool qel_makescreenshot(JSContext* cx, unsigned argc, JS::Value* vp)
{
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    // The default name stands unless there is exactly one argument; with two or more they are
    // ignored.
    std::string name = "_vantorell_screenshot";
    if (args.length() == 1 && !text_of(cx, args[0], name)) {
        return false;
    }
    // The screenshot takes plain file names only and never replaces a file. A mapping line's
    // script (what runs for something from outside) may take one a second.
    static script_screenshot_gate gate;
    // The gate is asked only under an outside cause, so console lines do not use up its allowance.
    // Being static, it is shared by the scripts of all globals. A refused request looks to the
    // script just like an accepted one.
    if (outside_cause::active() && !gate.take(frame_time.load())) {
        args.rval().setUndefined();
        return true;
    }
    qel_script_program_time program(cx);
    // Without a renderer the request is dropped quietly.
    if (qel_render* render = qel_render::instance()) {
        render->request_screenshot(name);
    }
    args.rval().setUndefined();
    return true;
}

// install_script_interface puts an object over the name qel, but scripts can still reach this
// function as qel.constructor. Unlike that object, one made here has a record.
bool qel_constructor(JSContext* cx, unsigned argc, JS::Value* vp)
{
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    if (!args.isConstructing()) {
        return throw_script_error(cx, "not implemented");
    }
    JSObject* object = JS_NewObjectForConstructor(cx, &qel_class, args);
    if (!object) {
        return false;
    }
    JS::SetReservedSlot(object, 0, JS::PrivateValue(new qel));
    args.rval().setObject(*object);
    return true;
}

// ---- print_console

bool print_console(JSContext* cx, unsigned argc, JS::Value* vp)
{
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    // The count must be exact: extra values are not joined or skipped but stop the script.
    if (args.length() != 1) {
        return qel_script_engine::stop_script(cx, "print_console takes 1 argument, not " +
                                                      std::to_string(args.length()));
    }
    std::string text;
    if (!text_of(cx, args[0], text)) {
        return false;
    }
    {
        qel_script_program_time program(cx);
        qel_jsconsole::print(wxString::FromUTF8(text) + "\n");
    }
    args.rval().setUndefined();
    return true;
}

// ---- class widget

bool widget_media(JSContext* cx, const JS::CallArgs& args, widget& record)
{
    // A media object is returned even when the widget is gone or is no clip. Its record then stays
    // empty and its methods give undefined instead of throwing.
    auto* made = new script_media_record;
    if (auto* clip = dynamic_cast<qel_clip*>(record.target.get())) {
        // The clip and its source of this moment are kept as a pair. After the clip changes its
        // media this object stays dead, and the script has to call media() again.
        made->clip = record.target;
        made->source = clip->get_media();
    }
    JSObject* object = new_script_object(cx, media_class, script_slot_media_proto, made);
    if (!object) {
        delete made;
        return false;
    }
    args.rval().setObject(*object);
    return true;
}

bool widget_isvalid(JSContext* cx, const JS::CallArgs& args, widget& record)
{
    // Integers, not booleans, so a script function that returns isvalid() asks to repeat while the
    // target exists.
    args.rval().setInt32(record.target.get() ? 1 : 0);
    return true;
}

bool widget_get_value(JSContext* cx, const JS::CallArgs& args, widget& record)
{
    args.rval().setNumber(record.get_value());
    return true;
}

bool widget_set_value(JSContext* cx, const JS::CallArgs& args, widget& record)
{
    double value = 0.0;
    // Read in full before the clock stops in the block below, so a slow valueOf is charged to the
    // script.
    if (!read_numbers(cx, args, "setValue", 1, &value)) {
        return false;
    }
    {
        qel_script_program_time program(cx);
        record.set_value(value);
    }
    args.rval().setUndefined();
    return true;
}

bool widget_animate(JSContext* cx, const JS::CallArgs& args, widget& record)
{
    double n[5] = {0.0, 0.0, 0.0, 0.0, 0.0};
    if (!read_numbers(cx, args, "animate", 5, n)) {
        return false;
    }
    {
        qel_script_program_time program(cx);
        // Four numbers pass unchanged; the fifth is cut to an int by script_key, so 1.9 acts as 1.
        record.animate(n[0], n[1], n[2], n[3], script_key(n[4]));
    }
    args.rval().setUndefined();
    return true;
}

// ---- class media

bool media_constructor(JSContext* cx, unsigned argc, JS::Value* vp)
{
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    if (!args.isConstructing()) {
        return throw_script_error(cx, "not yet implemented");
    }
    // The one argument is required but not used.
    if (args.length() != 1) {
        return qel_script_engine::stop_script(cx, "new media takes 1 argument, not " + std::to_string(args.length()));
    }
    // Only the program hands out media: an object a script makes itself wraps none.
    JSObject* object = JS_NewObjectForConstructor(cx, &media_class, args);
    if (!object) {
        return false;
    }
    // An empty record, not an empty slot: methods then find a record and return undefined, where
    // an empty slot would make them throw "no valid qel object".
    JS::SetReservedSlot(object, 0, JS::PrivateValue(new script_media_record));
    args.rval().setObject(*object);
    return true;
}

// Null covers a clip that is gone, one that now plays something else, and media of another type.
// Use the result straight away and do not keep it.
qel_cached_swf* flash_source(const script_media_record& record)
{
    qel_cached_media* source = record.live_source();
    if (!source || source->get_type_id() != media_type_swf) {
        return nullptr;
    }
    return dynamic_cast<qel_cached_swf*>(source);
}

bool media_get_variable(JSContext* cx, const JS::CallArgs& args, script_media_record& record)
{
    // Set first as the answer for a wrong argument count and for media that is not Flash. These
    // methods let the script go on, where setValue and animate stop it.
    args.rval().setUndefined();
    if (args.length() != 1) {
        return true;
    }
    std::string name;
    if (!text_of(cx, args[0], name)) {
        return false;
    }
    // Looked up after the name is converted, because the conversion can run script code and the
    // check should reflect what the clip plays now.
    if (qel_cached_swf* movie = flash_source(record)) {
        std::string value;
        {
            qel_script_program_time program(cx);
            value = movie->get_flash_variable(name);
        }
        // The value was fetched inside the block, so creating the script's string is back on the
        // script's time.
        return set_text_result(cx, args, value);
    }
    return true;
}

bool media_set_variable(JSContext* cx, const JS::CallArgs& args, script_media_record& record)
{
    args.rval().setUndefined();
    if (args.length() != 2) {
        return true;
    }
    std::string name;
    std::string value;
    // Both texts are converted before the movie is touched, so a failure in the second leaves the
    // variable unchanged.
    if (!text_of(cx, args[0], name) || !text_of(cx, args[1], value)) {
        return false;
    }
    if (qel_cached_swf* movie = flash_source(record)) {
        qel_script_program_time program(cx);
        movie->set_flash_variable(name, value);
    }
    return true;
}

bool media_get_media_name(JSContext* cx, const JS::CallArgs& args, script_media_record& record)
{
    qel_cached_media* source = record.live_source();
    if (!source) {
        args.rval().setUndefined();
        return true;
    }
    // This is the full path with its folders, not the bare file name.
    return set_text_result(cx, args, std::string(source->get_filename().GetFullPath().utf8_str()));
}

// ---- class grabber

// The grabbed area of the element behind the object; false when the object refers to none.
bool grab_size_of(JSContext* cx, const script_grabber_record& record, int& width, int& height)
{
    // Zeroed first, so a missing seam reads as an element that grabs nothing. False is kept for an
    // element that is gone, which callers turn into undefined.
    width = 0;
    height = 0;
    qel_widget* element = record.element.get();
    if (!element) {
        return false;
    }
    if (qel_script_grabbers* grabbers = script_grabbers_seam.get()) {
        qel_script_program_time program(cx);
        grabbers->grab_size(*element, width, height);
    }
    // Negative sizes become 0. grabber_get_data relies on this: a negative int cast to size_t
    // would become an enormous count.
    width = std::max(width, 0);
    height = std::max(height, 0);
    return true;
}

template <bool horizontal>
bool grabber_size(JSContext* cx, const JS::CallArgs& args, script_grabber_record& record)
{
    int width = 0;
    int height = 0;
    if (!grab_size_of(cx, record, width, height)) {
        args.rval().setUndefined();
        return true;
    }
    // A compile-time choice, so one body serves getGrabSizeX and getGrabSizeY.
    args.rval().setInt32(horizontal ? width : height);
    return true;
}

// Returns a flat array with four numbers per pixel, copied out of the grab: changing it does not
// change the element.
bool grabber_get_data(JSContext* cx, const JS::CallArgs& args, script_grabber_record& record)
{
    int width = 0;
    int height = 0;
    if (!grab_size_of(cx, record, width, height)) {
        args.rval().setUndefined();
        return true;
    }
    // Widened before multiplying, so the product is not limited to int. A grab of 320 x 240 gives
    // 307200 entries.
    const size_t count = static_cast<size_t>(width) * static_cast<size_t>(height) * 4;
    // Starts as zeros, so entries that are not written read as 0 in the script.
    std::vector<uint8_t> pixels(count, 0);
    if (count > 0) {
        if (qel_script_grabbers* grabbers = script_grabbers_seam.get()) {
            qel_script_program_time program(cx);
            // The buffer is exactly width x height x 4 bytes by the size just read, and no script
            // code runs in between. The element was found non-null by grab_size_of.
            grabbers->copy_grab(*record.element.get(), pixels.data());
        }
    }
    // With a count of 0 the script gets an empty array, distinct from undefined for a missing
    // element.
    JS::RootedObject array(cx, JS::NewArrayObject(cx, count));
    if (!array) {
        return false;
    }
    for (size_t i = 0; i < count; ++i) {
        // The watchdog runs again here, so filling the array counts against the script's budget,
        // and a large grab uses up more of it.
        if (!JS_SetElement(cx, array, static_cast<uint32_t>(i), static_cast<int32_t>(pixels[i]))) {
            return false;
        }
    }
    args.rval().setObject(*array);
    return true;
}

// ---- tables

const JSPropertySpec qel_properties[] = {
    JS_PSG("width", qel_number<0>, JSPROP_ENUMERATE),
    JS_PSG("height", qel_number<1>, JSPROP_ENUMERATE),
    JS_PSG("outwidth", qel_number<2>, JSPROP_ENUMERATE),
    JS_PSG("outheight", qel_number<3>, JSPROP_ENUMERATE),
    JS_PSG("millis", qel_number<4>, JSPROP_ENUMERATE),
    JS_PSG("framecounter", qel_number<5>, JSPROP_ENUMERATE),
    JS_PS_END,
};

// The number after each native is merely the function's length property. It enforces nothing: the
// natives check their own argument counts.
const JSFunctionSpec qel_functions[] = {
    JS_FN("dmx", qel_dmx, 1, 0),
    JS_FN("wii", qel_wii, 1, 0),
    JS_FN("midi", qel_midi, 2, 0),
    JS_FN("keyboard", qel_keyboard, 2, 0),
    JS_FN("send_dmx", qel_send_dmx, 2, 0),
    JS_FN("send_midi", qel_send_midi, 3, 0),
    JS_FN("send_osc", qel_send_osc, 20, 0),
    JS_FN("widget", qel_object_function<script_widget_kind>, 1, 0),
    JS_FN("grabber", qel_object_function<script_grabber_kind>, 1, 0),
    JS_FN("makescreenshot", qel_makescreenshot, 1, 0),
    JS_FS_END,
};

// Methods that need a record are listed through call<body>, which checks the receiver. A body
// cannot be entered directly, as its signature is not the engine's.
const JSFunctionSpec widget_functions[] = {
    JS_FN("media", widget_methods::call<widget_media>, 0, 0),
    JS_FN("isvalid", widget_methods::call<widget_isvalid>, 0, 0),
    JS_FN("getValue", widget_methods::call<widget_get_value>, 0, 0),
    JS_FN("setValue", widget_methods::call<widget_set_value>, 1, 0),
    JS_FN("animate", widget_methods::call<widget_animate>, 5, 0),
    JS_FS_END,
};

const JSFunctionSpec media_functions[] = {
    JS_FN("getVariable", media_methods::call<media_get_variable>, 1, 0),
    JS_FN("setVariable", media_methods::call<media_set_variable>, 2, 0),
    JS_FN("getMediaName", media_methods::call<media_get_media_name>, 0, 0),
    JS_FS_END,
};

const JSFunctionSpec grabber_functions[] = {
    JS_FN("getGrabSizeX", grabber_methods::call<grabber_size<true>>, 0, 0),
    JS_FN("getGrabSizeY", grabber_methods::call<grabber_size<false>>, 0, 0),
    JS_FN("getData", grabber_methods::call<grabber_get_data>, 0, 0),
    JS_FS_END,
};

// Defined straight on the global, so scripts call print_console without an object in front.
const JSFunctionSpec global_functions[] = {
    JS_FN("print_console", print_console, 1, 0),
    JS_FS_END,
};

}  // namespace

// Expects the global's realm to be entered already, as make_global does. On false the global may
// be half equipped and has to be dropped, which make_global also does.
bool install_script_interface(JSContext* cx, JS::HandleObject global)
{
    // One row per class, so a new class needs a row here and a slot of its own in the global.
    struct class_entry {
        const JSClass* clasp;
        JSNative constructor;
        unsigned arguments;
        const JSPropertySpec* properties;
        const JSFunctionSpec* functions;
        script_global_slot slot;
    };
    const class_entry classes[] = {
        {&qel_class, qel_constructor, 0, qel_properties, qel_functions, script_slot_qel_proto},
        {&media_class, media_constructor, 1, nullptr, media_functions, script_slot_media_proto},
        {&widget_class, script_object_constructor<script_widget_kind>, 1, nullptr, widget_functions,
         script_slot_widget_proto},
        {&grabber_class, script_object_constructor<script_grabber_kind>, 1, nullptr, grabber_functions,
         script_slot_grabber_proto},
    };
    for (const class_entry& entry : classes) {
        // Also defines the constructor on the global under the class's name, which is how new
        // widget(path) is found.
        JS::RootedObject proto(cx, JS_InitClass(cx, global, nullptr, entry.clasp, entry.constructor, entry.arguments,
                                                entry.properties, entry.functions, nullptr, nullptr));
        if (!proto) {
            return false;
        }
        // Kept for new_script_object. The global holds the slot's value, so the prototype survives
        // a script deleting the class's name.
        JS::SetReservedSlot(global, entry.slot, JS::ObjectValue(*proto));
    }
    // The object named qel (in place of the class's constructor of that name) carries no record.
    JS::RootedObject qel_proto(cx, &JS::GetReservedSlot(global, script_slot_qel_proto).toObject());
    // The getters and functions on this prototype do not look at the object they are called on, so
    // a missing record does no harm.
    JS::RootedObject qel_object(cx, JS_NewObjectWithGivenProto(cx, &qel_class, qel_proto));
    // Must come after the loop: JS_InitClass would otherwise put the constructor over this object.
    if (!qel_object || !JS_DefineProperty(cx, global, "qel", qel_object, JSPROP_ENUMERATE)) {
        return false;
    }
    return JS_DefineFunctions(cx, global, global_functions);
}
