"""A private X server for one test: an Xvfb on a free display (chosen by the
server itself with -displayfd), and the one request a window manager makes
that xdotool has no command for (WM_DELETE_WINDOW), and a click sent as
events for a server without a pointer."""

import ctypes
import ctypes.util
import os
import select
import subprocess
import time

from processes import die_with_parent, end_process

SCREEN_WIDTH = 1600
SCREEN_HEIGHT = 1000


class PrivateXServer:
    """An Xvfb of its own; display is its name (":N") once start() returns.
    extra_arguments go to Xvfb after its own (for instance "-extension
    MIT-SHM"); screen is its size."""

    def __init__(self, log, extra_arguments=(), screen=(SCREEN_WIDTH, SCREEN_HEIGHT)):
        self._log = log
        self._extra_arguments = list(extra_arguments)
        self._screen = screen
        self._process = None
        self.display = None

    @property
    def pid(self):
        return self._process.pid

    def start(self):
        read_end, write_end = os.pipe()
        try:
            self._process = subprocess.Popen(
                ["Xvfb", "-displayfd", str(write_end), "-screen", "0",
                 "%dx%dx24" % self._screen, "-nolisten", "tcp", "-noreset"]
                + self._extra_arguments,
                pass_fds=(write_end,), stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                stderr=self._log, preexec_fn=die_with_parent)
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

    def stop(self):
        end_process(self._process)


class _X11:
    """The few Xlib calls xdotool has no command for."""

    class ClientMessage(ctypes.Structure):
        _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                    ("display", ctypes.c_void_p), ("window", ctypes.c_ulong),
                    ("message_type", ctypes.c_ulong), ("format", ctypes.c_int),
                    ("data", ctypes.c_long * 5)]

    class ButtonEvent(ctypes.Structure):
        _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                    ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("root", ctypes.c_ulong),
                    ("subwindow", ctypes.c_ulong), ("time", ctypes.c_ulong), ("x", ctypes.c_int),
                    ("y", ctypes.c_int), ("x_root", ctypes.c_int), ("y_root", ctypes.c_int),
                    ("state", ctypes.c_uint), ("button", ctypes.c_uint), ("same_screen", ctypes.c_int)]

    _CLIENT_MESSAGE = 33
    _NO_EVENT_MASK = 0
    _BUTTON_PRESS, _BUTTON_RELEASE = 4, 5
    _BUTTON_PRESS_MASK, _BUTTON_RELEASE_MASK = 1 << 2, 1 << 3
    _BUTTON1_MASK = 1 << 8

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
        lib.XDefaultRootWindow.restype = ctypes.c_ulong
        lib.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        lib.XTranslateCoordinates.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_int,
                                              ctypes.c_int, ctypes.POINTER(ctypes.c_int),
                                              ctypes.POINTER(ctypes.c_int), ctypes.POINTER(ctypes.c_ulong)]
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


    def send_click(self, display_name, window, x, y):
        """A press and release of the first button at (x, y) of the window,
        sent to it as events."""
        lib = self.lib
        display = lib.XOpenDisplay(display_name.encode())
        if not display:
            raise RuntimeError("cannot open display %s" % display_name)
        try:
            root = lib.XDefaultRootWindow(display)
            x_root, y_root, child = ctypes.c_int(), ctypes.c_int(), ctypes.c_ulong()
            lib.XTranslateCoordinates(display, window, root, x, y, ctypes.byref(x_root), ctypes.byref(y_root),
                                      ctypes.byref(child))
            for kind, mask, state in [(self._BUTTON_PRESS, self._BUTTON_PRESS_MASK, 0),
                                      (self._BUTTON_RELEASE, self._BUTTON_RELEASE_MASK, self._BUTTON1_MASK)]:
                button = self.ButtonEvent(type=kind, window=window, root=root, x=x, y=y, x_root=x_root.value,
                                          y_root=y_root.value, state=state, button=1, same_screen=1)
                event = (ctypes.c_long * 24)()
                ctypes.memmove(event, ctypes.byref(button), ctypes.sizeof(button))
                if not lib.XSendEvent(display, window, 1, mask, event):
                    raise RuntimeError("XSendEvent failed")
            lib.XSync(display, 0)
        finally:
            lib.XCloseDisplay(display)


def send_click(display_name, window, x, y):
    """A left click at the window's (x, y), sent as events rather than made
    with the pointer (for an X server without one)."""
    _X11().send_click(display_name, window, x, y)


def send_delete_window(display_name, window):
    """Asks the window's client to close it, as a window manager's close button does."""
    _X11().send_delete_window(display_name, window)
