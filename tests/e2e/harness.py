"""Runs the viewer under a private X server for the end-to-end tests.

A Session starts its own Xvfb (a free display chosen with -displayfd), gives
the viewer a temporary HOME and XDG_CACHE_HOME, the build's GStreamer plugins
and the virtual devices a test asks for, and then drives it the way a user
does: xdotool for the pointer, xwininfo for geometry, ImageMagick's import for
screenshots, and a real WM_DELETE_WINDOW message to close a window. There is no
window manager, so an X window's geometry is its client area.

Every process a Session starts is ended when it stops, and is also killed by
the kernel should this process die first. Only the standard library is used.
"""

import argparse
import ctypes
import ctypes.util
import os
import re
import select
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time
import zlib

SCREEN_WIDTH = 1600
SCREEN_HEIGHT = 1000
MAIN_WINDOW_TITLE = "DirectShow Example"

_PR_SET_PDEATHSIG = 1


def parse_options(description):
    """The options CMake passes to every end-to-end test; the rest of the
    command line is left in sys.argv for unittest."""
    parser = argparse.ArgumentParser(description=description)
    parser.add_argument("--viewer", required=True, help="the capture-viewer executable")
    parser.add_argument("--gst-plugins", required=True, help="the build's GStreamer plugin folder")
    parser.add_argument("--artifacts", required=True, help="where screenshots and logs are kept")
    options, rest = parser.parse_known_args()
    sys.argv[1:] = rest
    return options


def _die_with_parent():
    # Runs in the child between fork and exec.
    libc = ctypes.CDLL(None, use_errno=True)
    libc.prctl(_PR_SET_PDEATHSIG, signal.SIGKILL, 0, 0, 0)


def _end_process(process, grace=5.0):
    if process is None or process.poll() is not None:
        return
    process.terminate()
    try:
        process.wait(timeout=grace)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()


class Image:
    """An RGB picture: width, height and three bytes a pixel, rows top down."""

    def __init__(self, width, height, rgb):
        if len(rgb) != width * height * 3:
            raise ValueError("pixel data does not match %d x %d" % (width, height))
        self.width = width
        self.height = height
        self.rgb = rgb

    def pixel(self, x, y):
        if not (0 <= x < self.width and 0 <= y < self.height):
            raise IndexError("pixel (%d, %d) outside %d x %d" % (x, y, self.width, self.height))
        i = (y * self.width + x) * 3
        return tuple(self.rgb[i:i + 3])

    def crop(self, left, top, width, height):
        if left < 0 or top < 0 or left + width > self.width or top + height > self.height:
            raise IndexError("crop outside the picture")
        rows = []
        for y in range(top, top + height):
            start = (y * self.width + left) * 3
            rows.append(self.rgb[start:start + width * 3])
        return Image(width, height, b"".join(rows))

    def save_png(self, path):
        rows = b"".join(b"\0" + self.rgb[y * self.width * 3:(y + 1) * self.width * 3]
                        for y in range(self.height))

        def chunk(kind, data):
            body = kind + data
            return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

        header = struct.pack(">IIBBBBB", self.width, self.height, 8, 2, 0, 0, 0)
        with open(path, "wb") as out:
            out.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) +
                      chunk(b"IDAT", zlib.compress(rows, 6)) + chunk(b"IEND", b""))


def parse_ppm(data):
    """A binary PPM (P6) with 8-bit samples, as ImageMagick writes it."""
    fields = []
    position = 0
    while len(fields) < 4:
        match = re.compile(rb"\s*(#[^\n]*\n\s*)*(\S+)").match(data, position)
        if match is None:
            raise ValueError("not a PPM picture")
        fields.append(match.group(2))
        position = match.end()
    magic, width, height, maxval = fields[0], int(fields[1]), int(fields[2]), int(fields[3])
    if magic != b"P6" or maxval != 255:
        raise ValueError("expected an 8-bit P6 picture, got %r with maxval %d" % (magic, maxval))
    position += 1  # the one whitespace byte after maxval
    return Image(width, height, data[position:position + width * height * 3])


