"""A private X server for one test: an Xvfb on a free display (chosen by the
server itself with -displayfd), and the one request a window manager makes
that xdotool has no command for (WM_DELETE_WINDOW)."""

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
    MIT-SHM")."""

    def __init__(self, log, extra_arguments=()):
        self._log = log
        self._extra_arguments = list(extra_arguments)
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
                 "%dx%dx24" % (SCREEN_WIDTH, SCREEN_HEIGHT), "-nolisten", "tcp", "-noreset"]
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


def send_delete_window(display_name, window):
    """Asks the window's client to close it, as a window manager's close button does."""
    _X11().send_delete_window(display_name, window)
