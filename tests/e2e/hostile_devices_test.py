"""The real viewer with virtual devices that misbehave: one that notes every
open, start, stop and close (a release never opens or starts it again), one
that takes a second to open and half a second to close (the window waits for
it once, never twice, also when it is closed during an Open), one with
thousands of formats whose
640 x 480 comes last (it is opened in that size, and Capture fills the whole
still), and one whose name holds a newline and other control characters (the
drop-down list shows it on one line)."""

import os
import re
import shutil
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402
import live_checks as live  # noqa: E402

OPTIONS = None


# The device box's drop-down button, at the right end of the box.
DROP_DOWN_BUTTON = (636 + 193 - 8, 486 + 10)


def popup_windows(session):
    """Geometry of each top-level window other than the main window that is
    bigger than a pixel: the drop-down list while it is open."""
    listing = session.run("xwininfo", "-root", "-children").decode()
    found = []
    for line in listing.splitlines():
        match = re.match(r"\s*0x[0-9a-f]+ (.*?)\s+(\d+)x(\d+)\+(-?\d+)\+(-?\d+)", line)
        if match and harness.MAIN_WINDOW_TITLE not in match.group(1) and int(match.group(2)) > 1:
            found.append(harness.Geometry(int(match.group(4)), int(match.group(5)),
                                          int(match.group(2)), int(match.group(3))))
    return found


def text_lines(image):
    """How many bands of rows hold dark ink (text), inside a 3-pixel margin."""
    bands = 0
    inked_before = False
    for y in range(3, image.height - 3):
        inked = any(live.luminance(image.pixel(x, y)) < 100 for x in range(3, image.width - 3))
        bands += inked and not inked_before
        inked_before = inked
    return bands


class HostileDevices(unittest.TestCase):

    def start(self, devices):
        self.folder = tempfile.mkdtemp(prefix="viewer-hostile-")
        self.addCleanup(shutil.rmtree, self.folder, True)
        self.open_log = os.path.join(self.folder, "open-log")
        live.start_viewer(self, OPTIONS, devices, env={"VIRTUALCAM_OPEN_LOG": self.open_log})

    def open_log_lines(self):
        """The device's open log: "open <kind>", "start <kind>", "play <kind>",
        "pause <kind>", "stop <kind>" and "close <kind>" lines."""
        if not os.path.exists(self.open_log):
            return []
        with open(self.open_log) as log:
            return log.read().split("\n")[:-1]

    def device_close(self):
        live.click(self.session, self.window, "Device Close")
        closed, image = live.wait_for_client(self.session, self.window,
                                             lambda image: live.button_states(image) == live.START_STATES,
                                             name="closed")
        self.assertTrue(closed, live.button_states(image))

    def close_window_and_wait(self):
        self.session.close_window(self.window)
        self.assertEqual(self.session.wait_for_exit(timeout=20 * live.TIME_SCALE), 0,
                         self.session.viewer_errors())

    def test_release_never_opens_the_device_again(self):
        self.start("counting")
        live.open_and_wait_for_picture(self)
        self.assertEqual(self.open_log_lines(), ["open counting", "start counting", "play counting"])
        self.device_close()
        once = ["open counting", "start counting", "play counting", "pause counting", "stop counting",
                "close counting"]
        self.assertEqual(self.open_log_lines(), once)
        live.open_and_wait_for_picture(self)
        self.close_window_and_wait()
        self.assertEqual(self.open_log_lines(), once * 2)

    def test_slow_device_is_waited_for_once_and_closing_during_an_open_ends_cleanly(self):
        self.start("slow")
        live.open_and_wait_for_picture(self)
        self.device_close()
        once = ["open slow", "start slow", "play slow", "pause slow", "stop slow", "close slow"]
        self.assertEqual(self.open_log_lines(), once)
        # The close arrives while the Open still waits for the device.
        live.click(self.session, self.window, "Open")
        self.close_window_and_wait()
        self.assertEqual(self.open_log_lines(), once * 2)

    def test_device_with_thousands_of_formats_is_opened_at_640x480(self):
        self.start("manyformats")
        live.open_and_wait_for_picture(self)
        # A frame of the device's first size would fill only the still's bottom rows.
        live.capture_and_wait_for_still(self, live.picture_faults)

    def test_name_with_control_characters_is_one_line_in_the_drop_down_list(self):
        self.start("ctlname,camera")
        live.open_and_wait_for_picture(self)
        self.session.click(self.window, *DROP_DOWN_BUTTON)
        popups = harness.wait_until(lambda: popup_windows(self.session), timeout=5 * live.TIME_SCALE)
        self.assertEqual(len(popups), 1, "no drop-down list, or more than one")
        where = popups[0]
        time.sleep(0.3 * live.TIME_SCALE)  # until the list is drawn
        screen = self.session.screenshot("drop-down")
        listed = screen.crop(where.x, where.y, where.width, where.height)
        listed.save_png(os.path.join(self.session.artifacts, "list.png"))
        self.assertEqual(text_lines(listed), 2, "the two entries take more than a line each")


if __name__ == "__main__":
    harness.stop_on_sigterm()
    OPTIONS = harness.parse_options(__doc__)
    unittest.main(verbosity=2)
