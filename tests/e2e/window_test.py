"""The main window on a real X server: title, size, placement, the controls as
drawn, the empty video area, and closing; and the viewer without a display."""

import os
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402

OPTIONS = None

CLIENT_WIDTH = 1282
CLIENT_HEIGHT = 641
FORM_COLOUR = (240, 240, 240)  # the button face
WHITE = (255, 255, 255)

# The controls as the window's design places them: left, top, width, height.
BUTTONS = [
    # caption, left, top, width, height, enabled at start
    ("Open", 636, 516, 109, 31, True),
    ("Position Up", 930, 554, 115, 31, False),
    ("Position Down", 930, 516, 114, 29, False),
    ("Capture", 750, 516, 115, 31, False),
    ("Play", 636, 554, 109, 37, False),
    ("Pause", 750, 554, 115, 37, False),
    ("Device Close", 930, 600, 115, 31, False),
]
DEVICE_BOX = (636, 486, 193, 21)
IMAGE_PANE = (642, 0, 640, 480)
VIDEO_AREA = (0, 0, 640, 480)
DROP_DOWN_BUTTON_WIDTH = 20  # at the right end of the device box

CONTROL_RECTANGLES = [b[1:5] for b in BUTTONS] + [DEVICE_BOX, IMAGE_PANE]

# Labels are drawn in the form's font: sans at 11 pixels.
LABEL_PIXELS = 11


def desktop_entry_field(name):
    """A field of the menu entry the packages install."""
    path = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "packaging",
                        "capture-viewer.desktop")
    with open(path, encoding="utf-8") as entry:
        for line in entry:
            key, _, value = line.rstrip("\n").partition("=")
            if key == name:
                return value
    return None


def luminance(rgb):
    return (299 * rgb[0] + 587 * rgb[1] + 114 * rgb[2]) // 1000


def inside(x, y, rectangle):
    left, top, width, height = rectangle
    return left <= x < left + width and top <= y < top + height


def edge_pixels(rectangle):
    left, top, width, height = rectangle
    for x in range(left, left + width):
        yield x, top
        yield x, top + height - 1
    for y in range(top + 1, top + height - 1):
        yield left, y
        yield left + width - 1, y


