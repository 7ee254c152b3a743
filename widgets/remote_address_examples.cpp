/*
 * Builds a list of sample addresses and a regular expression, each the first time its function is
 * called, and hands out a reference to that same object on every later call. Building on first use
 * lets code that runs during static initialization call either function without depending on the
 * order in which source files are initialized. Both objects are const, and the references stay
 * valid until static destruction at exit.
 */
#include "widgets/remote_address_examples.h"

const std::vector<std::string>& osc_address_examples()
{
    // The separators are ordinary elements and count in the indices: the first is at index 6, so
    // "/qel/playlist/gotostart" is at index 7. Code that takes a choice can tell them apart by the
    // leading slash, since every address here starts with "/qel/" and a separator does not.
    static const std::vector<std::string> examples = {
        "/qel/keystone_io_animator", "/qel/set", "/qel/editor", "/qel/trackmanager", "/qel/layermanager",
        "/qel/beatbutton",
        "--------",
        "/qel/playlist/gotostart", "/qel/playlist/gotoprev", "/qel/playlist/play", "/qel/playlist/pause",
        "/qel/playlist/gotonext", "/qel/playlist/gotocue",
        "--------",
        "/qel/set/first", "/qel/set/prev", "/qel/set/play", "/qel/set/next",
        "--------",
        "/qel/render", "/qel/render/opacity", "/qel/render/scale", "/qel/render/scalexy", "/qel/render/translationx",
        "/qel/render/translationy", "/qel/render/rotation", "/qel/render/aspectratio", "/qel/render/reset",
        "/qel/render/effect/1/param/1",
        "--------",
        "/qel/track/1", "/qel/track/active",
        "--------",
        "/qel/preload/1/trigger", "/qel/preload/2/trigger", "/qel/preload/3/trigger",
        "/qel/preload/[put no. here]/trigger",
        "--------",
        "/qel/preload/1/flipflop", "/qel/preload/2/flipflop", "/qel/preload/3/flipflop",
        "/qel/preload/[put no. here]/flipflop",
        "--------",
        "/qel/fixture/1/opacity", "/qel/fixture/2/scale", "/qel/fixture/3/scalexy", "/qel/fixture/4/translationx",
        "/qel/fixture/5/translationy", "/qel/fixture/6/rotation", "/qel/fixture/7/mode", "/qel/fixture/8/aspectratio",
        "/qel/fixture/9/reset", "/qel/fixture/10/clip/speed", "/qel/fixture/11/clip/position",
        "/qel/fixture/12/clip/reset",
        "--------",
        "/qel/track/active/layer/active/opacity", "/qel/track/active/layer/active/scale",
        "/qel/track/active/layer/active/scalexy", "/qel/track/active/layer/active/translationx",
        "/qel/track/active/layer/active/translationy", "/qel/track/active/layer/active/rotation",
        "/qel/track/active/layer/active/mode", "/qel/track/active/layer/active/aspectratio",
        "/qel/track/active/layer/active/reset",
        "--------",
        "/qel/track/active/layer/active/clip/keyin", "/qel/track/active/layer/active/clip/keyout",
        "/qel/track/active/layer/active/clip/speed", "/qel/track/active/layer/active/clip/position",
        "/qel/track/active/layer/active/clip/mode", "/qel/track/active/layer/active/clip/reset",
        "/qel/track/active/layer/active/clip/effect", "/qel/track/active/layer/active/clip/moreeffects",
        "/qel/track/active/layer/active/clip/effectbatch", "/qel/track/active/layer/active/clip/clips",
        "--------",
        "/qel/track/active/layer/active/clip/effect/1/param/1", "/qel/track/active/layer/active/clip/effect/1/param/2",
        "/qel/track/active/layer/active/clip/effect/2/param/1",
        "/qel/track/active/layer/active/clip/effect/1/color/1/red",
        "/qel/track/active/layer/active/clip/effect/1/color/1/green",
        "/qel/track/active/layer/active/clip/effect/1/color/1/blue",
        "/qel/track/active/layer/active/clip/effect/1/color/1/hue",
        "/qel/track/active/layer/active/clip/effect/1/color/1/saturation",
        "/qel/track/active/layer/active/clip/effect/1/color/1/value", "/qel/track/1/layer/1/clip/effect/3/param/2",
        "--------",
        "/qel/keystone/element/1/pivot/col/1/row/1/xposition", "/qel/keystone/element/1/pivot/col/1/row/1/yposition",
    };
    return examples;
}

const std::regex& one_digit_segment_pattern()
{
    // Both slashes are part of the match, so a longer number or one that ends the address is left
    // out: "/qel/fixture/10/clip/speed" has no match, and in
    // "/qel/track/1/layer/1/clip/effect/3/param/2" both 1s and the 3 match but the final 2 does
    // not. A match uses up its closing slash, so one pass over "/1/2/" finds only "/1/". The
    // pattern is static because compiling a std::regex is costly.
    static const std::regex pattern("\\/[0-9]\\/");
    return pattern;
}
