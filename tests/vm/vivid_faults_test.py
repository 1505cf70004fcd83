"""The real viewer on vivid's error injection (vivid loaded without
no_error_inj): a VIDIOC_STREAMON that fails, and a VIDIOC_REQBUFS that
fails, bring the error message at Open with the device given back, and the
next Open is live; a disconnect mid-stream keeps the last picture until Device
Close, after which a new Open is live; a buffer flagged as an error, 80 % of
the buffers dropped, and the sequence-number and time-stamp wraps leave the
picture moving; on an HDMI input, new timings of the source while the viewer
streams are followed or keep the last picture with the failure said, and the
next Open streams them."""

import os
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import v4l2  # noqa: E402
import vivid_checks as checks  # noqa: E402
from vivid_checks import harness, live  # noqa: E402

OPTIONS = None
DEVICE = "/dev/video0"
# vivid's wraps: the sequence number 128 frames after the start, the time
# stamp 16 s after it.
PAST_THE_WRAPS_SECONDS = 20
TIME_CODE = (0, 0, 300, 32)  # the text box's first line: a time code and frame counter
# vivid's "DV Timings Signal Mode" that follows its "DV Timings" menu, and an
# entry of that menu other than the input's first timings.
SELECTED_DV_TIMINGS = 4
HDMI_OTHER_TIMINGS = 5


class ViewerOnFaultyVivid(unittest.TestCase):
    """The viewer started for each test on vivid loaded with its error
    injection controls; the helpers the fault tests share."""

    @classmethod
    def tearDownClass(cls):
        checks.unload_vivid()

    def setUp(self):
        live.start_viewer(self, OPTIONS, "", timeout=20)

    def reference_faults(self, image, origin):
        return checks.pane_faults(image, origin, self.reference)

    def set_control(self, name, value=1):
        with v4l2.Device(DEVICE) as device:
            device.set_control(name, value)

    def lines(self, step):
        """The viewer's failure lines of that step."""
        return [line for line in self.session.viewer_errors().splitlines() if line.startswith(step + " ")]

    def assert_moving(self, what):
        first = self.session.client_area(self.window, "before-" + what)
        moved, _ = live.wait_for_client(
            self.session, self.window,
            lambda image: image.crop(*TIME_CODE).rgb != first.crop(*TIME_CODE).rgb, timeout=3.0,
            name="moving-" + what)
        self.assertTrue(moved, "the live picture stopped with %s" % what)

    def close_device(self, name):
        return live.close_and_wait_for_empty_pane(self, name)


