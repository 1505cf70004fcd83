"""The still pane drawn two ways: through shared memory where the X server
has MIT-SHM, and through the ordinary image requests where it has not (Xvfb
started without the extension); either way Capture shows the frame upright.
And a camera that offers only HD Motion JPEG or H.264: its picture fills the live pane,
scaled to 640 x 480, and Capture shows that same picture, upright."""

import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402
import live_checks as live  # noqa: E402

OPTIONS = None


class StillPane(unittest.TestCase):

    def start(self, name, devices, xvfb_arguments=()):
        live.start_viewer(self, OPTIONS, devices, name=self.id().split(".")[-1] + "-" + name,
                          xvfb_arguments=xvfb_arguments)
        live.open_and_wait_for_picture(self, timeout=5.0)

    def capture(self, check, name):
        live.click(self.session, self.window, "Capture")
        return live.wait_for_client(self.session, self.window, check, name=name)

    def test_capture_is_upright_with_and_without_shared_memory(self):
        for arguments in ((), ("-extension", "MIT-SHM")):
            with self.subTest(xvfb=" ".join(arguments) or "default"):
                self.start("plain" if arguments else "shared", "camera", arguments)
                shown, image = self.capture(lambda image: not live.picture_faults(image, live.STILL_PANE),
                                            "captured")
                self.assertTrue(shown, live.picture_faults(image, live.STILL_PANE))
                # A second Capture replaces the first.
                first = live.moving_part(image, live.STILL_PANE)
                again, image = self.capture(lambda image: live.moving_part(image, live.STILL_PANE) != first,
                                            "again")
                self.assertTrue(again, "the second Capture did not replace the still")
                self.assertFalse(live.picture_faults(image, live.STILL_PANE))
                self.session.stop()

    def test_hd_webcam_fills_the_live_pane_and_captures(self):
        for devices in ("mjpeg720", "mjpeg1080", "h264_720"):
            with self.subTest(devices=devices):
                self.start(devices, devices)
                shown, image = self.capture(lambda image: not live.picture_faults(image, live.STILL_PANE),
                                            "captured")
                self.assertTrue(shown, live.picture_faults(image, live.STILL_PANE))
                self.assertFalse(live.picture_faults(image, live.LIVE_PANE), "the live picture went")
                self.session.stop()


if __name__ == "__main__":
    harness.stop_on_sigterm()
    OPTIONS = harness.parse_options(__doc__)
    unittest.main(verbosity=2)
