"""Device names as the device box shows them: a Hangul name drawn as Hangul, a
device without a name left out of the list, and a name too long for the list's
100 bytes ending the listing with nothing selected, so that Open does nothing."""

import os
import shutil
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402
import live_checks as live  # noqa: E402

OPTIONS = None

# The device box's edit field, without the drop-down button at its right end.
EDIT_FIELD = (636, 486, 193 - 20, 21)
TEXT_PIXELS = 11  # the form's font size


def edit_field_ink(image):
    """The columns of the edit field's text: pixels much darker than its white."""
    left, top, width, height = EDIT_FIELD
    columns = [x for x in range(left + 3, left + width - 3) for y in range(top + 3, top + height - 3)
               if live.luminance(image.pixel(x, y)) < 160]
    return (min(columns), max(columns)) if columns else None


def rendered_width(text, family):
    font = subprocess.run(["fc-match", "-f", "%{file}", family], capture_output=True, check=True,
                          text=True).stdout
    convert = shutil.which("convert-im6.q16") or "convert"
    result = subprocess.run([convert, "-density", "72", "-font", font, "-pointsize", str(TEXT_PIXELS),
                             "label:" + text, "-trim", "-format", "%w", "info:"],
                            capture_output=True, check=True, text=True)
    return int(result.stdout)


class DeviceNames(unittest.TestCase):

    def open_with(self, devices):
        self.session = harness.Session(OPTIONS, self.id().split(".")[-1], devices=devices)
        self.session.start()
        self.addCleanup(self.session.stop)
        self.window = self.session.main_window()
        drawn, _ = live.wait_for_client(self.session, self.window,
                                        lambda image: live.button_enabled(image, "Open"), timeout=10)
        self.assertTrue(drawn, "the window never drew an enabled Open button")
        live.click(self.session, self.window, "Open")

    def test_hangul_name_is_drawn_as_hangul(self):
        self.open_with("hangul,camera")
        shown, image = live.wait_for_client(
            self.session, self.window, lambda image: not live.picture_faults(image, live.LIVE_PANE),
            timeout=3.0, name="opened")
        self.assertTrue(shown, live.picture_faults(image, live.LIVE_PANE))
        ink = edit_field_ink(image)
        self.assertIsNotNone(ink, "the device box shows no text")
        # Missing glyphs would be drawn as boxes of another width.
        self.assertAlmostEqual(ink[1] - ink[0] + 1, rendered_width("가상 카메라", "NanumGothic"), delta=3)

    def test_device_without_a_name_is_left_out(self):
        self.open_with("nameless,camera")
        shown, image = live.wait_for_client(
            self.session, self.window, lambda image: not live.picture_faults(image, live.LIVE_PANE),
            timeout=3.0, name="opened")
        # The box lists the camera alone; Open binds the first device, the nameless one,
        # which shows the same test picture.
        self.assertTrue(shown, live.picture_faults(image, live.LIVE_PANE))
        ink = edit_field_ink(image)
        self.assertIsNotNone(ink, "the device box shows no text")
        self.assertAlmostEqual(ink[1] - ink[0] + 1, rendered_width("Virtual Camera (test picture)", "sans"),
                               delta=3)

    def test_name_longer_than_the_list_allows_ends_the_listing(self):
        self.open_with("longname,camera")
        _, image = live.wait_for_client(self.session, self.window, lambda image: False, timeout=1.5,
                                        name="after-open")
        self.assertIsNone(edit_field_ink(image), "an entry is selected")
        self.assertEqual(live.button_states(image), live.only_enabled("Open"))
        self.assertTrue(live.plain(image, 0, 0, *live.PANE), "something shows in the live pane")


if __name__ == "__main__":
    OPTIONS = harness.parse_options(__doc__)
    harness.stop_on_sigterm()
    unittest.main()