class Geometry:
    def __init__(self, x, y, width, height):
        self.x, self.y, self.width, self.height = x, y, width, height

    def __repr__(self):
        return "%dx%d+%d+%d" % (self.width, self.height, self.x, self.y)


class _X11:
    """The few Xlib calls xdotool has no command for."""

    class ClientMessage(ctypes.Structure):
        _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                    ("display", ctypes.c_void_p), ("window", ctypes.c_ulong),
                    ("message_type", ctypes.c_ulong), ("format", ctypes.c_int),
                    ("data", ctypes.c_long * 5)]

    _CLIENT_MESSAGE = 33
    _NO_EVENT_MASK = 0

    def __init__(self):
        name = ctypes.util.find_library("X11") or "libX11.so.6"
        lib = ctypes.CDLL(name)
        lib.XOpenDisplay.restype = ctypes.c_void_p
        lib.XOpenDisplay.argtypes = [ctypes.c_char_p]
        lib.XInternAtom.restype = ctypes.c_ulong
        lib.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
        lib.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long,
                                   ctypes.c_void_p]
        lib.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
        lib.XCloseDisplay.argtypes = [ctypes.c_void_p]
        self.lib = lib

    def send_delete_window(self, display_name, window):
        """Asks the window's client to close it, as a window manager does."""
        lib = self.lib
        display = lib.XOpenDisplay(display_name.encode())
        if not display:
            raise RuntimeError("cannot open display %s" % display_name)
        try:
            message = self.ClientMessage()
            message.type = self._CLIENT_MESSAGE
            message.window = window
            message.message_type = lib.XInternAtom(display, b"WM_PROTOCOLS", 0)
            message.format = 32
            message.data[0] = lib.XInternAtom(display, b"WM_DELETE_WINDOW", 0)
            message.data[1] = 0  # CurrentTime
            event = (ctypes.c_long * 24)()  # an XEvent is 24 longs, whatever its kind
            ctypes.memmove(event, ctypes.byref(message), ctypes.sizeof(message))
            if not lib.XSendEvent(display, window, 0, self._NO_EVENT_MASK, event):
                raise RuntimeError("XSendEvent failed")
            lib.XSync(display, 0)
        finally:
            lib.XCloseDisplay(display)


