"""Helpers for end-to-end tests: run the real orvella in a temporary folder on an X display where
no other test's windows come between the pointer and the program. Importing this module points
DISPLAY at the display ctest handed the test (test.sh starts a few for these tests, each used by
one test at a time) or at ORVELLA_TEST_DISPLAY; without either (a test run by hand) the test
process starts a private Xvfb."""

import atexit
import ctypes
import ctypes.util
import os
import re
import shutil
import socket
import struct
import subprocess
import sys
import tempfile
import time
import xml.etree.ElementTree as ET

BUILD_DIR = os.environ.get("ORVELLA_BUILD_DIR", os.path.join(os.path.dirname(__file__), "..", "..", "build"))
MAIN_TITLE = "Vantorell Orvella 4.2.18"
OUTPUT_TITLE = "Vantorell Output Window"


def _start_private_display():
    read_end, write_end = os.pipe()
    server = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1920x1080x24", "-nolisten", "tcp"],
                              pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write_end)
    number = b""
    with os.fdopen(read_end, "rb") as pipe:
        while not number.endswith(b"\n"):
            chunk = pipe.read(1)
            if not chunk:
                break
            number += chunk
    if not number.strip():
        server.kill()
        raise RuntimeError("Xvfb did not start")
    os.environ["DISPLAY"] = ":" + number.decode().strip()

    def stop():
        server.terminate()
        try:
            server.wait(timeout=10)
        except subprocess.TimeoutExpired:
            server.kill()

    atexit.register(stop)


def _given_display():
    """The display ctest handed this test ("id:display_<n>,slots:1"), else ORVELLA_TEST_DISPLAY."""
    given = os.environ.get("CTEST_RESOURCE_GROUP_0_POINTER_DISPLAYS", "")
    for field in given.split(","):
        if field.startswith("id:display_"):
            return ":" + field[len("id:display_"):]
    return os.environ.get("ORVELLA_TEST_DISPLAY")


def _hold_display():
    """Keeps a connection to the display open while the test runs. An X server resets when its last
    client goes; a program that connects during that reset (the test before on this display has
    just ended) cannot open the display. The keeper is retried until it stays connected, which
    also waits out such a reset."""
    for _ in range(100):
        keeper = subprocess.Popen(["xprop", "-root", "-spy", "_NET_ACTIVE_WINDOW"],
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            keeper.wait(timeout=0.3)
        except subprocess.TimeoutExpired:
            atexit.register(keeper.kill)
            break
        time.sleep(0.1)
    else:
        raise RuntimeError("the display %s does not take connections" % os.environ.get("DISPLAY"))
    # A program of the test before on this display may still be closing its windows.
    deadline = time.monotonic() + 30
    while time.monotonic() < deadline and subprocess.run(["xdotool", "search", "--name", "Vantorell"],
                                                         capture_output=True, text=True).stdout.strip():
        time.sleep(0.2)


if _given_display():
    os.environ["DISPLAY"] = _given_display()
    _hold_display()
else:
    _start_private_display()


class _XImage(ctypes.Structure):
    _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
                ("format", ctypes.c_int), ("data", ctypes.POINTER(ctypes.c_ubyte)), ("byte_order", ctypes.c_int),
                ("bitmap_unit", ctypes.c_int), ("bitmap_bit_order", ctypes.c_int), ("bitmap_pad", ctypes.c_int),
                ("depth", ctypes.c_int), ("bytes_per_line", ctypes.c_int), ("bits_per_pixel", ctypes.c_int),
                ("red_mask", ctypes.c_ulong), ("green_mask", ctypes.c_ulong), ("blue_mask", ctypes.c_ulong),
                ("obdata", ctypes.c_void_p), ("create_image", ctypes.c_void_p), ("destroy_image", ctypes.c_void_p)]


_x11 = None
_screens = {}
_X_ERROR_HANDLER = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)(lambda display, event: 0)


