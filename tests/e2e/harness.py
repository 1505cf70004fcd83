"""Runs the viewer under a private X server for the end-to-end tests.

A Session starts its own X server (x_server.py), gives the viewer a temporary
HOME and XDG_CACHE_HOME, the build's GStreamer plugins and the virtual devices
a test asks for, and then drives it the way a user does: xdotool for the
pointer, xwininfo for geometry, ImageMagick's import for screenshots
(screenshots.py), xdotool's keys for the keyboard, and a real WM_DELETE_WINDOW
message to close a window. There
is no window manager, so an X window's geometry is its client area. What the
tests look for on the screen is in live_checks.py.

Every process a Session starts is ended when it stops, and is also killed by
the kernel should this process die first (processes.py). Only the standard
library is used. The names below that tests use from those files are given
here too, so that a test imports one module.
"""

import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

from processes import die_with_parent, end_process, stop_on_sigterm, wait_until  # noqa: F401
from screenshots import Image, parse_ppm, rendered_text_width  # noqa: F401
from wayland_compositor import HeadlessWeston
from x_server import SCREEN_HEIGHT, SCREEN_WIDTH, PrivateXServer, send_click, send_delete_window  # noqa: F401

MAIN_WINDOW_TITLE = "DirectShow Example"

# The viewer's own lines on its standard error: "<step> <device>: <reason>",
# one for each failure, with these steps (backends/gstreamer/base/failure_report.h
# and its callers). Libraries write there too (libcamera's log, GLib's
# warnings, "libva info: ..."), in their own formats.
FAILURE_STEPS = ("list", "bind", "open", "enumerate inputs", "select input", "read input",
                 "render", "start", "play", "pause", "stream")
FAILURE_LINE = re.compile(r"(?:%s) .+: .+" % "|".join(FAILURE_STEPS))


def add_viewer_options(parser):
    """The options a Session is made from."""
    parser.add_argument("--viewer", required=True, help="the capture-viewer executable")
    parser.add_argument("--gst-plugins", required=True, help="the build's GStreamer plugin folder")
    parser.add_argument("--artifacts", required=True, help="where screenshots and logs are kept")


def parse_options(description):
    """The options CMake passes to every end-to-end test; the rest of the
    command line is left in sys.argv for unittest."""
    parser = argparse.ArgumentParser(description=description)
    add_viewer_options(parser)
    options, rest = parser.parse_known_args()
    sys.argv[1:] = rest
    return options


class Geometry:
    def __init__(self, x, y, width, height):
        self.x, self.y, self.width, self.height = x, y, width, height

    def __repr__(self):
        return "%dx%d+%d+%d" % (self.width, self.height, self.x, self.y)