class Session:
    """One private X server with one viewer in it."""

    def __init__(self, options, name, devices=None, hidden_plugins=(), env=None):
        self.viewer_path = os.path.abspath(options.viewer)
        self.gst_plugins = os.path.abspath(options.gst_plugins)
        self.artifacts = os.path.abspath(os.path.join(options.artifacts, name))
        self.devices = devices
        self.hidden_plugins = tuple(hidden_plugins)
        self.extra_env = dict(env or {})
        self.display = None
        self.viewer = None
        self._xvfb = None
        self._temp = None
        self._logs = []

    # --- starting and stopping -------------------------------------------------

    def __enter__(self):
        self.start()
        return self

    def __exit__(self, *exc):
        self.stop()
        return False

    def start(self):
        shutil.rmtree(self.artifacts, ignore_errors=True)
        os.makedirs(self.artifacts)
        self._temp = tempfile.mkdtemp(prefix="viewer-e2e-")
        try:
            self._start_xvfb()
            self._start_viewer()
        except BaseException:
            self.stop()
            raise

    def stop(self):
        _end_process(self.viewer)
        _end_process(self._xvfb)
        for log in self._logs:
            log.close()
        self._logs = []
        if self._temp is not None:
            shutil.rmtree(self._temp, ignore_errors=True)
            self._temp = None

    def _log(self, name):
        log = open(os.path.join(self.artifacts, name), "wb")
        self._logs.append(log)
        return log

    def _start_xvfb(self):
        read_end, write_end = os.pipe()
        try:
            self._xvfb = subprocess.Popen(
                ["Xvfb", "-displayfd", str(write_end), "-screen", "0",
                 "%dx%dx24" % (SCREEN_WIDTH, SCREEN_HEIGHT), "-nolisten", "tcp", "-noreset"],
                pass_fds=(write_end,), stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                stderr=self._log("xvfb.log"), preexec_fn=_die_with_parent)
            os.close(write_end)
            write_end = None
            number = b""
            deadline = time.monotonic() + 20
            while not number.endswith(b"\n"):
                remaining = deadline - time.monotonic()
                if remaining <= 0 or not select.select([read_end], [], [], remaining)[0]:
                    raise RuntimeError("Xvfb did not report its display")
                chunk = os.read(read_end, 16)
                if not chunk:
                    raise RuntimeError("Xvfb ended before reporting its display")
                number += chunk
            self.display = ":" + number.decode().strip()
        finally:
            os.close(read_end)
            if write_end is not None:
                os.close(write_end)

    def environment(self):
        env = dict(os.environ)
        home = os.path.join(self._temp, "home")
        cache = os.path.join(self._temp, "cache")
        os.makedirs(home, exist_ok=True)
        os.makedirs(cache, exist_ok=True)
        env.update(DISPLAY=self.display, HOME=home, XDG_CACHE_HOME=cache,
                   XDG_CONFIG_HOME=os.path.join(home, ".config"), GST_PLUGIN_PATH=self.gst_plugins)
        env.pop("XAUTHORITY", None)
        if self.devices is None:
            env.pop("VIRTUALCAM_DEVICES", None)
        else:
            env["VIRTUALCAM_DEVICES"] = self.devices
        if self.hidden_plugins:
            env.update(GST_PLUGIN_SYSTEM_PATH_1_0=self._plugins_without(self.hidden_plugins),
                       GST_REGISTRY=os.path.join(cache, "registry-without-hidden.bin"))
        env.update(self.extra_env)
        return env

    def _plugins_without(self, hidden):
        """A folder of links to the system's GStreamer plugins but the hidden
        files (libgstbayer.so, ...), as if their packages were not installed."""
        folder = os.path.join(self._temp, "system-plugins")
        if not os.path.isdir(folder):
            system = subprocess.run(["pkg-config", "--variable=pluginsdir", "gstreamer-1.0"],
                                    capture_output=True, check=True, text=True).stdout.strip()
            os.makedirs(folder)
            for name in os.listdir(system):
                if name not in hidden:
                    os.symlink(os.path.join(system, name), os.path.join(folder, name))
        return folder

    def _start_viewer(self):
        self.viewer = subprocess.Popen(
            [self.viewer_path], env=self.environment(), stdin=subprocess.DEVNULL,
            stdout=self._log("viewer.out"), stderr=self._log("viewer.err"),
            preexec_fn=_die_with_parent)

    def viewer_errors(self):
        path = os.path.join(self.artifacts, "viewer.err")
        with open(path, "rb") as log:
            return log.read().decode(errors="replace")

    # --- the X server ----------------------------------------------------------

    def run(self, *command, timeout=20):
        """Runs a client of the session's display and gives its standard output."""
        result = subprocess.run(list(command), env=self.environment(), stdin=subprocess.DEVNULL,
                                capture_output=True, timeout=timeout)
        if result.returncode != 0:
            raise RuntimeError("%s failed (%d): %s" % (" ".join(command), result.returncode,
                                                       result.stderr.decode(errors="replace")))
        return result.stdout

    def find_window(self, title, timeout=30):
        """The id of the top-level window with that title, once it is there."""
        search = subprocess.Popen(["xdotool", "search", "--sync", "--name", "^%s$" % re.escape(title)],
                                  env=self.environment(), stdin=subprocess.DEVNULL,
                                  stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                  preexec_fn=_die_with_parent)
        deadline = time.monotonic() + timeout
        try:
            while search.poll() is None:
                if self.viewer.poll() is not None:
                    raise RuntimeError("the viewer ended (%d) before showing %r: %s" %
                                       (self.viewer.returncode, title, self.viewer_errors()))
                if time.monotonic() > deadline:
                    raise RuntimeError("no window %r after %d s" % (title, timeout))
                time.sleep(0.05)
            ids = search.stdout.read().split()
        finally:
            _end_process(search, grace=1)
            search.stdout.close()
            search.stderr.close()
        if not ids:
            raise RuntimeError("xdotool found no window %r" % title)
        return int(ids[0])

    def main_window(self):
        return self.find_window(MAIN_WINDOW_TITLE)

    def window_name(self, window):
        return self.run("xdotool", "getwindowname", str(window)).decode().rstrip("\n")

    def geometry(self, window):
        info = self.run("xwininfo", "-id", str(window)).decode()

        def field(label):
            match = re.search(r"^\s*%s:\s*(-?\d+)" % re.escape(label), info, re.MULTILINE)
            if match is None:
                raise RuntimeError("xwininfo gave no %r:\n%s" % (label, info))
            return int(match.group(1))

        return Geometry(field("Absolute upper-left X"), field("Absolute upper-left Y"),
                        field("Width"), field("Height"))

    def request_size(self, window, width, height):
        self.run("xdotool", "windowsize", str(window), str(width), str(height))

    def click(self, window, x, y):
        """A left click at client coordinates of the window."""
        self.run("xdotool", "mousemove", "--window", str(window), str(x), str(y), "click", "1")

    def screenshot(self, name=None):
        """The whole screen; kept as <name>.png among the artifacts when named."""
        image = parse_ppm(self.run("import", "-window", "root", "-depth", "8", "ppm:-"))
        if name is not None:
            image.save_png(os.path.join(self.artifacts, name + ".png"))
        return image

    def client_area(self, window, name=None):
        """A screenshot of the window's client area; kept as <name>.png, with the
        whole screen as <name>-screen.png, when named."""
        where = self.geometry(window)
        screen = self.screenshot(None if name is None else name + "-screen")
        client = screen.crop(where.x, where.y, where.width, where.height)
        if name is not None:
            client.save_png(os.path.join(self.artifacts, name + ".png"))
        return client

    def close_window(self, window):
        """Closes the window the way a window manager's close button does."""
        _X11().send_delete_window(self.display, window)

    def wait_for_exit(self, timeout=20):
        """The viewer's exit status, or None when it is still running."""
        try:
            return self.viewer.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            return None


def rendered_text_width(text, family="sans", pixels=11):
    """How wide ImageMagick draws the text in the face fontconfig gives for the
    family, at that size in pixels: what a correctly drawn label measures."""
    font = subprocess.run(["fc-match", "-f", "%{file}", family], capture_output=True, check=True,
                          text=True).stdout
    # Debian's ImageMagick 6 under its own name, in case another "convert" is first on PATH.
    convert = shutil.which("convert-im6.q16") or "convert"
    result = subprocess.run([convert, "-density", "72", "-font", font, "-pointsize", str(pixels),
                             "label:" + text, "-trim", "-format", "%w", "info:"],
                            capture_output=True, check=True, text=True)
    return int(result.stdout)


def wait_until(condition, timeout=5.0, interval=0.05):
    """Polls condition until it gives a true value, or the time is up; gives its
    last value."""
    deadline = time.monotonic() + timeout
    while True:
        value = condition()
        if value or time.monotonic() > deadline:
            return value
        time.sleep(interval)


def stop_on_sigterm():
    """Turns SIGTERM into SystemExit, so that sessions stop cleanly when a test
    runner ends this process."""
    signal.signal(signal.SIGTERM, lambda signum, frame: sys.exit(128 + signum))
