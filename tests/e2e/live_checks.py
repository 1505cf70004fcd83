"""What the live end-to-end tests look for on the screen: the virtual camera's
test picture (its markers tell up from down, left from right and red from
blue), the capture card's colour bars, the two panes, and the buttons' states
as drawn. Coordinates are in the main window's client area."""

import os
import time

import harness

# A sanitizer build runs several times slower; its test stage stretches every
# wait by this factor. The viewer's own build keeps the times as they are.
TIME_SCALE = float(os.environ.get("E2E_TIME_SCALE", "1"))

FORM_COLOUR = (240, 240, 240)
PANE = 640, 480
LIVE_PANE = (0, 0)  # left, top
STILL_PANE = (642, 0)
CLIENT_HEIGHT = 641

# The buttons: client rectangle (left, top, width, height).
BUTTONS = {
    "Open": (636, 516, 109, 31),
    "Position Up": (930, 554, 115, 31),
    "Position Down": (930, 516, 114, 29),
    "Capture": (750, 516, 115, 31),
    "Play": (636, 554, 109, 37),
    "Pause": (750, 554, 115, 37),
    "Device Close": (930, 600, 115, 31),
}
ALL_BUTTONS = list(BUTTONS)

RED, GREEN, BLUE, GREY, WHITE = (255, 0, 0), (0, 255, 0), (0, 0, 255), (128, 128, 128), (255, 255, 255)

# The camera's 640 x 480 picture: a point in each marker, and the empty
# corner; a turned, mirrored or red/blue-swapped picture fails at least one.
CAMERA_MARKS = [
    ("red marker, top left", 80, 80, RED),
    ("green marker, top right", 560, 80, GREEN),
    ("blue marker, bottom left", 80, 320, BLUE),
    ("nothing at the bottom right", 560, 320, GREY),
]
# Where the picture changes from frame to frame: the moving white bar's rows
# and the frame counter's.
MOVING_ROWS = [(160, 240), (400, 440)]

# The composite input's eight bars, 80 pixels each: white, yellow, cyan,
# green, magenta, red, blue, black.
COLOUR_BARS = [WHITE, (255, 255, 0), (0, 255, 255), GREEN, (255, 0, 255), RED, BLUE, (0, 0, 0)]

TOLERANCE = 40  # the way through YUV and back


def near(rgb, want, tolerance=TOLERANCE):
    return all(abs(a - b) <= tolerance for a, b in zip(rgb, want))


def luminance(rgb):
    return (299 * rgb[0] + 587 * rgb[1] + 114 * rgb[2]) // 1000


def picture_faults(image, origin, marks=CAMERA_MARKS, visible_rows=None):
    """What is wrong with the camera picture whose top-left corner is at
    origin: a list of messages, empty when every mark is where it belongs."""
    left, top = origin
    faults = []
    for what, x, y, colour in marks:
        if visible_rows is not None and not visible_rows[0] <= top + y < visible_rows[1]:
            continue
        got = image.pixel(left + x, top + y)
        if not near(got, colour):
            faults.append("%s: %s at (%d, %d), wanted %s" % (what, got, left + x, top + y, colour))
    return faults


def colour_bar_faults(image, origin):
    left, top = origin
    faults = []
    for index, colour in enumerate(COLOUR_BARS):
        x, y = left + 80 * index + 40, top + 240
        got = image.pixel(x, y)
        if not near(got, colour):
            faults.append("bar %d: %s at (%d, %d), wanted %s" % (index, got, x, y, colour))
    return faults


def region(image, left, top, width, height):
    return image.crop(left, top, width, height).rgb


def moving_part(image, origin=LIVE_PANE):
    return b"".join(region(image, origin[0], origin[1] + start, PANE[0], end - start)
                    for start, end in MOVING_ROWS)


def plain(image, left, top, width, height, colour=FORM_COLOUR):
    return region(image, left, top, width, height) == bytes(colour) * (width * height)


def button_enabled(image, caption):
    """Whether the button's caption is drawn black (enabled) rather than grey;
    None when it cannot be told."""
    left, top, width, height = BUTTONS[caption]
    darkest = min(luminance(image.pixel(x, y))
                  for y in range(top + 5, top + height - 5) for x in range(left + 5, left + width - 5))
    if darkest < 60:
        return True
    if darkest > 90:
        return False
    return None


