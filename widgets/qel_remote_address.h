#pragma once
// Remote addresses of widgets: the text paths under "/qel/" by which OSC messages, IO mapping
// lines, scripts, timeline sequences and the canvas's mouse-wheel target name widgets, such as
// "/qel/track/active/layer/2/clip/effect/1/param/3".
//
// An address is found in one of three ways: a few fixed addresses name the managers; a grammar
// of tokens walks from the managers through tracks, layers, clips, effects, preload places, the
// playlist and keystone elements, asking each object for the next step; everything else is
// looked up in the registry's address map, which holds the addresses widgets gave themselves
// (qel_widget::set_address). The toolkit knows none of the managers: the fixed addresses and the
// roots of the grammar ("track", "preload", "keystone", ...) come through the address-roots seam
// below, which the application fills with the roots of every folder.
//
// Callers hold the path resolver (singleton_ref<qel_pathresolver>) around a resolution.
// GUI thread only.

#include "shell/qel_ptr.h"
#include "shell/qel_seam.h"
#include "widgets/qel_widget.h"

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

// The tokens of an address: the parts between slashes, empty parts skipped (so leading, trailing
// and doubled slashes do not count). The objects along an address read their steps from it.
class qel_address_tokens {
public:
    explicit qel_address_tokens(const std::string& path);

    // The next token; empty text once none is left.
    std::string next();
    // The next token as a 0-based index (address_index); -1 once none is left.
    int next_index();
    bool has_next() const { return position < tokens.size(); }
    // Tokens not read yet.
    size_t remaining() const { return tokens.size() - position; }
    // All tokens of the address.
    size_t count() const { return tokens.size(); }

private:
    std::vector<std::string> tokens;
    size_t position = 0;
};

// Whether the token is a whole decimal number (an optional sign and digits, nothing else); the
// number is stored, held within the int range, when value is given.
bool is_whole_number(const std::string& token, int* value = nullptr);
// A number token as a 0-based index: the number minus 1, so "1" is the first item. A token that
// is not a whole number, and "0", give -1, which stands for the active one where an address
// allows it.
int address_index(const std::string& token);

// The widget the address names; empty when it names none. Never throws. The form
// "/qel/fixture/n/..." creates the layer it names when that layer slot is empty.
qel_ptr<qel_widget> resolve_widget_path(const std::string& path);

// The address of a widget that has none of its own, from its parent: the owned-widget path (the
// track manager's, for widgets inside tracks), else the parent's address, "/" and the widget's
// label; empty when neither gives one.
std::string build_widget_path(qel_widget* widget);

// The roots of the grammar, which belong to the managers above the toolkit ("track", "preload",
// "keystone", ...): the program puts them in the seam at start. Each looks its manager up at every
// resolution and names nothing without one. While the seam is empty every address goes to the
// address map.
class qel_address_roots {
public:
    virtual ~qel_address_roots() = default;
    // A fixed address names one object by the whole path ("/qel/editor"); checked before the
    // roots. False when the path is no fixed address.
    virtual bool find_fixed(const std::string& path, qel_ptr<qel_widget>& found) = 0;
    // The rest of "/qel/<root>/..." from the tokens after the root's name; false for a root it
    // does not know, which goes to the address map.
    virtual bool resolve_root(const std::string& root, qel_address_tokens& rest, qel_ptr<qel_widget>& found) = 0;
    // The address of a widget from its owner, for owners the grammar walks through (layers and
    // clips on tracks); empty for any other owner.
    virtual std::string owned_widget_path(const qel_widget* owner, const qel_widget* widget) = 0;
};
extern qel_seam<qel_address_roots> address_roots_seam;

// How saved files refer to a widget: its address when it has one, else its id as "%.6d".
std::string widget_reference_string(const qel_widget* widget);

// Colour pickers answer the names of their channel controls ("red", "green", "blue", "alpha",
// "hue", "saturation", "value") through this interface; addresses of effect colour controls end
// in such a name.
class qel_color_channels {
public:
    // The channel control of that name, empty for any other name.
    virtual qel_ptr<qel_widget> find_channel(const std::string& name) = 0;

protected:
    ~qel_color_channels() = default;
};

// The last step of a colour-control address: for a colour picker (type id 35 that offers its
// channels) the channel the next token names (empty for a missing or unknown name); any other
// widget is the result itself; an empty widget stays empty.
qel_ptr<qel_widget> resolve_color_channel(const qel_ptr<qel_widget>& widget, qel_address_tokens& tokens);

// A tracking pointer to a widget seen as a qel_widget; empty for a widget without a strong owner
// (one made outside the registry, or already leaving it).
qel_ptr<qel_widget> widget_pointer(qel_widget* widget);
template <class T>
qel_ptr<qel_widget> widget_pointer(const qel_ptr<T>& pointer)
{
    return widget_pointer(static_cast<qel_widget*>(pointer.get()));
}