def _screen():
    """This process's connection to the display in DISPLAY and its root window's size."""
    global _x11
    if _x11 is None:
        _x11 = ctypes.CDLL(ctypes.util.find_library("X11"))
        _x11.XOpenDisplay.restype = ctypes.c_void_p
        _x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
        for name in ("XDefaultRootWindow", "XDisplayWidth", "XDisplayHeight", "XDefaultScreen"):
            getattr(_x11, name).restype = ctypes.c_ulong
        _x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        _x11.XDefaultScreen.argtypes = [ctypes.c_void_p]
        _x11.XDisplayWidth.argtypes = _x11.XDisplayHeight.argtypes = [ctypes.c_void_p, ctypes.c_int]
        _x11.XGetImage.restype = ctypes.POINTER(_XImage)
        _x11.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                                   ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
        _x11.XSetErrorHandler(_X_ERROR_HANDLER)
    name = os.environ.get("DISPLAY", "")
    if name not in _screens:
        display = _x11.XOpenDisplay(name.encode())
        if not display:
            raise RuntimeError("cannot open the display %s" % name)
        number = int(_x11.XDefaultScreen(display))
        _screens[name] = (display, _x11.XDefaultRootWindow(display), int(_x11.XDisplayWidth(display, number)),
                          int(_x11.XDisplayHeight(display, number)))
    return _screens[name]