def button_states(image):
    return {caption: button_enabled(image, caption) for caption in ALL_BUTTONS}


def only_enabled(*captions):
    return {caption: caption in captions for caption in ALL_BUTTONS}


# The buttons' states before Open and after Device Close, and with a device open.
START_STATES = only_enabled("Open")
OPEN_STATES = only_enabled("Capture", "Play", "Pause", "Position Up", "Position Down", "Device Close")


def click(session, window, caption):
    left, top, width, height = BUTTONS[caption]
    session.click(window, left + width // 2, top + height // 2)


def wait_for_client(session, window, check, timeout=5.0, name=None):
    """Screenshots of the client area until check(image) gives a true value or
    the time is up; gives (value, image) of the last one, kept as name.png."""
    deadline = time.monotonic() + timeout * TIME_SCALE
    while True:
        image = session.client_area(window)
        value = check(image)
        if value or time.monotonic() > deadline:
            if name is not None:
                image.save_png("%s/%s.png" % (session.artifacts, name))
            return value, image
        time.sleep(0.05)


def open_and_wait_for_picture(test, faults=picture_faults, timeout=10.0, name="opened"):
    """Clicks Open in test's viewer and waits until faults(image, LIVE_PANE)
    finds nothing, failing the test when it does not; gives the screenshot,
    kept as name.png."""
    click(test.session, test.window, "Open")
    shown, image = wait_for_client(test.session, test.window, lambda image: not faults(image, LIVE_PANE),
                                   timeout=timeout, name=name)
    test.assertTrue(shown, faults(image, LIVE_PANE))
    return image


def close_and_wait_for_empty_pane(test, name="closed"):
    """Clicks Device Close in test's viewer and waits until the live pane is
    empty and only Open is enabled, failing the test when it does not; gives
    the screenshot, kept as name.png."""
    click(test.session, test.window, "Device Close")
    closed, image = wait_for_client(
        test.session, test.window,
        lambda image: plain(image, 0, 0, 636, 480) and button_states(image) == START_STATES, name=name)
    test.assertTrue(closed, "after Device Close: buttons %s, live pane %s" %
                    (button_states(image), "empty" if plain(image, 0, 0, 636, 480) else "not empty"))
    return image


def start_viewer(test, options, devices, env=None, name=None, hidden_plugins=(), xvfb_arguments=(), timeout=10,
                 wayland_scale=None, **session_options):
    """Starts a viewer for test with these virtual devices (and environment
    variables, hidden GStreamer plugins, X server arguments, or a Wayland
    desktop at that output scale instead of Xvfb, or Session's other
    options), its artifacts
    under name (the test's own name when None), stopped when the test ends,
    and waits until it draws an enabled Open button; sets test.session and
    test.window."""
    test.session = harness.Session(options, name or test.id().split(".")[-1], devices=devices, env=env,
                                   hidden_plugins=hidden_plugins, xvfb_arguments=xvfb_arguments,
                                   wayland_scale=wayland_scale, **session_options)
    test.session.start()
    test.addCleanup(test.session.stop)
    test.window = test.session.main_window()
    drawn, _ = wait_for_client(test.session, test.window, lambda image: button_enabled(image, "Open"),
                               timeout=timeout)
    test.assertTrue(drawn, "the window never drew an enabled Open button")


def capture_and_wait_for_still(test, faults):
    """Clicks Capture in test's viewer and waits until faults(image, STILL_PANE)
    finds nothing, failing the test when it does; gives the screenshot, kept
    as captured.png. The click waits for Capture to be enabled: the live
    picture may show before the window has switched its buttons."""
    enabled, image = wait_for_client(test.session, test.window, lambda image: button_enabled(image, "Capture"))
    test.assertTrue(enabled, "Capture is not enabled: %s" % button_states(image))
    click(test.session, test.window, "Capture")
    captured, image = wait_for_client(test.session, test.window, lambda image: not faults(image, STILL_PANE),
                                      name="captured")
    test.assertTrue(captured, faults(image, STILL_PANE))
    return image
