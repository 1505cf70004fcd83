"""The real viewer on cameras that deliver one kind of format only: Bayer,
H.264, GRAY8, and one whose device says ANY and whose source offers ranges of
sizes. Each opens, shows its live picture upright, unmirrored, in its colours
(or its greys) and moving, and Capture copies it into the right pane. And the
failure lines: a Bayer camera on a machine without bayer2rgb brings the one
message box and a line naming the missing plugin; a busy device's line names
the device and the reason; a device unplugged mid-stream is said once. And
libcamera's log, where its plugin is installed: its INFO lines only when the
user asks for them with LIBCAMERA_LOG_LEVELS."""

import os
import re
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402
import live_checks as live  # noqa: E402

OPTIONS = None


def grey(rgb):
    """The grey level a GRAY8 camera gives a colour: its BT.601 luma."""
    return (live.luminance(rgb),) * 3


# The grey camera's picture: the markers as their luma (red 76, green 150,
# blue 29, the background 128), close enough to tell each from the others.
GREY_MARKS = [(what, x, y, grey(colour)) for what, x, y, colour in live.CAMERA_MARKS]
GREY_TOLERANCE = 12

# A line of libcamera's log at INFO: its time since boot, its thread, its
# level ("[0:16:49.225225927] [20111]  INFO Camera camera_manager.cpp:299
# libcamera v0.0.3", with colour codes between the parts on a terminal).
LIBCAMERA_INFO = re.compile(r"^\[\d+:\d\d:\d\d\.\d+\] \[\d+\] .*\bINFO\b")


class Formats(unittest.TestCase):

    def start(self, devices, hidden_plugins=()):
        # A registry rebuilt without a plugin takes a few seconds more.
        live.start_viewer(self, OPTIONS, devices, hidden_plugins=hidden_plugins, timeout=30)

    def faults(self, image, origin, marks):
        left, top = origin
        tolerance = GREY_TOLERANCE if marks is GREY_MARKS else live.TOLERANCE
        return ["%s: %s at (%d, %d), wanted %s" % (what, image.pixel(left + x, top + y), left + x, top + y,
                                                    colour)
                for what, x, y, colour in marks
                if not live.near(image.pixel(left + x, top + y), colour, tolerance)]

    def check_opens_live_and_captures(self, devices, marks=live.CAMERA_MARKS):
        self.start(devices)

        def faults(image, origin):
            return self.faults(image, origin, marks)

        first = live.open_and_wait_for_picture(self, faults)
        self.assertEqual(live.button_states(first), live.OPEN_STATES)
        moved, _ = live.wait_for_client(
            self.session, self.window, lambda image: live.moving_part(image) != live.moving_part(first),
            timeout=2.0, name="moved")
        self.assertTrue(moved, "the live picture does not move")
        live.capture_and_wait_for_still(self, faults)
        self.assertEqual(self.session.failure_lines(), [], "a failure line on a good open")

    def test_bayer_camera_opens_through_bayer2rgb(self):
        self.check_opens_live_and_captures("bayer")

    def test_h264_camera_opens_through_the_registrys_decoder(self):
        self.check_opens_live_and_captures("h264")

    def test_grey_camera_opens_in_its_greys(self):
        self.check_opens_live_and_captures("gray", GREY_MARKS)

    def test_camera_of_unfixed_caps_opens_in_its_own_format(self):
        self.check_opens_live_and_captures("unfixed")