def screen_rgb(left, top, width, height):
    """The screen's pixels in the rectangle, row by row from the top, three bytes (r, g, b) each;
    the part of the rectangle outside the screen is left out (fewer bytes)."""
    display, root, screen_width, screen_height = _screen()
    x0, y0 = max(left, 0), max(top, 0)
    x1, y1 = min(left + width, screen_width), min(top + height, screen_height)
    if x1 <= x0 or y1 <= y0:
        return b""
    image = _x11.XGetImage(display, root, x0, y0, x1 - x0, y1 - y0, 0xFFFFFFFF, 2)  # all planes, ZPixmap
    if not image:
        return b""
    try:
        got = image.contents
        if got.bits_per_pixel != 32:
            raise RuntimeError("a screen of %d bits a pixel" % got.bits_per_pixel)
        raw = ctypes.string_at(got.data, got.bytes_per_line * got.height)
        w = got.width
        if got.bytes_per_line != 4 * w:
            raw = b"".join(raw[r * got.bytes_per_line:r * got.bytes_per_line + 4 * w] for r in range(got.height))
        shifts = [(mask & -mask).bit_length() - 1 for mask in (got.red_mask, got.green_mask, got.blue_mask)]
        rgb = bytearray(w * got.height * 3)
        for channel, shift in enumerate(shifts):
            rgb[channel::3] = raw[shift // 8::4]
        return bytes(rgb)
    finally:
        ctypes.CFUNCTYPE(ctypes.c_int, ctypes.POINTER(_XImage))(image.contents.destroy_image)(image)


def grab(left, top, width, height):
    """The screen's pixels in the rectangle as rows of (r, g, b)."""
    raw = screen_rgb(left, top, width, height)
    pixels = [tuple(raw[i:i + 3]) for i in range(0, len(raw), 3)]
    return [pixels[r * width:(r + 1) * width] for r in range(height)]


def screen_pixel(x, y):
    """The screen's (r, g, b) at (x, y); black outside the screen."""
    raw = screen_rgb(x, y, 1, 1)
    return tuple(raw[:3]) if len(raw) >= 3 else (0, 0, 0)


def test_movie(name):
    """The path of a test movie, made once into the build's test media."""
    media = os.path.join(BUILD_DIR, "test_media")
    out = subprocess.run([sys.executable, os.path.join(os.path.dirname(__file__), "..", "support", "make_test_movies.py"),
                          media, name], capture_output=True, text=True, timeout=300, check=True).stdout
    return os.path.abspath(out.split()[-1])


def free_port():
    """A UDP port on 127.0.0.1 that nothing holds now."""
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def osc_string(text):
    """An OSC string: the text, a NUL and padding to four bytes."""
    data = text.encode() + b"\0"
    return data + b"\0" * ((4 - len(data) % 4) % 4)


def osc_float(address, value):
    """An OSC message of one float."""
    return osc_string(address) + osc_string(",f") + struct.pack(">f", value)


def osc_message(address, types="", *values):
    """An OSC message of the values, typed by the letters of types ("f" float, "i" 32-bit
    integer, "s" string)."""
    packed = {"f": lambda v: struct.pack(">f", v), "i": lambda v: struct.pack(">i", v), "s": osc_string}
    return osc_string(address) + osc_string("," + types) + b"".join(packed[t](v) for t, v in zip(types, values))


def port_taken(port):
    """Whether a program listens on the UDP port of 127.0.0.1 (binding it here then fails)."""
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
        try:
            s.bind(("127.0.0.1", port))
        except OSError:
            return True
        return False


def wait_for(predicate, timeout=90.0, interval=0.1):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        value = predicate()
        if value:
            return value
        time.sleep(interval)
    return predicate()


# The toolkit takes a second press of a button within this time and a few pixels of the first for a
# double click.
DOUBLE_CLICK_SECONDS = 0.45
DOUBLE_CLICK_PIXELS = 5
_last_press = {}


def xdotool(*args):
    if len(args) == 4 and args[:2] == ("mousemove", "--sync") and pointer_position() == (int(args[2]), int(args[3])):
        # A synchronous move to where the pointer already is would wait 15 s for a motion that never comes.
        return ""
    press = args and args[0] in ("click", "mousedown") and args[-1] in ("1", "2", "3")
    if press:
        # Separate presses stay separate, as they would from a person's hand; a double click is
        # asked for with one "click --repeat 2".
        _space_from_last_press(args[-1])
    result = subprocess.run(["xdotool", *args], capture_output=True, text=True, timeout=30)
    if press:
        _last_press[args[-1]] = (time.monotonic(), pointer_position())
    return result.stdout.rstrip("\n")


def _space_from_last_press(button):
    last = _last_press.get(button)
    if not last or not last[1]:
        return
    when, (x, y) = last
    here = pointer_position()
    if here and abs(here[0] - x) <= DOUBLE_CLICK_PIXELS and abs(here[1] - y) <= DOUBLE_CLICK_PIXELS:
        wait = DOUBLE_CLICK_SECONDS - (time.monotonic() - when)
        if wait > 0:
            time.sleep(wait)


def geometry(window):
    """Left, top, width and height of the window on the screen, as "xdotool getwindowgeometry"
    reads them (asked through this process's own connection: tests poll it)."""
    display, _ = _x_calls()
    window = int(window)
    attributes = _XWindowAttributes()
    if not _x11.XGetWindowAttributes(display, window, ctypes.byref(attributes)):
        raise RuntimeError("no window %d" % window)
    if _x_tree(display, window)[0] == attributes.root:
        x, y = attributes.x, attributes.y
    else:
        left, top, child = ctypes.c_int(), ctypes.c_int(), ctypes.c_ulong()
        _x11.XTranslateCoordinates(display, window, attributes.root, 0, 0, ctypes.byref(left), ctypes.byref(top),
                                   ctypes.byref(child))
        x, y = left.value, top.value
    return x, y, attributes.width, attributes.height


def cover_for_a_moment(area, seconds=0.5):
    """Maps a plain white window of this process's own over the rectangle (left, top, width,
    height) of the screen, keeps it there for the given time and takes it away again: what lay
    under it is exposed and has to be drawn again."""
    display, _ = _x_calls()
    root = _screen()[1]
    left, top, width, height = area
    cover = _x11.XCreateSimpleWindow(display, root, left, top, width, height, 0, 0, 0xFFFFFF)
    _x11.XMapRaised(display, cover)
    _x11.XSync(display, 0)
    time.sleep(seconds)
    _x11.XDestroyWindow(display, cover)
    _x11.XSync(display, 0)


def mean_colour(area):
    """The mean (r, g, b) of the middle of the rectangle (left, top, width, height) of the
    screen, the middle half each way; (-1, -1, -1) when none of it is on the screen."""
    left, top, width, height = area
    raw = screen_rgb(left + width // 4, top + height // 4, width // 2, height // 2)
    count = len(raw) // 3
    return tuple(sum(raw[c::3]) // count for c in range(3)) if count else (-1, -1, -1)


def pointer_position():
    """Where the pointer is on the screen (asked of the X server through this process's own
    connection: every press and move asks)."""
    display, _ = _x_calls()
    root = _screen()[1]
    window, child = ctypes.c_ulong(), ctypes.c_ulong()
    x, y, window_x, window_y, mask = ctypes.c_int(), ctypes.c_int(), ctypes.c_int(), ctypes.c_int(), ctypes.c_uint()
    if not _x11.XQueryPointer(display, root, ctypes.byref(window), ctypes.byref(child), ctypes.byref(x),
                              ctypes.byref(y), ctypes.byref(window_x), ctypes.byref(window_y), ctypes.byref(mask)):
        return None
    return x.value, y.value


class _XWindowAttributes(ctypes.Structure):
    _fields_ = [("x", ctypes.c_int), ("y", ctypes.c_int), ("width", ctypes.c_int), ("height", ctypes.c_int),
                ("border_width", ctypes.c_int), ("depth", ctypes.c_int), ("visual", ctypes.c_void_p),
                ("root", ctypes.c_ulong), ("window_class", ctypes.c_int), ("bit_gravity", ctypes.c_int),
                ("win_gravity", ctypes.c_int), ("backing_store", ctypes.c_int), ("backing_planes", ctypes.c_ulong),
                ("backing_pixel", ctypes.c_ulong), ("save_under", ctypes.c_int), ("colormap", ctypes.c_ulong),
                ("map_installed", ctypes.c_int), ("map_state", ctypes.c_int), ("all_event_masks", ctypes.c_long),
                ("your_event_mask", ctypes.c_long), ("do_not_propagate_mask", ctypes.c_long),
                ("override_redirect", ctypes.c_int), ("screen", ctypes.c_void_p)]


_IS_VIEWABLE = 2
_XA_CARDINAL = 6
_XA_STRING = 31
_XA_WM_NAME = 39
_atoms = {}


def _x_calls():
    """The Xlib calls the window queries below make, declared once."""
    display = _screen()[0]
    if not _atoms:
        _x11.XQueryTree.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong),
                                    ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.POINTER(ctypes.c_ulong)),
                                    ctypes.POINTER(ctypes.c_uint)]
        _x11.XGetWindowAttributes.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(_XWindowAttributes)]
        _x11.XGetWindowProperty.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_long,
                                            ctypes.c_long, ctypes.c_int, ctypes.c_ulong,
                                            ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_int),
                                            ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_ulong),
                                            ctypes.POINTER(ctypes.c_void_p)]
        _x11.XInternAtom.restype = ctypes.c_ulong
        _x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
        _x11.XFree.argtypes = [ctypes.c_void_p]
        _x11.XTranslateCoordinates.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_int,
                                               ctypes.c_int, ctypes.POINTER(ctypes.c_int), ctypes.POINTER(ctypes.c_int),
                                               ctypes.POINTER(ctypes.c_ulong)]
        _x11.XQueryPointer.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong),
                                       ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_int),
                                       ctypes.POINTER(ctypes.c_int), ctypes.POINTER(ctypes.c_int),
                                       ctypes.POINTER(ctypes.c_int), ctypes.POINTER(ctypes.c_uint)]
        _x11.XCreateSimpleWindow.restype = ctypes.c_ulong
        _x11.XCreateSimpleWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                                             ctypes.c_uint, ctypes.c_uint, ctypes.c_ulong, ctypes.c_ulong]
        _x11.XMapRaised.argtypes = _x11.XDestroyWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        _x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
    key = os.environ.get("DISPLAY", "")
    if key not in _atoms:
        _atoms[key] = (_x11.XInternAtom(display, b"_NET_WM_NAME", 0), _x11.XInternAtom(display, b"UTF8_STRING", 0),
                       _x11.XInternAtom(display, b"_NET_WM_PID", 0))
    return display, _atoms[key]


