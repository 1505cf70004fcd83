"""The real viewer on a Wayland desktop, as an X program of its Xwayland: a
headless Weston (wayland_compositor.py) at output scale 1 and 2. The window
comes up at its size, Open lists the devices and shows the moving picture,
Capture copies it, a device that fails to open brings the "Error" box, whose
OK closes it, and closing the window ends the viewer with status 0."""

import os
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402
import live_checks as live  # noqa: E402

OPTIONS = None

CLIENT_SIZE = (1282, 641)
EDIT_FIELD = (636 + 3, 486 + 3, 193 - 20 - 6, 21 - 6)


class OnWayland:
    """The tests, for each output scale (SCALE of the class that mixes it in)."""

    SCALE = None

    def start(self, devices, name):
        live.start_viewer(self, OPTIONS, devices, name="scale%d-%s" % (self.SCALE, name),
                          wayland_scale=self.SCALE, timeout=20)

    def close_and_expect_status_0(self):
        self.session.close_window(self.window)
        self.assertEqual(self.session.wait_for_exit(timeout=20), 0, self.session.viewer_errors())

    def test_open_shows_the_moving_picture_and_capture_copies_it(self):
        self.start("camera", "camera")
        where = self.session.geometry(self.window)
        self.assertEqual((where.width, where.height), CLIENT_SIZE)
        first = live.open_and_wait_for_picture(self)
        self.assertTrue(any(live.luminance(first.pixel(x, y)) < 160
                            for x in range(EDIT_FIELD[0], EDIT_FIELD[0] + EDIT_FIELD[2])
                            for y in range(EDIT_FIELD[1], EDIT_FIELD[1] + EDIT_FIELD[3])),
                        "the device box shows no name after Open")
        moved, _ = live.wait_for_client(
            self.session, self.window, lambda image: live.moving_part(image) != live.moving_part(first),
            timeout=10.0, name="moved")
        self.assertTrue(moved, "the live picture does not move")
        live.capture_and_wait_for_still(self, live.picture_faults)
        self.close_and_expect_status_0()

    def test_a_device_that_fails_to_open_brings_the_error_box(self):
        self.start("busy", "busy")
        live.click(self.session, self.window, "Open")
        box = self.session.find_window("Error", timeout=10)
        geometry = self.session.geometry(box)
        self.session.client_area(box, "error-box")
        # OK sits centred at the box's bottom, 16 pixels from its edge, 26 high.
        self.session.click(box, geometry.width // 2, geometry.height - 16 - 13)
        gone = harness.wait_until(lambda: not self.error_box_shown(), timeout=5)
        self.assertTrue(gone, "the message box stayed after OK")
        self.assertIsNone(self.session.viewer.poll(), "the viewer ended")
        self.close_and_expect_status_0()

    def error_box_shown(self):
        found = subprocess.run(["xdotool", "search", "--name", "^Error$"], env=self.session.environment(),
                               stdin=subprocess.DEVNULL, capture_output=True, timeout=5)
        return bool(found.stdout.split())


class AtScale1(OnWayland, unittest.TestCase):
    SCALE = 1


class AtScale2(OnWayland, unittest.TestCase):
    SCALE = 2


if __name__ == "__main__":
    harness.stop_on_sigterm()
    OPTIONS = harness.parse_options(__doc__)
    unittest.main(verbosity=2)