class Session:
    """One private X server with one viewer in it."""

    def __init__(self, options, name, devices=None, hidden_plugins=(), env=None, xvfb_arguments=(),
                 wayland_scale=None, screen=(SCREEN_WIDTH, SCREEN_HEIGHT), x_resources=None):
        self.viewer_path = os.path.abspath(options.viewer)
        self.xvfb_arguments = list(xvfb_arguments)
        # With a scale, the X server is the Xwayland of a headless Wayland
        # desktop at that output scale, its X screen SCREEN_WIDTH x SCREEN_HEIGHT.
        self.wayland_scale = wayland_scale
        # The Xvfb's screen size, and the X resources a desktop would put on
        # its root window ("Xft.dpi:\t192\n").
        self.screen = screen
        self.x_resources = x_resources
        # None for an installed viewer, which finds its plugins itself.
        self.gst_plugins = options.gst_plugins and os.path.abspath(options.gst_plugins)
        self.artifacts = os.path.abspath(os.path.join(options.artifacts, name))
        self.devices = devices
        self.hidden_plugins = tuple(hidden_plugins)
        self.extra_env = dict(env or {})
        self.display = None
        self.viewer = None
        self.x_server = None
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
            self._start_x_server()
            self._start_viewer()
        except BaseException:
            self.stop()
            raise

    def stop(self):
        end_process(self.viewer)
        if self.x_server is not None:
            self.x_server.stop()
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

    def _start_x_server(self):
        if self.wayland_scale is not None:
            scale = self.wayland_scale
            self.x_server = HeadlessWeston(os.path.join(self.artifacts, "weston.log"), SCREEN_WIDTH * scale,
                                           SCREEN_HEIGHT * scale, scale)
        else:
            self.x_server = PrivateXServer(self._log("xvfb.log"), self.xvfb_arguments, self.screen)
        self.x_server.start()
        self.display = self.x_server.display
        if self.x_resources is not None:
            self.run("xprop", "-root", "-f", "RESOURCE_MANAGER", "8s", "-set", "RESOURCE_MANAGER", self.x_resources)

    def environment(self):
        env = dict(os.environ)
        home = os.path.join(self._temp, "home")
        cache = os.path.join(self._temp, "cache")
        os.makedirs(home, exist_ok=True)
        os.makedirs(cache, exist_ok=True)
        env.update(DISPLAY=self.display, HOME=home, XDG_CACHE_HOME=cache,
                   XDG_CONFIG_HOME=os.path.join(home, ".config"))
        if self.gst_plugins is None:
            env.pop("GST_PLUGIN_PATH", None)
        else:
            env["GST_PLUGIN_PATH"] = self.gst_plugins
        env.pop("XAUTHORITY", None)
        # The desktop's scale is the test's to set: 1 unless it says.
        for name in ("FLTK_SCALING_FACTOR", "GDK_SCALE"):
            env.pop(name, None)
        if self.devices is None:
            env.pop("VIRTUALCAM_DEVICES", None)
        else:
            env["VIRTUALCAM_DEVICES"] = self.devices
        if self.hidden_plugins:
            env.update(GST_PLUGIN_SYSTEM_PATH_1_0=self._plugins_without(self.hidden_plugins),
                       GST_REGISTRY=os.path.join(cache, "registry-without-hidden.bin"))
        # A value of None unsets the variable.
        for name, value in self.extra_env.items():
            if value is None:
                env.pop(name, None)
            else:
                env[name] = value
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
            preexec_fn=die_with_parent)

    def viewer_errors(self):
        """Everything on the viewer's standard error, libraries' lines too."""
        path = os.path.join(self.artifacts, "viewer.err")
        with open(path, "rb") as log:
            return log.read().decode(errors="replace")

    def failure_lines(self):
        """The viewer's own failure lines on its standard error, in order."""
        return [line for line in self.viewer_errors().splitlines() if FAILURE_LINE.fullmatch(line)]

    # --- the viewer's window, through X clients ------------------------------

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
                                  preexec_fn=die_with_parent)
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
            end_process(search, grace=1)
            search.stdout.close()
            search.stderr.close()
        if not ids:
            raise RuntimeError("xdotool found no window %r" % title)
        return int(ids[0])

    def main_window(self):
        return self.find_window(MAIN_WINDOW_TITLE)

    def window_name(self, window):
        return self.run("xdotool", "getwindowname", str(window)).decode().rstrip("\n")

    def window_class(self, window):
        """The two parts of the window's WM_CLASS: instance and class."""
        text = self.run("xprop", "-id", str(window), "-notype", "WM_CLASS").decode()
        parts = re.findall(r'"([^"]*)"', text)
        if len(parts) != 2:
            raise RuntimeError("no WM_CLASS of two parts: %r" % text)
        return parts[0], parts[1]

    def window_icon(self, window):
        """The window's first icon (_NET_WM_ICON): width, height and its pixels
        as 0xAARRGGBB, row by row; None when it has none."""
        text = self.run("xprop", "-id", str(window), "-notype", "-f", "_NET_WM_ICON", "32c",
                        "_NET_WM_ICON").decode()
        numbers = [int(n) for n in re.findall(r"\d+", text.partition("=")[2])]
        if len(numbers) < 2 or len(numbers) < 2 + numbers[0] * numbers[1]:
            return None
        width, height = numbers[0], numbers[1]
        return width, height, numbers[2:2 + width * height]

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
        if self.wayland_scale is not None:
            send_click(self.display, window, x, y)  # Xwayland has no pointer here
            return
        self.run("xdotool", "mousemove", "--window", str(window), str(x), str(y), "click", "1")

    def focus(self, window):
        """Gives the window the keyboard focus, as a window manager would."""
        self.run("xdotool", "windowfocus", "--sync", str(window))

    def keys(self, *keys):
        """Presses keys (xdotool's names: "Tab", "shift+Tab", "alt+Down") one
        after another, into the window that has the focus."""
        self.run("xdotool", "key", "--delay", "50", *keys)

    def screenshot(self, name=None):
        """The whole screen; kept as <name>.png among the artifacts when named."""
        image = parse_ppm(self.run("import", "-window", "root", "-depth", "8", "ppm:-"))
        if name is not None:
            image.save_png(os.path.join(self.artifacts, name + ".png"))
        return image

    def client_area(self, window, name=None):
        """A screenshot of the window's client area; kept as <name>.png, with the
        whole screen as <name>-screen.png, when named."""
        if self.wayland_scale is not None:
            # Xwayland's root window shows nothing: the window's own picture,
            # which holds whatever the window and its children draw.
            client = parse_ppm(self.run("import", "-window", str(window), "-depth", "8", "ppm:-"))
            if name is not None:
                client.save_png(os.path.join(self.artifacts, name + ".png"))
            return client
        where = self.geometry(window)
        screen = self.screenshot(None if name is None else name + "-screen")
        client = screen.crop(where.x, where.y, where.width, where.height)
        if name is not None:
            client.save_png(os.path.join(self.artifacts, name + ".png"))
        return client

    def close_window(self, window):
        """Closes the window the way a window manager's close button does."""
        send_delete_window(self.display, window)

    def wait_for_exit(self, timeout=20):
        """The viewer's exit status, or None when it is still running."""
        try:
            return self.viewer.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            return None
