"""The live picture of the virtual camera in the real viewer: Open shows it
upright, unmirrored, in its colours and moving; Capture copies it into the
right pane; Pause holds it and Play resumes it; Position Down and Up move it;
Device Close takes it away and Open brings it back; closing the window while
it streams ends the viewer with status 0."""

import os
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402
import live_checks as live  # noqa: E402

OPTIONS = None


class LivePicture(unittest.TestCase):
    """Each test starts its own viewer on the virtual camera and opens it."""

    def setUp(self):
        live.start_viewer(self, OPTIONS, "camera")

    def open_device(self):
        clicked = time.monotonic()
        image = live.open_and_wait_for_picture(self)
        return image, time.monotonic() - clicked

    def test_open_shows_the_moving_picture_upright_and_sets_the_buttons(self):
        first, _ = self.open_device()
        self.assertEqual(live.button_states(first), live.OPEN_STATES)
        moved, _ = live.wait_for_client(
            self.session, self.window, lambda image: live.moving_part(image) != live.moving_part(first),
            timeout=10.0, name="moved")
        self.assertTrue(moved, "the live picture does not move")
        self.assertTrue(live.plain(first, *live.STILL_PANE, *live.PANE), "the still pane is not empty")

    def test_capture_shows_the_frame_of_that_moment_in_the_right_pane(self):
        self.open_device()
        image = live.capture_and_wait_for_still(self, live.picture_faults)
        # The still holds while the live picture goes on.
        still = live.moving_part(image, live.STILL_PANE)
        time.sleep(0.3)
        later = self.session.client_area(self.window)
        self.assertEqual(live.moving_part(later, live.STILL_PANE), still)
        self.assertNotEqual(live.moving_part(later), live.moving_part(image))

    def test_pause_holds_the_picture_and_play_resumes_it(self):
        self.open_device()
        live.click(self.session, self.window, "Pause")
        time.sleep(0.3)  # a frame on its way may still arrive
        held = self.session.client_area(self.window, "paused")
        time.sleep(0.5)
        self.assertEqual(live.moving_part(self.session.client_area(self.window)), live.moving_part(held),
                         "the picture moved while paused")
        self.assertFalse(live.picture_faults(held, live.LIVE_PANE))
        live.click(self.session, self.window, "Play")
        resumed, _ = live.wait_for_client(
            self.session, self.window, lambda image: live.moving_part(image) != live.moving_part(held),
            timeout=10.0, name="played")
        self.assertTrue(resumed, "Play did not bring fresh frames")

    def test_position_down_moves_the_top_edge_to_row_240_and_up_puts_it_back(self):
        self.open_device()
        live.click(self.session, self.window, "Position Down")
        down_origin = (0, 240)
        moved, image = live.wait_for_client(
            self.session, self.window,
            lambda image: not live.picture_faults(image, down_origin, visible_rows=(240, live.CLIENT_HEIGHT))
            and live.plain(image, 0, 0, 636, 240), name="down")
        self.assertTrue(moved, live.picture_faults(image, down_origin, visible_rows=(240, live.CLIENT_HEIGHT)))
        # Cut off by the client area's bottom: picture rows 0 to 400 show, all
        # four marks among them (checked above); the pane reaches row 640.
        self.assertTrue(live.near(image.pixel(320, live.CLIENT_HEIGHT - 1), (0, 0, 0)) or
                        live.near(image.pixel(320, live.CLIENT_HEIGHT - 1), live.WHITE),
                        "picture row 400 (the frame counter) at the bottom row")
        live.click(self.session, self.window, "Position Up")
        back, image = live.wait_for_client(
            self.session, self.window, lambda image: not live.picture_faults(image, live.LIVE_PANE),
            name="up")
        self.assertTrue(back, live.picture_faults(image, live.LIVE_PANE))

    def test_device_close_takes_the_picture_away_and_open_brings_it_back(self):
        self.open_device()
        live.click(self.session, self.window, "Capture")
        live.wait_for_client(self.session, self.window,
                             lambda image: not live.picture_faults(image, live.STILL_PANE))
        image = live.close_and_wait_for_empty_pane(self)
        self.assertFalse(live.picture_faults(image, live.STILL_PANE), "the still went with the device")
        _, seconds = self.open_device()
        self.assertLess(seconds, 2.0)

    def test_closing_the_window_while_streaming_exits_0(self):
        self.open_device()
        self.session.close_window(self.window)
        status = self.session.wait_for_exit(timeout=20)
        self.assertEqual(status, 0, self.session.viewer_errors())


if __name__ == "__main__":
    harness.stop_on_sigterm()
    OPTIONS = harness.parse_options(__doc__)
    unittest.main(verbosity=2)