def _x_property_text(display, window, atom, kind):
    actual_type, actual_format = ctypes.c_ulong(), ctypes.c_int()
    count, after, data = ctypes.c_ulong(), ctypes.c_ulong(), ctypes.c_void_p()
    if _x11.XGetWindowProperty(display, window, atom, 0, 4096, 0, kind, ctypes.byref(actual_type),
                               ctypes.byref(actual_format), ctypes.byref(count), ctypes.byref(after),
                               ctypes.byref(data)) != 0 or not data.value:
        return ""
    try:
        if actual_format.value != 8:
            return ""
        return ctypes.string_at(data.value, count.value).decode("utf-8", errors="replace")
    finally:
        _x11.XFree(data)


def _x_window_pid(display, window):
    """The process id a window's _NET_WM_PID names, else None."""
    actual_type, actual_format = ctypes.c_ulong(), ctypes.c_int()
    count, after, data = ctypes.c_ulong(), ctypes.c_ulong(), ctypes.c_void_p()
    if _x11.XGetWindowProperty(display, window, _x_calls()[1][2], 0, 1, 0, _XA_CARDINAL, ctypes.byref(actual_type),
                               ctypes.byref(actual_format), ctypes.byref(count), ctypes.byref(after),
                               ctypes.byref(data)) != 0 or not data.value:
        return None
    try:
        if actual_format.value != 32 or count.value < 1:
            return None
        # Format 32 properties come as longs.
        return ctypes.cast(data.value, ctypes.POINTER(ctypes.c_ulong))[0]
    finally:
        _x11.XFree(data)


