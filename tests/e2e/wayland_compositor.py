"""A private Wayland desktop for one test: Weston on its headless backend with
Xwayland, the X server a Wayland desktop gives its X programs. display is
Xwayland's display name (":N") once start() returns; Weston starts Xwayland
when the first X client connects, and ends it when Weston ends.

Weston runs as root (sway 1.7, Debian 12's, refuses to) and its headless
backend has no input devices: the X server then has no pointer either, and
Xwayland 22 crashes on a pointer warp or an XTEST click. A test's clicks are
therefore sent to the window as events (x_server.send_click)."""

import os
import re
import shutil
import subprocess
import tempfile
import time

from processes import die_with_parent, end_process


class HeadlessWeston:
    """Weston with one output of width x height pixels at the given scale; X
    programs see it width / scale by height / scale (Xwayland 22 and 24 are
    not scale-aware: the compositor magnifies their windows)."""

    def __init__(self, log_path, width, height, scale=1):
        self._log_path = log_path
        self._width, self._height, self._scale = width, height, scale
        self._process = None
        self._runtime = None
        self.display = None

    def start(self):
        # Weston puts Xwayland's socket there, as X servers do, and does not
        # make the folder itself.
        try:
            os.mkdir("/tmp/.X11-unix")
            os.chmod("/tmp/.X11-unix", 0o1777)
        except FileExistsError:
            pass
        # Weston wants a runtime folder of its own user's, mode 0700.
        self._runtime = tempfile.mkdtemp(prefix="viewer-wayland-")
        env = {name: value for name, value in os.environ.items()
               if name not in ("DISPLAY", "WAYLAND_DISPLAY", "XAUTHORITY")}
        env.update(XDG_RUNTIME_DIR=self._runtime, HOME=self._runtime)
        with open(self._log_path, "wb") as log:
            self._process = subprocess.Popen(
                ["weston", "--no-config", "--backend=headless-backend.so", "--width=%d" % self._width,
                 "--height=%d" % self._height, "--scale=%d" % self._scale, "--xwayland",
                 "--socket=wayland-viewer", "--idle-time=0"],
                env=env, stdin=subprocess.DEVNULL, stdout=log, stderr=log, preexec_fn=die_with_parent)
        deadline = time.monotonic() + 20
        while self.display is None:
            if self._process.poll() is not None:
                raise RuntimeError("weston ended (%d): %s" % (self._process.returncode, self._log_tail()))
            if time.monotonic() > deadline:
                raise RuntimeError("weston started no Xwayland: %s" % self._log_tail())
            match = re.search(r"xserver listening on display (:\d+)", self._log_text())
            if match:
                self.display = match.group(1)
            else:
                time.sleep(0.05)

    def stop(self):
        end_process(self._process)
        if self._runtime is not None:
            shutil.rmtree(self._runtime, ignore_errors=True)
            self._runtime = None

    def _log_text(self):
        with open(self._log_path, "rb") as log:
            return log.read().decode(errors="replace")

    def _log_tail(self):
        return self._log_text()[-2000:]
