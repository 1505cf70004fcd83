"""The real viewer on vivid as a Debian desktop has it: a D-Bus session bus,
PipeWire and WirePlumber running, so that GStreamer's PipeWire device provider
offers the camera too and hides the V4L2 provider's copy (on PipeWire 1.4 the
provider offers nothing to a probe, and V4L2's copy stays). The camera is
listed once, not once a provider, opens with its picture upright, and plays
again after a pause."""

import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import vivid_checks as checks  # noqa: E402
from vivid_checks import harness, live  # noqa: E402

OPTIONS = None


class DesktopSession:
    """A session bus, PipeWire and WirePlumber in a runtime folder of their own;
    stopped, newest first, on leaving."""

    def __init__(self):
        self.runtime = tempfile.mkdtemp(prefix="viewer-session-")
        os.chmod(self.runtime, 0o700)
        self.processes = []
        self.environment = dict(os.environ, XDG_RUNTIME_DIR=self.runtime,
                                DBUS_SESSION_BUS_ADDRESS="unix:path=%s/bus" % self.runtime)
        self.logs = []

    def start(self, artifacts):
        os.makedirs(artifacts, exist_ok=True)
        try:
            self._start(artifacts, "dbus", ["dbus-daemon", "--session", "--nofork", "--nopidfile",
                                            "--address=" + self.environment["DBUS_SESSION_BUS_ADDRESS"]])
            if not harness.wait_until(lambda: os.path.exists(os.path.join(self.runtime, "bus")), timeout=20):
                raise RuntimeError("the session bus never came up")
            self._start(artifacts, "pipewire", ["pipewire"])
            if not harness.wait_until(lambda: os.path.exists(os.path.join(self.runtime, "pipewire-0")),
                                      timeout=30):
                raise RuntimeError("PipeWire never made its socket")
            # WirePlumber with Debian's configuration and one change for the
            # machine, which has no Bluetooth or logind (tests/vm/config).
            self._start(artifacts, "wireplumber", ["wireplumber"],
                        XDG_CONFIG_HOME=os.path.join(os.path.dirname(os.path.abspath(__file__)), "config"))
        except BaseException:
            self.stop()
            raise

    def _start(self, artifacts, name, command, **settings):
        log = open(os.path.join(artifacts, name + ".log"), "wb")
        self.logs.append(log)
        self.processes.append(subprocess.Popen(command, env=dict(self.environment, **settings),
                                               stdin=subprocess.DEVNULL, stdout=log, stderr=subprocess.STDOUT))

    def stop(self):
        for process in reversed(self.processes):
            if process.poll() is None:
                process.terminate()
                try:
                    process.wait(timeout=10)
                except subprocess.TimeoutExpired:
                    process.kill()
                    process.wait()
        self.processes = []
        for log in self.logs:
            log.close()
        self.logs = []
        shutil.rmtree(self.runtime, ignore_errors=True)


def probe_list(environment):
    result = subprocess.run([OPTIONS.probe, "list"], capture_output=True, text=True, timeout=120,
                            env=dict(environment, VIRTUALCAM_DEVICES="",
                                     GST_PLUGIN_PATH=os.path.abspath(OPTIONS.gst_plugins)))
    if result.returncode != 0:
        raise RuntimeError("device_probe list failed: %s" % result.stderr)
    return [line.split("\t") for line in result.stdout.splitlines()]


def pipewire_version():
    said = subprocess.run(["pipewire", "--version"], capture_output=True, text=True, timeout=30).stdout
    found = re.search(r"libpipewire (\d+)\.(\d+)", said)
    return (int(found.group(1)), int(found.group(2))) if found else (0, 0)


def expected_source():
    """Where the camera comes from. GStreamer's PipeWire provider of PipeWire
    1.4 (Debian 13) answers a probe with entries that are not devices, so the
    viewer lists none of its cameras there and the camera comes, once, from
    V4L2's provider; earlier, PipeWire's provider offers it and hides V4L2's
    copy."""
    return "v4l2src" if pipewire_version() >= (1, 4) else "pipewiresrc"


class UnderPipeWire(unittest.TestCase):

    @classmethod
    def setUpClass(cls):
        checks.load_vivid("num_inputs=1", "input_types=0x0")
        cls.reference = checks.reference_frame("/dev/video0", dict(os.environ))
        cls.desktop = DesktopSession()
        cls.desktop.start(os.path.join(OPTIONS.artifacts, "session"))

    @classmethod
    def tearDownClass(cls):
        cls.desktop.stop()
        checks.unload_vivid()

    def wait_for_camera(self, source):
        """The probe's listing once the camera comes from the source (PipeWire
        offers it a moment after WirePlumber starts), or the last listing seen."""
        seen = []

        def listed():
            seen[:] = probe_list(self.desktop.environment)
            return any(listed_source == source for *_, listed_source in seen)

        harness.wait_until(listed, timeout=30, interval=1.0)
        return seen

    def test_the_camera_is_listed_once_opens_and_plays_after_a_pause(self):
        source = expected_source()
        listed = self.wait_for_camera(source)
        self.assertEqual([listed_source for *_, listed_source in listed], [source],
                         "the sources of the devices listed with PipeWire running: %s" % listed)
        # The viewer joins the desktop session.
        live.start_viewer(self, OPTIONS, devices="", name="pipewire", timeout=20, env={
            key: self.desktop.environment[key] for key in ("XDG_RUNTIME_DIR", "DBUS_SESSION_BUS_ADDRESS")})
        session, window = self.session, self.window
        live.click(session, window, "Open")
        shown, image = live.wait_for_client(
            session, window, lambda image: not checks.pane_faults(image, live.LIVE_PANE, self.reference),
            timeout=10.0, name="opened")
        self.assertTrue(shown, "live pane after Open under PipeWire: %s; viewer said: %s" %
                        (checks.pane_faults(image, live.LIVE_PANE, self.reference), session.viewer_errors()))
        # PipeWire's own source comes back from a pause only when restarted.
        live.click(session, window, "Pause")
        time.sleep(1.0 * live.TIME_SCALE)
        held = session.client_area(window, "paused")
        live.click(session, window, "Play")
        resumed, _ = live.wait_for_client(
            session, window, lambda later: later.crop(0, 0, 300, 32).rgb != held.crop(0, 0, 300, 32).rgb,
            timeout=8.0, name="played")
        self.assertTrue(resumed, "Play after Pause brought no fresh frame under PipeWire; viewer said: %s" %
                        session.viewer_errors())
        session.close_window(window)
        self.assertEqual(session.wait_for_exit(timeout=30), 0, session.viewer_errors())


if __name__ == "__main__":
    OPTIONS = checks.vm_test_options(__doc__)
    unittest.main(verbosity=2)