def _x_title(display, atoms, window):
    """The window's title as xdotool reads it: _NET_WM_NAME, else WM_NAME."""
    net_wm_name, utf8 = atoms[:2]
    return (_x_property_text(display, window, net_wm_name, utf8) or
            _x_property_text(display, window, _XA_WM_NAME, _XA_STRING))


def _x_tree(display, window):
    """The window's parent and children (None and none when the window is gone)."""
    root, parent = ctypes.c_ulong(), ctypes.c_ulong()
    children, count = ctypes.POINTER(ctypes.c_ulong)(), ctypes.c_uint()
    if not _x11.XQueryTree(display, window, ctypes.byref(root), ctypes.byref(parent), ctypes.byref(children),
                           ctypes.byref(count)):
        return None, []
    try:
        return parent.value, [children[i] for i in range(count.value)]
    finally:
        if children:
            _x11.XFree(children)


def windows_named(name, visible_only=False, pid=None):
    """The windows whose title matches the pattern name (a regular expression, any case), as
    "xdotool search --name" lists them: all windows of the display, each before its children;
    with pid, only the windows of that process (by their _NET_WM_PID). Asked of the X server
    through this process's own connection: tests poll this many times a second, and a program
    started for each poll cost as much as the program under test."""
    display, atoms = _x_calls()
    pattern = re.compile(name, re.IGNORECASE)
    found = []

    def visit(window):
        for child in _x_tree(display, window)[1]:
            if pattern.search(_x_title(display, atoms, child)) and (pid is None or
                                                                    _x_window_pid(display, child) == pid):
                attributes = _XWindowAttributes()
                if not visible_only or (_x11.XGetWindowAttributes(display, child, ctypes.byref(attributes)) and
                                        attributes.map_state == _IS_VIEWABLE):
                    found.append(str(child))
            visit(child)

    visit(_screen()[1])
    return found


def window_name(window):
    display, atoms = _x_calls()
    return _x_title(display, atoms, int(window))