class Faults(ViewerOnFaultyVivid):

    @classmethod
    def setUpClass(cls):
        checks.load_vivid()
        cls.environment = dict(os.environ, VIRTUALCAM_DEVICES="", GST_PLUGIN_PATH=os.path.abspath(OPTIONS.gst_plugins))
        cls.reference = checks.reference_frame(DEVICE, cls.environment)

    def test_start_that_fails_brings_the_message_and_the_next_open_is_live(self):
        for control in ("Inject VIDIOC_STREAMON Error", "Inject VIDIOC_REQBUFS Error"):
            with self.subTest(control):
                said_before = len(self.lines("start"))
                self.set_control(control)
                live.click(self.session, self.window, "Open")
                box = self.session.find_window("Error", timeout=10 * live.TIME_SCALE)
                geometry = self.session.geometry(box)
                self.session.click(box, geometry.width // 2, geometry.height - 16 - 13)
                dismissed, image = live.wait_for_client(
                    self.session, self.window, lambda image: live.button_states(image) == live.START_STATES,
                    name="dismissed")
                self.assertTrue(dismissed, "buttons after the message: %s" % live.button_states(image))
                self.assertEqual(v4l2.descriptors_of(self.session.viewer.pid), 0, "the device kept open")
                said = self.lines("start")[said_before:]
                self.assertEqual(len(said), 1, self.session.viewer_errors())
                self.assertTrue(said[0].startswith("start %s: " % DEVICE), said)
                # The fault was for one start only.
                live.open_and_wait_for_picture(self, self.reference_faults, timeout=5.0, name="reopened")
                self.close_device("closed")

    def test_disconnect_keeps_the_last_picture_until_device_close(self):
        live.open_and_wait_for_picture(self, self.reference_faults, timeout=5.0)
        self.set_control("Disconnect")
        said = harness.wait_until(lambda: self.lines("stream"), timeout=5 * live.TIME_SCALE)
        self.assertTrue(said, "nothing said of the disconnect: %s" % self.session.viewer_errors())
        time.sleep(0.5 * live.TIME_SCALE)
        held = self.session.client_area(self.window, "disconnected")
        self.assertEqual(self.reference_faults(held, live.LIVE_PANE), [], "the last picture went")
        self.close_device("closed")
        live.open_and_wait_for_picture(self, self.reference_faults, timeout=5.0, name="reopened")

    def test_buffer_errors_drops_and_wraps_leave_the_picture_moving(self):
        live.open_and_wait_for_picture(self, self.reference_faults, timeout=5.0)
        self.set_control("Inject V4L2_BUF_FLAG_ERROR")
        self.assert_moving("a buffer flagged as an error")
        self.addCleanup(self.set_control, "Percentage of Dropped Buffers", 0)
        self.set_control("Percentage of Dropped Buffers", 80)
        self.assert_moving("80 % of the buffers dropped")
        self.set_control("Percentage of Dropped Buffers", 0)
        # The wraps count from the start of streaming.
        self.close_device("closed")
        for control in ("Wrap Sequence Number", "Wrap Timestamp"):
            self.addCleanup(self.set_control, control, 0)
            self.set_control(control)
        live.open_and_wait_for_picture(self, self.reference_faults, timeout=5.0, name="reopened")
        time.sleep(PAST_THE_WRAPS_SECONDS)
        self.assert_moving("the sequence number and the time stamp wrapped")
        self.assertEqual(self.lines("stream"), [], "the stream failed")


class FaultsOfAnHdmiSource(ViewerOnFaultyVivid):
    """vivid with one input, an HDMI receiver, whose source is switched to other
    timings (another picture size) while the viewer streams."""

    @classmethod
    def setUpClass(cls):
        checks.load_vivid("num_inputs=1", "input_types=0x3")

    def open_and_wait_for_motion(self, name):
        live.click(self.session, self.window, "Open")
        shown, image = live.wait_for_client(
            self.session, self.window, lambda image: live.button_states(image) == live.OPEN_STATES and
            not live.plain(image, *live.LIVE_PANE, *live.PANE, colour=(0, 0, 0)), timeout=10.0, name=name)
        self.assertTrue(shown, "no picture of the HDMI input after Open: %s" % self.session.viewer_errors())
        self.assert_moving(name)

    def test_new_timings_while_streaming_keep_a_picture_and_the_next_open_streams_them(self):
        self.open_and_wait_for_motion("opened")
        with v4l2.Device(DEVICE) as device:
            before = device.format()
            device.set_control("DV Timings", HDMI_OTHER_TIMINGS)
            device.set_control("DV Timings Signal Mode", SELECTED_DV_TIMINGS)
        self.addCleanup(self.set_control, "DV Timings Signal Mode", 0)
        # GStreamer's V4L2 source may follow the source or end its stream: then
        # the last picture stays, with the failure said once, until Device Close.
        first = self.session.client_area(self.window, "changed")
        followed, image = live.wait_for_client(
            self.session, self.window,
            lambda image: image.crop(*TIME_CODE).rgb != first.crop(*TIME_CODE).rgb, timeout=3.0,
            name="after-the-change")
        if not followed:
            said = harness.wait_until(lambda: self.lines("stream"), timeout=5 * live.TIME_SCALE)
            self.assertEqual([line.split(":")[0] for line in self.lines("stream")], ["stream " + DEVICE],
                             "the picture stopped and the failure was not said once: %s" %
                             self.session.viewer_errors())
            self.assertTrue(said)
            self.assertFalse(live.plain(image, *live.LIVE_PANE, *live.PANE, colour=(0, 0, 0)),
                             "the last picture went")
        self.close_device("closed")
        self.open_and_wait_for_motion("reopened")
        with v4l2.Device(DEVICE) as device:
            print("\nfigure: HDMI input streamed as %s, its new timings %s, a new Open streamed as %s" %
                  (before, "followed" if followed else "ended the stream", device.format()), file=sys.stderr)


if __name__ == "__main__":
    OPTIONS = checks.vm_test_options(__doc__)
    unittest.main(verbosity=2)
