/*
 * Stores registrations of component classes and media filters as named values in a file registry,
 * and reads them back. Each change first checks the class ids that go into file names, then passes
 * the store's result through stored(), which keeps the error of a failure. register_filter
 * flattens the pins into numbered value names and filters() rebuilds them from the same names, so
 * the two have to change together. The reading methods leave error() untouched: what they cannot
 * read is simply missing from their result.
 */
#include "platform/class_registry.h"

#include <cctype>

namespace platform {

namespace {

// A class and a category with the same id share this file and differ only in their sections. The
// id goes in as it is, so callers test it first.
std::string class_file(const std::string& class_id)
{
    return "CLSID/" + class_id;
}

std::string instance_section(const std::string& instance_key)
{
    return "Instance/" + instance_key;
}

std::string flag(bool value)
{
    return value ? "1" : "0";
}

std::string hexadecimal(uint32_t value)
{
    // The eight digits are filled from the right, one per four bits: for 42, index 9 gets A and
    // index 8 gets 2, which gives 0x0000002A.
    static const char digits[] = "0123456789ABCDEF";
    std::string text = "0x00000000";
    for (int i = 9; i >= 2; --i, value >>= 4) {
        text[static_cast<size_t>(i)] = digits[value & 0xF];
    }
    return text;
}

}  // namespace

class_registry::class_registry(file_registry store_to_use) : store(std::move(store_to_use)) {}

bool class_registry::is_class_id(const std::string& text)
{
    static const char pattern[] = "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}";
    if (text.size() != sizeof(pattern) - 1) {
        return false;
    }
    for (size_t i = 0; i < text.size(); ++i) {
        // Digits of either case pass and the text is not converted, so two spellings of one id
        // give different file names. The cast is needed because isxdigit is undefined for negative
        // values other than EOF.
        const bool matches = pattern[i] == 'X' ? std::isxdigit(static_cast<unsigned char>(text[i])) != 0 : text[i] == pattern[i];
        if (!matches) {
            return false;
        }
    }
    return true;
}

bool class_registry::refuse(const std::string& text)
{
    last_error = text;
    last_errno = 0;
    return false;
}

// A success leaves the previous error in place, so error() tells something only after a call that
// returned false.
bool class_registry::stored(bool done)
{
    if (!done) {
        last_error = store.error();
        last_errno = store.error_number();
    }
    return done;
}

bool class_registry::register_server(const std::string& class_id, const std::string& name,
                                     const std::string& library_path, const std::string& threading_model)
{
    if (!is_class_id(class_id)) {
        return refuse("not a class id: \"" + class_id + "\"");
    }
    // The test for empty comes first because front() on an empty string is undefined.
    if (library_path.empty() || library_path.front() != '/') {
        return refuse("a server library is registered by its absolute path, not \"" + library_path + "\"");
    }
    // The library section is written only once the name is stored; if it then fails, the name
    // stays behind.
    return stored(store.set_section(class_file(class_id), "", {{"Name", name}})) &&
           stored(store.set_section(class_file(class_id), "InprocServer32",
                                    {{"Path", library_path}, {"ThreadingModel", threading_model}}));
}

bool class_registry::unregister_server(const std::string& class_id)
{
    if (!is_class_id(class_id)) {
        return refuse("not a class id: \"" + class_id + "\"");
    }
    return stored(store.remove_file(class_file(class_id)));
}

std::optional<std::string> class_registry::server_library(const std::string& class_id) const
{
    if (!is_class_id(class_id)) {
        return std::nullopt;
    }
    return store.get(class_file(class_id), "InprocServer32", "Path");
}

bool class_registry::register_filter(const std::string& category, const registered_filter& filter)
{
    if (!is_class_id(category) || !is_class_id(filter.class_id)) {
        return refuse("not a class id: \"" + (is_class_id(category) ? filter.class_id : category) + "\"");
    }
    // A filter entered without a key comes back from filters() with its class id as instance_key.
    // unregister_filter needs that same text, since it fills in no default.
    const std::string key = filter.instance_key.empty() ? filter.class_id : filter.instance_key;
    file_registry::values values{
        {"CLSID", filter.class_id},
        {"FriendlyName", filter.friendly_name},
        {"Merit", hexadecimal(filter.merit)},
        {"Version", std::to_string(filter.version)},
        {"Pins", std::to_string(filter.pins.size())},
    };
    for (size_t p = 0; p < filter.pins.size(); ++p) {
        const registered_pin& pin = filter.pins[p];
        const std::string prefix = "Pin" + std::to_string(p) + ".";
        values.emplace_back(prefix + "Name", pin.name);
        values.emplace_back(prefix + "Rendered", flag(pin.rendered));
        values.emplace_back(prefix + "Output", flag(pin.output));
        values.emplace_back(prefix + "Zero", flag(pin.zero));
        values.emplace_back(prefix + "Many", flag(pin.many));
        values.emplace_back(prefix + "ConnectsToFilter", pin.connects_to_filter);
        values.emplace_back(prefix + "ConnectsToPin", pin.connects_to_pin);
        values.emplace_back(prefix + "MediaTypes", std::to_string(pin.media_types.size()));
        for (size_t t = 0; t < pin.media_types.size(); ++t) {
            // The second type of the first pin becomes Pin0.MediaType1. filters() splits the pair
            // at its first blank, so the major type must not contain one.
            values.emplace_back(prefix + "MediaType" + std::to_string(t),
                                pin.media_types[t].first + " " + pin.media_types[t].second);
        }
    }
    return stored(store.set_section(class_file(category), instance_section(key), values));
}

bool class_registry::unregister_filter(const std::string& category, const std::string& instance_key)
{
    if (!is_class_id(category)) {
        return refuse("not a class id: \"" + category + "\"");
    }
    return stored(store.remove_section(class_file(category), instance_section(instance_key)));
}

std::vector<registered_filter> class_registry::filters(const std::string& category) const
{
    std::vector<registered_filter> found;
    if (!is_class_id(category)) {
        return found;
    }
    const std::string prefix = "Instance/";
    for (const std::string& section : store.sections(class_file(category))) {
        if (section.compare(0, prefix.size(), prefix) != 0) {
            continue;
        }
        const std::optional<file_registry::values> values = store.get_section(class_file(category), section);
        if (!values) {
            continue;
        }
        auto value = [&values](const std::string& name) {
            // The first entry of that name counts. A missing one yields an empty text, which makes
            // a flag read as false.
            for (const auto& entry : *values) {
                if (entry.first == name) {
                    return entry.second;
                }
            }
            return std::string();
        };
        auto number = [&value](const std::string& name) {
            return file_registry::parse_number(value(name)).value_or(-1);
        };

        registered_filter filter;
        filter.class_id = value("CLSID");
        filter.friendly_name = value("FriendlyName");
        filter.instance_key = section.substr(prefix.size());
        const long long merit = number("Merit");
        const long long version = number("Version");
        const long long pins = number("Pins");
        // The numbers are still long long here, so a -1 from number() or a merit beyond 32 bits is
        // caught before the casts could turn it into a plausible value. The limit of 64 bounds the
        // pin loop whatever count is stored.
        if (!is_class_id(filter.class_id) || merit < 0 || merit > 0xFFFFFFFFLL || version < 0 || pins < 0 || pins > 64) {
            continue;
        }
        filter.merit = static_cast<uint32_t>(merit);
        filter.version = static_cast<uint32_t>(version);
        bool readable = true;
        for (long long p = 0; p < pins && readable; ++p) {
            const std::string pin_prefix = "Pin" + std::to_string(p) + ".";
            registered_pin pin;
            pin.name = value(pin_prefix + "Name");
            pin.rendered = value(pin_prefix + "Rendered") == "1";
            pin.output = value(pin_prefix + "Output") == "1";
            pin.zero = value(pin_prefix + "Zero") == "1";
            pin.many = value(pin_prefix + "Many") == "1";
            pin.connects_to_filter = value(pin_prefix + "ConnectsToFilter");
            pin.connects_to_pin = value(pin_prefix + "ConnectsToPin");
            const long long types = number(pin_prefix + "MediaTypes");
            // One bad count or pair drops the whole filter, not just its pin: readable ends both
            // loops and keeps the filter out of found. A count of 65 is refused before any type is
            // read.
            readable = types >= 0 && types <= 64;
            for (long long t = 0; t < types && readable; ++t) {
                const std::string pair = value(pin_prefix + "MediaType" + std::to_string(t));
                const size_t blank = pair.find(' ');
                // An absent value has no blank and so fails here. A pair that ends in its blank
                // passes with an empty minor type, as substr accepts the end position.
                readable = blank != std::string::npos;
                if (readable) {
                    pin.media_types.emplace_back(pair.substr(0, blank), pair.substr(blank + 1));
                }
            }
            filter.pins.push_back(pin);
        }
        if (readable) {
            found.push_back(filter);
        }
    }
    return found;
}

}  // namespace platform