def copy_skin(folder):
    """The skin, the mode files and the effect packs the build places beside the program, copied
    beside a program copy in folder."""
    for name in ("skin", "layer-wipe-track", "effects"):
        source = os.path.join(BUILD_DIR, name)
        if os.path.isdir(source):
            shutil.copytree(source, os.path.join(folder, name))


class Installation:
    """A copy of the program in an empty folder; HOME and the runtime folder point there too, so
    the single-instance lock and the user's settings belong to this test alone."""

    def __init__(self, program=None, folder=None):
        self.folder = folder or tempfile.mkdtemp(prefix="orvella-e2e-")
        self.program = os.path.join(self.folder, os.path.basename(program or "orvella"))
        source = program or os.path.join(BUILD_DIR, "orvella")
        try:
            # A link where the folders share a file system: the sanitized program is large.
            os.link(source, self.program)
        except OSError:
            shutil.copy2(source, self.program)
        copy_skin(self.folder)
        self.env = dict(os.environ, HOME=self.folder, XDG_RUNTIME_DIR=self.folder)
        self.processes = []
        self.logs = []

    def path(self, *parts):
        return os.path.join(self.folder, *parts)

    def start(self, *args):
        log = open(self.path("orvella-%d.log" % len(self.processes)), "w")
        self.logs.append(log)
        process = subprocess.Popen([self.program, *args], cwd="/", env=self.env, stdout=log, stderr=subprocess.STDOUT)
        self.processes.append(process)
        return process

    def log_text(self, index=0):
        with open(self.path("orvella-%d.log" % index), errors="replace") as f:
            return f.read()

    def config(self, name="config.xml"):
        return ET.parse(self.path("config", name)).getroot()

    def cleanup(self):
        for process in self.processes:
            if process.poll() is None:
                process.kill()
                process.wait()
        for log in self.logs:
            log.close()
        shutil.rmtree(self.folder, ignore_errors=True)


def settled_geometry(window, timeout=90):
    """The window's geometry once three readings a second apart agree (the window takes its
    configured size once the GL start is over); None when it never settles."""
    sizes = []

    def settled():
        sizes.append(geometry(window))
        time.sleep(1)
        return len(sizes) > 2 and sizes[-1] == sizes[-2] == sizes[-3]

    return sizes[-1] if wait_for(settled, timeout) else None