def ink(image, rectangle, margin):
    """The pixels of a control's label: those inside the margin that are much
    darker than the control's face (its colour near the left inner edge)."""
    left, top, width, height = rectangle
    face = luminance(image.pixel(left + margin, top + height // 2))
    pixels = []
    for y in range(top + margin, top + height - margin):
        for x in range(left + margin, left + width - margin):
            value = luminance(image.pixel(x, y))
            if value < face - 40:
                pixels.append((x, y, value))
    return pixels


class MainWindowOnScreen(unittest.TestCase):
    """One viewer, looked at as it starts; the screenshot is window.png."""

    @classmethod
    def setUpClass(cls):
        cls.session = harness.Session(OPTIONS, "shown")
        cls.session.start()
        try:
            cls.window = cls.session.main_window()
            # The first screenshot may come before the first drawing is done.
            cls.client = harness.wait_until(cls._drawn_client_area, timeout=10)
            if not cls.client:
                raise AssertionError("the window's buttons are not all drawn")
        except BaseException:
            cls.session.stop()
            raise

    @classmethod
    def _drawn_client_area(cls):
        # Drawn once every button shows its face and its caption (a slow build
        # may be caught between the two).
        client = cls.session.client_area(cls.window, "window")
        for _, left, top, width, height, _ in BUTTONS:
            if client.pixel(left + width - 1, top + height - 1) == FORM_COLOUR:
                return None
            if not ink(client, (left, top, width, height), 5):
                return None
        return client

    @classmethod
    def tearDownClass(cls):
        cls.session.stop()

    def test_title(self):
        self.assertEqual(self.session.window_name(self.window), "DirectShow Example")

    def test_client_area_size_and_centred_placement(self):
        where = self.session.geometry(self.window)
        self.assertEqual((where.width, where.height), (CLIENT_WIDTH, CLIENT_HEIGHT))
        self.assertEqual((where.x, where.y), ((harness.SCREEN_WIDTH - CLIENT_WIDTH) // 2,
                                              (harness.SCREEN_HEIGHT - CLIENT_HEIGHT) // 2))

    def test_resize_request_leaves_the_client_area_as_it_is(self):
        self.session.request_size(self.window, 800, 600)
        samples = []
        deadline = time.monotonic() + 1.0
        while time.monotonic() < deadline:
            where = self.session.geometry(self.window)
            samples.append((where.width, where.height))
            time.sleep(0.05)
        self.assertEqual(samples[-1], (CLIENT_WIDTH, CLIENT_HEIGHT), "sizes seen: %s" % samples)

    def test_the_dock_knows_the_window_by_its_class_and_icon(self):
        instance, window_class = self.session.window_class(self.window)
        self.assertEqual(instance, "capture-viewer")
        # A dock matches the menu entry's StartupWMClass with either part.
        self.assertEqual(desktop_entry_field("StartupWMClass"), instance)
        self.assertEqual(window_class.lower(), instance)
        width, height, argb = self.session.window_icon(self.window)
        self.assertEqual((width, height), (64, 64))
        # The packaging's drawing: transparent corners, the blue body, the pale
        # pane, the dark camera and its lens.
        for (x, y), colour in [((0, 0), None), ((6, 32), 0x3a5a80), ((10, 16), 0x9cc3e6),
                               ((18, 28), 0x2b2b2b), ((28, 34), 0xc8e0f4)]:
            with self.subTest(x=x, y=y):
                pixel = argb[y * width + x]
                if colour is None:
                    self.assertEqual(pixel >> 24, 0, hex(pixel))
                else:
                    self.assertEqual(pixel, 0xFF000000 | colour, hex(pixel))

    def test_video_area_is_plain_form_colour(self):
        self.assert_plain(VIDEO_AREA, FORM_COLOUR)

    def test_empty_image_pane_shows_the_form_colour(self):
        self.assert_plain(IMAGE_PANE, FORM_COLOUR)

    def test_nothing_is_drawn_outside_the_controls(self):
        stray = []
        for y in range(self.client.height):
            for x in range(self.client.width):
                if any(inside(x, y, r) for r in CONTROL_RECTANGLES):
                    continue
                if self.client.pixel(x, y) != FORM_COLOUR:
                    stray.append((x, y))
        self.assertEqual(stray[:10], [], "%d pixels drawn outside the controls" % len(stray))

    def test_button_faces_fill_their_table_rectangles(self):
        for caption, left, top, width, height, _ in BUTTONS:
            with self.subTest(caption):
                rectangle = (left, top, width, height)
                plain_edge = [p for p in edge_pixels(rectangle) if self.client.pixel(*p) == FORM_COLOUR]
                self.assertEqual(plain_edge[:5], [], "the button's frame does not reach its edge")
                # The shadow along the bottom and right edges.
                for x, y in [(left + width // 2, top + height - 1), (left + width - 1, top + height // 2)]:
                    self.assertLess(luminance(self.client.pixel(x, y)), 160, (x, y))

    def test_captions_are_centred_and_as_wide_as_their_text(self):
        for caption, left, top, width, height, _ in BUTTONS:
            with self.subTest(caption):
                label = ink(self.client, (left, top, width, height), margin=5)
                self.assertTrue(label, "no caption drawn")
                xs = [x for x, _, _ in label]
                ys = [y for _, y, _ in label]
                ink_width = max(xs) - min(xs) + 1
                self.assertLessEqual(abs(ink_width - harness.rendered_text_width(caption, "sans", LABEL_PIXELS)), 3,
                                     "caption %d pixels wide" % ink_width)
                self.assertLessEqual(abs((min(xs) + max(xs)) / 2 - (left + (width - 1) / 2)), 2)
                self.assertLessEqual(abs((min(ys) + max(ys)) / 2 - (top + (height - 1) / 2)), 3)

    def test_open_is_drawn_enabled_and_the_other_buttons_disabled(self):
        for caption, left, top, width, height, enabled in BUTTONS:
            with self.subTest(caption):
                darkest = min(value for _, _, value in ink(self.client, (left, top, width, height), 5))
                if enabled:
                    self.assertLess(darkest, 60, "caption drawn grey")
                else:
                    self.assertGreater(darkest, 90, "caption drawn black")

    def test_device_box_is_an_empty_edit_field_with_a_drop_down_button(self):
        left, top, width, height = DEVICE_BOX
        plain_edge = [p for p in edge_pixels(DEVICE_BOX) if self.client.pixel(*p) == FORM_COLOUR]
        self.assertEqual(plain_edge[:5], [], "the box's frame does not reach its edge")
        field = (left + 3, top + 3, width - 6 - DROP_DOWN_BUTTON_WIDTH, height - 6)
        self.assert_plain(field, WHITE)
        arrow = (left + width - DROP_DOWN_BUTTON_WIDTH, top + 3, DROP_DOWN_BUTTON_WIDTH - 3, height - 6)
        self.assertTrue(ink(self.client, arrow, margin=0), "no drop-down arrow")

    def assert_plain(self, rectangle, colour):
        left, top, width, height = rectangle
        other = [(x, y) for y in range(top, top + height) for x in range(left, left + width)
                 if self.client.pixel(x, y) != colour]
        self.assertEqual(other[:10], [], "%d of %d pixels are not %s" % (len(other), width * height, colour))


class ClosingTheMainWindow(unittest.TestCase):

    def test_wm_delete_window_ends_the_viewer_with_status_0(self):
        with harness.Session(OPTIONS, "closed") as session:
            window = session.main_window()
            session.close_window(window)
            status = session.wait_for_exit(timeout=20)
            self.assertEqual(status, 0, session.viewer_errors())


class WithoutADisplay(unittest.TestCase):
    """Nothing can be shown: the viewer says why and ends with a non-zero status."""

    def run_viewer(self, display):
        env = {name: value for name, value in os.environ.items() if name not in ("DISPLAY", "XAUTHORITY")}
        if display is not None:
            env["DISPLAY"] = display
        return subprocess.run([os.path.abspath(OPTIONS.viewer)], env=env, stdin=subprocess.DEVNULL,
                              capture_output=True, timeout=20, preexec_fn=harness.die_with_parent)

    def test_no_display_is_said_and_fails(self):
        cases = [
            (None, "viewer: cannot open display: DISPLAY is not set\n"),
            # A display number no server has (X allows up to 65535 on a machine).
            (":65000", 'viewer: cannot open display ":65000"\n'),
        ]
        for display, said in cases:
            with self.subTest(display=display):
                result = self.run_viewer(display)
                self.assertEqual(result.stderr.decode(errors="replace"), said)
                self.assertEqual(result.returncode, 1)


if __name__ == "__main__":
    harness.stop_on_sigterm()
    OPTIONS = harness.parse_options(__doc__)
    unittest.main(verbosity=2)
