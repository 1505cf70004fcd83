"""The real viewer with each kind of virtual device first in the list: the
capture card shows its composite input's colour bars; a busy device brings the
"Error" message box and leaves Open enabled; no device makes Open do nothing
(but say why on standard error);
a device without 640 x 480 opens in its own size and fills the pane; a device
unplugged mid-stream leaves the viewer working. And the device box's names: a
Hangul name drawn as Hangul; a name wider than the box shown from its
beginning; an empty name, or one too long for the list's 100 bytes, ending the
listing with nothing selected."""

import os
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402
import live_checks as live  # noqa: E402

OPTIONS = None


# The device box's edit field, without the drop-down button at its right end.
EDIT_FIELD = (636, 486, 193 - 20, 21)
TEXT_PIXELS = 11  # the form's font size


def edit_field_ink(image):
    """The first and last columns of the edit field's text (pixels much darker
    than its white), or None when it shows none."""
    left, top, width, height = EDIT_FIELD
    columns = [x for x in range(left + 3, left + width - 3) for y in range(top + 3, top + height - 3)
               if live.luminance(image.pixel(x, y)) < 160]
    return (min(columns), max(columns)) if columns else None


class WithDevices(unittest.TestCase):

    def start(self, devices):
        live.start_viewer(self, OPTIONS, devices)

    def error_box(self, timeout):
        """The id of the "Error" message box once it shows, else None."""
        try:
            return self.session.find_window("Error", timeout=timeout)
        except RuntimeError:
            return None

    def test_capture_card_shows_the_composite_colour_bars(self):
        self.start("card")
        live.open_and_wait_for_picture(self, live.colour_bar_faults, name="bars")
        live.capture_and_wait_for_still(self, live.colour_bar_faults)

    def test_busy_device_shows_the_error_box_and_open_stays_enabled(self):
        self.start("busy")
        live.click(self.session, self.window, "Open")
        box = self.error_box(timeout=5)
        self.assertIsNotNone(box, "no message box")
        geometry = self.session.geometry(box)
        screen = self.session.screenshot("error-box-screen")
        screen.crop(geometry.x, geometry.y, geometry.width, geometry.height).save_png(
            os.path.join(self.session.artifacts, "error-box.png"))
        self.assertEqual(self.session.window_name(box), "Error")
        # OK sits centred at the box's bottom, 16 pixels from its edge, 26 high.
        self.session.click(box, geometry.width // 2, geometry.height - 16 - 13)
        gone = harness.wait_until(lambda: self.error_box(timeout=0.2) is None, timeout=5)
        self.assertTrue(gone, "the message box stayed after OK")
        after, image = live.wait_for_client(self.session, self.window,
                                            lambda image: live.button_states(image) == live.START_STATES,
                                            name="after")
        self.assertTrue(after, live.button_states(image))
        self.assertTrue(live.plain(image, 0, 0, 636, 480), "something shows in the live pane")
        self.assertIsNone(self.session.viewer.poll(), "the viewer ended")

    def test_no_device_makes_open_do_nothing(self):
        self.start("")
        before = self.session.client_area(self.window)
        live.click(self.session, self.window, "Open")
        self.assertIsNone(self.error_box(timeout=1.5), "a message box came up")
        image = self.session.client_area(self.window, "after")
        self.assertEqual(live.button_states(image), live.START_STATES)
        self.assertEqual(image.crop(0, 0, 636, 480).rgb, before.crop(0, 0, 636, 480).rgb)
        # The box says nothing; standard error says why, once for the click
        # (on a slow machine the listing may still be under way).
        deadline = time.monotonic() + 5 * live.TIME_SCALE
        while not self.session.failure_lines() and time.monotonic() < deadline:
            time.sleep(0.05)
        self.assertEqual(self.session.failure_lines(), ["list video devices: no video capture device found"])

    def test_device_without_640x480_opens_in_its_size_and_fills_the_pane(self):
        self.start("no640")
        # 320 x 240 scaled to the pane: the marks where the 640 x 480 picture has them.
        image = live.open_and_wait_for_picture(self)
        self.assertEqual(live.button_states(image), live.OPEN_STATES)
        # Capture shows the live pane's picture: the 320 x 240 frame scaled to
        # 640 x 480, upright.
        live.click(self.session, self.window, "Capture")
        captured, image = live.wait_for_client(
            self.session, self.window, lambda image: not live.picture_faults(image, live.STILL_PANE),
            name="captured")
        self.assertTrue(captured, live.picture_faults(image, live.STILL_PANE))
        # The viewer answers: Device Close works.
        live.click(self.session, self.window, "Device Close")
        closed, image = live.wait_for_client(self.session, self.window,
                                             lambda image: live.button_states(image) == live.START_STATES)
        self.assertTrue(closed, live.button_states(image))

    def test_unplugged_device_leaves_the_viewer_working(self):
        self.start("unplug:15")
        live.open_and_wait_for_picture(self)
        time.sleep(1.0)  # its 15 frames are long gone
        stopped = self.session.client_area(self.window, "unplugged")
        time.sleep(0.3)
        self.assertEqual(live.moving_part(self.session.client_area(self.window)), live.moving_part(stopped))
        live.capture_and_wait_for_still(self, live.picture_faults)
        live.close_and_wait_for_empty_pane(self)
        live.open_and_wait_for_picture(self, name="reopened")
        self.assertIsNone(self.session.viewer.poll(), "the viewer ended")

    def test_hangul_name_is_drawn_as_hangul(self):
        self.start("hangul,camera")
        image = live.open_and_wait_for_picture(self)
        ink = edit_field_ink(image)
        self.assertIsNotNone(ink, "the device box shows no text")
        # Missing glyphs would be drawn as boxes of another width.
        self.assertAlmostEqual(ink[1] - ink[0] + 1,
                               harness.rendered_text_width("가상 카메라", "NanumGothic", TEXT_PIXELS), delta=3)

    def test_name_wider_than_the_box_shows_its_beginning(self):
        long_name, common_words = "Virtual Camera With Thousands Of Formats", "Virtual Camera"
        self.assertGreater(harness.rendered_text_width(long_name), EDIT_FIELD[2], "the name fits the box")
        shown = {}
        for devices in ("camera", "manyformats"):
            live.start_viewer(self, OPTIONS, devices, name="wide-name-" + devices)
            shown[devices] = live.open_and_wait_for_picture(self)
            self.session.stop()
        # The camera's description begins as the long name does: the same
        # pixels up to the column after those words.
        ink = edit_field_ink(shown["camera"])
        self.assertIsNotNone(ink, "the device box shows no name for the camera")
        left, top, _, height = EDIT_FIELD
        width = ink[0] + harness.rendered_text_width(common_words) + 1 - left
        self.assertTrue(shown["manyformats"].crop(left, top, width, height).rgb ==
                        shown["camera"].crop(left, top, width, height).rgb,
                        "the device box does not begin with %r (wide-name-*/opened.png)" % common_words)

    def test_empty_name_ends_the_listing_with_nothing_selected(self):
        self.start("nameless,camera")
        live.click(self.session, self.window, "Open")
        self.assertIsNone(self.error_box(timeout=1.5), "a message box came up")
        image = self.session.client_area(self.window, "after-open")
        self.assertIsNone(edit_field_ink(image), "an entry is selected")
        self.assertEqual(live.button_states(image), live.START_STATES)
        self.assertTrue(live.plain(image, 0, 0, *live.PANE), "something shows in the live pane")

    def test_name_longer_than_the_list_allows_ends_the_listing(self):
        self.start("longname,camera")
        live.click(self.session, self.window, "Open")
        _, image = live.wait_for_client(self.session, self.window, lambda image: False, timeout=1.5,
                                        name="after-open")
        self.assertIsNone(edit_field_ink(image), "an entry is selected")
        self.assertEqual(live.button_states(image), live.START_STATES)
        self.assertTrue(live.plain(image, 0, 0, *live.PANE), "something shows in the live pane")


class NoProcessLeft(unittest.TestCase):

    def test_closing_while_streaming_leaves_no_viewer_or_server(self):
        session = harness.Session(OPTIONS, "no-process-left", devices="camera")
        session.start()
        try:
            window = session.main_window()
            live.wait_for_client(session, window, lambda image: live.button_enabled(image, "Open"), timeout=10)
            live.click(session, window, "Open")
            shown, _ = live.wait_for_client(
                session, window, lambda image: not live.picture_faults(image, live.LIVE_PANE), timeout=10.0)
            self.assertTrue(shown)
            viewer_pid, xvfb_pid = session.viewer.pid, session.x_server.pid
            session.close_window(window)
            self.assertEqual(session.wait_for_exit(timeout=20), 0, session.viewer_errors())
        finally:
            session.stop()
        for pid in (viewer_pid, xvfb_pid):
            with self.subTest(pid=pid):
                self.assertFalse(os.path.exists("/proc/%d" % pid) and not _zombie(pid),
                                 "process %d is still running" % pid)


def _zombie(pid):
    try:
        with open("/proc/%d/stat" % pid) as stat:
            return stat.read().rsplit(")", 1)[1].split()[0] == "Z"
    except OSError:
        return True


if __name__ == "__main__":
    harness.stop_on_sigterm()
    OPTIONS = harness.parse_options(__doc__)
    unittest.main(verbosity=2)
