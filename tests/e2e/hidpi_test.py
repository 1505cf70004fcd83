"""The real viewer on a dense screen: a 3840 x 2160 Xvfb whose desktop asks for
twice the size (the X resource Xft.dpi: 192). The window, its controls, their
captions, the live picture and the still are all twice the design's size,
the live picture at its full size in the larger pane and the still beside
it. Which setting gives the factor: FLTK's own FLTK_SCALING_FACTOR wins over
GDK_SCALE, which wins over Xft.dpi."""

import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402
import live_checks as live  # noqa: E402

OPTIONS = None

SCREEN = (3840, 2160)
DENSE = "Xft.dpi:\t192\n"
DESIGN_SIZE = (1282, 641)
LABEL_PIXELS = 11


def scaled(values, factor=2):
    return tuple(value * factor for value in values)


def scaled_marks(marks, factor=2):
    return [(what, x * factor, y * factor, colour) for what, x, y, colour in marks]


def ink_columns(image, rectangle, margin):
    """The first and last columns of a caption: pixels much darker than the
    face left of it, inside the margin."""
    left, top, width, height = rectangle
    face = live.luminance(image.pixel(left + margin, top + height // 2))
    columns = [x for y in range(top + margin, top + height - margin)
               for x in range(left + margin, left + width - margin)
               if live.luminance(image.pixel(x, y)) < face - 40]
    return (min(columns), max(columns)) if columns else None


def start(test, devices, name, env=None, x_resources=DENSE, factor=2):
    """A viewer for test on the large screen, once it has drawn its Open
    button (at the factor's place); sets test.session and test.window."""
    test.session = harness.Session(OPTIONS, name, devices=devices, env=env, screen=SCREEN,
                                   x_resources=x_resources)
    test.session.start()
    test.addCleanup(test.session.stop)
    test.window = test.session.main_window()
    left, top, width, height = (round(value * factor) for value in live.BUTTONS["Open"])
    drawn, _ = live.wait_for_client(test.session, test.window,
                                    lambda image: ink_columns(image, (left, top, width, height), 8), timeout=20)
    test.assertTrue(drawn, "the window never drew its Open button")


def click(test, caption):
    """A click on the button at its place at factor 2."""
    left, top, width, height = scaled(live.BUTTONS[caption])
    test.session.click(test.window, left + width // 2, top + height // 2)


class AtFactor2(unittest.TestCase):

    def setUp(self):
        start(self, "camera", self.id().split(".")[-1])

    def client(self, name=None):
        return self.session.client_area(self.window, name)

    def test_the_window_and_its_controls_are_twice_the_design(self):
        where = self.session.geometry(self.window)
        self.assertEqual((where.width, where.height), scaled(DESIGN_SIZE))
        self.assertEqual((where.x, where.y), ((SCREEN[0] - 2 * DESIGN_SIZE[0]) // 2,
                                              (SCREEN[1] - 2 * DESIGN_SIZE[1]) // 2))
        image = self.client("window")
        for caption, rectangle in live.BUTTONS.items():
            with self.subTest(caption):
                left, top, width, height = scaled(rectangle)
                # The frame's shadow along the bottom and right edges, at the
                # rectangle's scaled corner.
                self.assertLess(live.luminance(image.pixel(left + width // 2, top + height - 1)), 160)
                self.assertNotEqual(image.pixel(left + width - 1, top + height - 1), live.FORM_COLOUR)
                self.assertEqual(image.pixel(left + width, top + height), live.FORM_COLOUR)
                first, last = ink_columns(image, (left, top, width, height), margin=8)
                wanted = harness.rendered_text_width(caption, "sans", 2 * LABEL_PIXELS)
                self.assertLessEqual(abs(last - first + 1 - wanted), 4, "caption %d pixels wide, wanted %d" %
                                     (last - first + 1, wanted))

    def test_live_picture_fills_the_larger_pane_and_the_still_goes_beside_it(self):
        click(self, "Open")
        marks = scaled_marks(live.CAMERA_MARKS)
        shown, image = live.wait_for_client(self.session, self.window,
                                            lambda image: not live.picture_faults(image, (0, 0), marks),
                                            timeout=10, name="opened")
        self.assertTrue(shown, live.picture_faults(image, (0, 0), marks))
        # The picture reaches the pane's scaled edges: its last column is the
        # picture's grey and its last row a cell of the counter's check band
        # (black or white), the column beside it the form's.
        self.assertTrue(live.near(image.pixel(1279, 700), live.GREY), image.pixel(1279, 700))
        self.assertEqual(image.pixel(1281, 700), live.FORM_COLOUR)
        bottom = image.pixel(100, 959)
        self.assertNotEqual(bottom, live.FORM_COLOUR)
        self.assertTrue(live.near(bottom, (0, 0, 0)) or live.near(bottom, live.WHITE), bottom)
        click(self, "Capture")
        captured, image = live.wait_for_client(
            self.session, self.window, lambda image: not live.picture_faults(image, (1284, 0), marks),
            name="captured")
        self.assertTrue(captured, live.picture_faults(image, (1284, 0), marks))
        click(self, "Position Down")
        down = (0, 480)
        moved, image = live.wait_for_client(
            self.session, self.window,
            lambda image: not live.picture_faults(image, down, marks, visible_rows=(480, 1282))
            and live.plain(image, 0, 0, 1270, 480), name="down")
        self.assertTrue(moved, live.picture_faults(image, down, marks, visible_rows=(480, 1282)))


class WhichSettingWins(unittest.TestCase):

    def test_fltk_then_gdk_then_xft_dpi(self):
        cases = [
            ("gdk", {"GDK_SCALE": "2"}, None, 2),
            ("fltk-over-dpi", {"FLTK_SCALING_FACTOR": "1"}, DENSE, 1),
            ("fltk-over-gdk", {"FLTK_SCALING_FACTOR": "1.5", "GDK_SCALE": "2"}, None, 1.5),
            ("nothing", {}, None, 1),
        ]
        for name, env, resources, factor in cases:
            with self.subTest(name):
                start(self, "", "wins-" + name, env=env, x_resources=resources, factor=factor)
                where = self.session.geometry(self.window)
                self.assertEqual((where.width, where.height),
                                 tuple(round(value * factor) for value in DESIGN_SIZE))
                self.session.stop()


if __name__ == "__main__":
    harness.stop_on_sigterm()
    OPTIONS = harness.parse_options(__doc__)
    unittest.main(verbosity=2)
