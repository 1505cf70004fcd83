"""The real viewer driven by the keyboard alone: Enter presses the focused
button, Tab and Shift+Tab go through the enabled controls in the window's
design order (Open, the device box, Position Up, Position Down, Capture, Play,
Pause, Device Close), and Alt+Down or F4 in the device box opens its list,
where Down and Enter choose an entry and Escape closes it unchanged. Each
button is known by what it does on the screen."""

import os
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402
import live_checks as live  # noqa: E402

OPTIONS = None

# The device box's edit field, and where its list drops down (below the box,
# from its drop-down button), over the buttons there.
EDIT_FIELD = (636 + 3, 486 + 3, 193 - 20 - 6, 21 - 6)
LIST_AREA = (806, 508, 200, 30)


class Keyboard(unittest.TestCase):

    def setUp(self):
        live.start_viewer(self, OPTIONS, "camera,card")
        self.session.focus(self.window)

    def press(self, *keys):
        self.session.keys(*keys)

    def wait_for(self, check, what, name=None):
        done, image = live.wait_for_client(self.session, self.window, check, timeout=10.0, name=name)
        self.assertTrue(done, what)
        return image

    def wait_for_picture_at(self, top, name):
        origin = (0, top)
        self.wait_for(lambda image: not live.picture_faults(image, origin, visible_rows=(top, live.CLIENT_HEIGHT))
                      and (top == 0 or live.plain(image, 0, 0, 636, top)),
                      "no live picture at row %d" % top, name)

    def test_enter_and_tab_reach_every_button_in_the_design_order(self):
        # The focus starts on Open, the first control.
        self.press("Return")
        self.wait_for_picture_at(0, "opened")
        # Open hands the focus on to the next control, the device box, whose
        # list F4 opens (Escape closes it).
        before = self.session.client_area(self.window)
        self.press("F4")
        self.wait_for(lambda image: region(image, LIST_AREA) != region(before, LIST_AREA),
                      "F4 in the box opened no list", "list")
        self.press("Escape")
        self.wait_for(lambda image: region(image, LIST_AREA) == region(before, LIST_AREA),
                      "Escape left the list open")
        # Position Up, Position Down.
        self.press("Tab", "Tab", "Return")
        self.wait_for_picture_at(240, "down")
        self.press("shift+Tab", "Return")
        self.wait_for_picture_at(0, "up")
        # Position Down, Capture.
        self.press("Tab", "Tab", "Return")
        self.wait_for(lambda image: not live.picture_faults(image, live.STILL_PANE), "no still", "captured")
        # Play, Pause.
        self.press("Tab", "Tab", "Return")
        time.sleep(0.3)  # a frame on its way may still arrive
        held = self.session.client_area(self.window, "paused")
        time.sleep(0.5)
        self.assertEqual(live.moving_part(self.session.client_area(self.window)), live.moving_part(held),
                         "the picture moved after Enter on Pause")
        self.press("shift+Tab", "Return")
        self.wait_for(lambda image: live.moving_part(image) != live.moving_part(held),
                      "Enter on Play brought no fresh frames", "played")
        # Pause, Device Close.
        self.press("Tab", "Tab", "Return")
        self.wait_for(
            lambda image: live.plain(image, 0, 0, 636, 480) and live.button_states(image) == live.START_STATES,
            "Enter on Device Close did not close the device", "closed")
        # Device Close hands the focus on to the next enabled control: Open,
        # round the end of the order.
        self.press("Return")
        self.wait_for_picture_at(0, "reopened")

    def test_alt_down_and_f4_open_the_device_box_list(self):
        self.press("Return")  # Open lists the devices and selects the first
        self.wait_for_picture_at(0, "opened")
        first = self.session.client_area(self.window)
        # The focus is in the box (see above). Alt+Down opens the list; the
        # second Down reaches the second entry, as with the list the mouse opens.
        self.press("alt+Down")
        self.wait_for(lambda image: region(image, LIST_AREA) != region(first, LIST_AREA),
                      "Alt+Down opened no list", "list")
        self.press("Down", "Down", "Return")
        chosen = self.wait_for(lambda image: region(image, LIST_AREA) == region(first, LIST_AREA)
                               and region(image, EDIT_FIELD) != region(first, EDIT_FIELD),
                               "Enter in the list did not show the second device in the box", "chosen")
        # F4 opens it again; Escape leaves the choice as it was.
        self.press("F4")
        self.wait_for(lambda image: region(image, LIST_AREA) != region(chosen, LIST_AREA), "F4 opened no list")
        self.press("Down", "Escape")
        after = self.wait_for(lambda image: region(image, LIST_AREA) == region(chosen, LIST_AREA),
                              "Escape left the list open", "escaped")
        self.assertEqual(region(after, EDIT_FIELD), region(chosen, EDIT_FIELD), "Escape changed the choice")
        # Alt+Down elsewhere opens nothing: on Position Up it is no key at all.
        self.press("Tab", "alt+Down")
        time.sleep(0.5)
        self.assertEqual(region(self.session.client_area(self.window), LIST_AREA), region(after, LIST_AREA))


def region(image, rectangle):
    return live.region(image, *rectangle)


if __name__ == "__main__":
    harness.stop_on_sigterm()
    OPTIONS = harness.parse_options(__doc__)
    unittest.main(verbosity=2)