def drag(start, end, held=None, done=None, timeout=30.0):
    """Drags with the left button from start to end (screen points) in eight steps, as a hand
    would; a held key stays down meanwhile (the program reads the keyboard's state when it handles
    the release, which may be later than the release). With done, the button goes up once done()
    holds; meanwhile the pointer is nudged a pixel and back now and then, since the toolkit may take
    only the first of quick pointer moves. True, or what done() said at the end."""
    xdotool("mousemove", "--sync", str(start[0]), str(start[1]))
    if held:
        xdotool("keydown", held)
    time.sleep(0.3)
    xdotool("mousedown", "1")
    for k in range(1, 9):
        xdotool("mousemove", "--sync", str(start[0] + (end[0] - start[0]) * k // 8),
                str(start[1] + (end[1] - start[1]) * k // 8))
        time.sleep(0.1)
    reached = True
    if done:
        def followed():
            if wait_for(done, 2.0, 0.2):
                return True
            xdotool("mousemove", "--sync", str(end[0] + 1), str(end[1]))
            xdotool("mousemove", "--sync", str(end[0]), str(end[1]))
            return False
        reached = bool(wait_for(followed, timeout, 0)) or bool(done())
    else:
        time.sleep(0.4)
    xdotool("mouseup", "1")
    time.sleep(0.4)
    return reached


def choose_from_menu(main, menu, item, extra=()):
    """Chooses an item of the main window's menu bar from the keyboard, in one go: Alt+F opens the
    first menu, Right moves along the bar (menu counts from 0), Down along the menu (the first item
    is selected when it opens; item counts from 0), then the extra keys and Return. Keys typed
    while the menu opens wait for it, where a click on the bar and keys after a pause may come
    before the menu."""
    xdotool("windowfocus", "--sync", main, "key", "alt+f",
            *(["Right"] * menu + ["Down"] * item + list(extra) + ["Return"]))


def enter_in_dialog(title, text, done=lambda: False, select="ctrl+a", patience=4.0, tries=8):
    """Types the text into the focused field of the visible dialog with that title after the
    select keys (ctrl+l opens a file dialog's location field) and presses Return; again while the
    dialog stays (a file dialog may still be completing the name and let the Return go). True once
    done() holds or the dialog has gone."""
    def gone():
        return done() or not windows_named(title, visible_only=True)

    for _ in range(tries):
        dialogs = windows_named(title, visible_only=True)
        if not dialogs:
            break
        press(dialogs[-1], select)
        xdotool("type", text)
        xdotool("key", "Return")
        if wait_for(gone, patience):
            return True
    return gone()


def enter_file_name(title, name, timeout=30.0):
    """Types the name into the location field of the visible file dialog with that title and
    presses Return, again while the dialog stays (the field may be showing its completions and
    take the first Return). Give a name in the dialog's own folder, not a whole path: the dialog
    reads every folder of a path as it is typed, which under load takes a long time. True once the
    dialog has gone."""
    dialogs = wait_for(lambda: windows_named(title, visible_only=True), timeout)
    if not dialogs:
        return False
    press(dialogs[-1], "ctrl+l")
    xdotool("type", name)
    return answer_dialog(title, "Return", timeout, patience=10.0)


def wait_for_main_window(timeout=120.0):
    windows = wait_for(lambda: [w for w in windows_named("Vantorell Orvella") if window_name(w).startswith(MAIN_TITLE)], timeout)
    return windows[0] if windows else None


def output_window(position, size=None, timeout=60.0):
    """The visible output window and its geometry (left, top, width, height) once it stands at the
    position (x, y) of its settings, and has the size (width, height) where one is given; None and
    an empty box when it never did. The window shows first where and as large as the toolkit puts
    it, and takes the configured place and size as the program's start ends: until then, the screen
    where it will stand shows something else."""
    found = []

    def placed():
        for window in windows_named(OUTPUT_TITLE, visible_only=True):
            try:
                box = geometry(window)
            except RuntimeError:  # gone meanwhile
                continue
            if box[:2] == tuple(position) and (size is None or box[2:] == tuple(size)):
                found[:] = [window, box]
                return True
        return False
    if not wait_for(placed, timeout):
        return None, (0, 0, 0, 0)
    return found[0], found[1]


def answer_dialog(title_part, key="Return", timeout=60.0, patience=4.0, tries=8):
    """Waits for a visible window whose title holds title_part and presses key in it, again while
    it stays (a key pressed while the dialog is still coming up may be lost). True once it went."""
    if not wait_for(lambda: windows_named(title_part, visible_only=True), timeout):
        return False
    for _ in range(tries):
        windows = windows_named(title_part, visible_only=True)
        if not windows:
            return True
        press(windows[-1], key)
        if wait_for(lambda: not windows_named(title_part, visible_only=True), patience):
            return True
    return not windows_named(title_part, visible_only=True)


def viewable(window):
    """Whether the window is mapped and shown on the screen."""
    display, _ = _x_calls()
    attributes = _XWindowAttributes()
    return bool(_x11.XGetWindowAttributes(display, int(window), ctypes.byref(attributes))) and \
        attributes.map_state == _IS_VIEWABLE


def press(window, key):
    """Focuses the window once it shows (a window still being mapped takes no focus, and the key
    would go elsewhere) and types the key as the keyboard would (GTK ignores sent key events)."""
    wait_for(lambda: viewable(window), 10, 0.05)
    xdotool("windowfocus", "--sync", window)
    xdotool("key", key)