class FailureLines(unittest.TestCase):

    def open_and_expect_the_error_box(self, devices, hidden_plugins=(), within=5):
        Formats.start(self, devices, hidden_plugins)
        live.click(self.session, self.window, "Open")
        box = self.session.find_window("Error", timeout=within * live.TIME_SCALE)
        time.sleep(0.5)  # a second box would be up by now
        boxes = self.session.run("xdotool", "search", "--name", "^Error$").split()
        self.assertEqual(len(boxes), 1, "not one message box")
        geometry = self.session.geometry(box)
        screen = self.session.screenshot("error-box-screen")
        screen.crop(geometry.x, geometry.y, geometry.width, geometry.height).save_png(
            os.path.join(self.session.artifacts, "error-box.png"))
        # OK sits centred at the box's bottom, 16 pixels from its edge, 26 high.
        self.session.click(box, geometry.width // 2, geometry.height - 16 - 13)
        after, image = live.wait_for_client(self.session, self.window,
                                            lambda image: live.button_states(image) == live.START_STATES,
                                            name="after")
        self.assertTrue(after, live.button_states(image))
        return self.session.failure_lines()

    def test_missing_bayer2rgb_brings_the_box_and_names_the_plugin(self):
        lines = self.open_and_expect_the_error_box("bayer", hidden_plugins=("libgstbayer.so",))
        self.assertEqual(lines, ["render Virtual Bayer Camera: no element 'bayer2rgb': "
                                 "install gstreamer1.0-plugins-bad"])

    def test_unplugged_device_says_so_once(self):
        Formats.start(self, "unplug:15")
        live.open_and_wait_for_picture(self)
        # Its 15 frames are gone in half a second; the source's own "Internal
        # data stream error" that follows is the same failure, not a line.
        said = harness.wait_until(lambda: self.session.failure_lines(), timeout=5 * live.TIME_SCALE)
        time.sleep(0.5)
        self.assertTrue(said, "nothing said of the unplugged device")
        self.assertEqual(self.session.failure_lines(),
                         ["stream Virtual Unplugging Camera: Device was unplugged"])

    def test_busy_device_line_names_the_device_and_the_reason(self):
        lines = self.open_and_expect_the_error_box("busy")
        self.assertEqual(lines, ["open Virtual Busy Camera: Device is busy"])

    def test_stream_that_fails_before_its_first_frame_brings_the_box(self):
        # The box: seconds after the click, at most.
        cases = [
            ("nostart", "start Virtual Camera That Does Not Start: Failed to allocate required memory.", 5),
            ("unplug:0", "start Virtual Unplugging Camera: Device was unplugged", 5),
            # 3 s into the stream, later than the open waits for a first frame:
            # the graph tells the window.
            ("latefail", "stream Virtual Camera That Fails Late: Device stopped before its first frame", 10),
        ]
        for devices, line, within in cases:
            with self.subTest(devices):
                lines = self.open_and_expect_the_error_box(devices, within=within)
                self.assertEqual(lines, [line])
                # Nothing is left open or playing: the window closes and the
                # viewer ends at once.
                self.session.close_window(self.window)
                self.assertEqual(self.session.wait_for_exit(timeout=10 * live.TIME_SCALE), 0)
                self.session.stop()


class LibraryLog(unittest.TestCase):
    """libcamera's device provider logs at INFO each time the viewer lists
    devices, onto the standard error that carries the failure lines."""

    def libcamera_info(self, user_levels):
        """libcamera's INFO lines from a viewer that opens the virtual camera,
        with the user's LIBCAMERA_LOG_LEVELS (None: not set)."""
        live.start_viewer(self, OPTIONS, "camera", env={"LIBCAMERA_LOG_LEVELS": user_levels},
                          name="libcamera-log-" + ("users-levels" if user_levels else "unset"))
        found = subprocess.run(["gst-inspect-1.0", "libcamerasrc"], env=self.session.environment(),
                               stdin=subprocess.DEVNULL, capture_output=True)
        if found.returncode != 0:
            self.skipTest("libcamera's GStreamer plugin is not installed")
        live.open_and_wait_for_picture(self)
        lines = [line for line in self.session.viewer_errors().splitlines() if LIBCAMERA_INFO.match(line)]
        self.session.stop()
        return lines

    def test_libcamera_log_keeps_to_warnings_unless_the_user_sets_its_levels(self):
        # The user's own setting first: it shows that libcamera logs here at all.
        self.assertTrue(self.libcamera_info("*:INFO"), "libcamera logs nothing at INFO")
        self.assertEqual(self.libcamera_info(None), [])


if __name__ == "__main__":
    harness.stop_on_sigterm()
    OPTIONS = harness.parse_options(__doc__)
    unittest.main(verbosity=2)
