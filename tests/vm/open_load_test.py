"""Opens under load, on the kernel's vivid driver as one camera, in the
real-kernel stage's virtual machine: the viewer and four busy loops share two
CPUs, and the viewer opens the device again and again. Every Open must show
a moving picture, and so must Play after a Pause; none may leave the pane
frozen or black. VIEWER_LOAD_OPENS sets how many Opens (20 by default; 100 in
the stage's long mode). Beside it, the platform's own hazard: a bare
pipeline taken from PLAYING to PAUSED and at once to PLAYING again
(tests/vm/pause_resume_probe.cpp) under the same load, which on GStreamer
1.24 and later loses its stream with no word on the bus, as the viewer must
never do."""

import os
import statistics
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import vivid_checks as checks  # noqa: E402
from vivid_checks import live  # noqa: E402

OPTIONS = None
DEVICE = "/dev/video0"
CPUS = "0,1"
BUSY_LOOPS = 4
OPENS = int(os.environ.get("VIEWER_LOAD_OPENS", "20"))
# Rounds of the bare pipeline: its fault shows within a few dozen under this
# load on GStreamer 1.26; the probe stops at the first round it loses.
PROBE_ROUNDS = 200
# The open waits 2 s for a first frame; under emulation and this load the
# click, the open and the screenshots take their share too.
PICTURE_WAIT = 10.0


def gstreamer_version():
    output = subprocess.run(["gst-launch-1.0", "--version"], capture_output=True, text=True, check=True).stdout
    version = output.split("GStreamer ")[1].split()[0]
    return tuple(int(part) for part in version.split(".")[:2])


class Load:
    """Busy loops on the two CPUs, ended on every way out of the test."""

    def __init__(self, test):
        self.loops = [subprocess.Popen(["taskset", "-c", CPUS, "sh", "-c", "while :; do :; done"])
                      for _ in range(BUSY_LOOPS)]
        test.addCleanup(self.stop)

    def stop(self):
        for loop in self.loops:
            loop.kill()
            loop.wait()
        self.loops = []


class OpensUnderLoad(unittest.TestCase):

    @classmethod
    def setUpClass(cls):
        checks.load_vivid("num_inputs=1", "input_types=0")

    @classmethod
    def tearDownClass(cls):
        checks.unload_vivid()

    def moving_picture(self, before, name):
        """Waits until the live pane shows a picture other than before's (and
        not the empty pane); gives the time it took and the screenshot."""
        started = time.monotonic()
        shown, image = live.wait_for_client(
            self.session, self.window,
            lambda image: not live.plain(image, 0, 0, 636, 480) and
            (before is None or live.region(image, 0, 0, 640, 480) != before),
            timeout=PICTURE_WAIT, name=name)
        self.assertTrue(shown, "%s: the pane stayed %s" % (name, "empty" if before is None else "frozen"))
        return time.monotonic() - started, image

    def test_every_open_and_every_play_after_a_pause_shows_a_moving_picture(self):
        live.start_viewer(self, OPTIONS, "", timeout=20)
        Load(self)
        subprocess.run(["taskset", "-a", "-p", "-c", CPUS, str(self.session.viewer.pid)], check=True,
                       stdout=subprocess.DEVNULL)
        to_picture, after_play = [], []
        for number in range(1, OPENS + 1):
            live.click(self.session, self.window, "Open")
            seconds, first = self.moving_picture(None, "open-%d" % number)
            _, moving = self.moving_picture(live.region(first, 0, 0, 640, 480), "moving-%d" % number)
            to_picture.append(seconds)
            live.click(self.session, self.window, "Pause")
            time.sleep(0.3)  # a frame on its way may still arrive
            held = live.region(self.session.client_area(self.window), 0, 0, 640, 480)
            live.click(self.session, self.window, "Play")
            seconds, _ = self.moving_picture(held, "played-%d" % number)
            after_play.append(seconds)
            live.close_and_wait_for_empty_pane(self, "closed-%d" % number)
        print("%d Opens under load: picture after %.2f s median, %.2f s at most; after Play %.2f s median, "
              "%.2f s at most" % (OPENS, statistics.median(to_picture), max(to_picture),
                                  statistics.median(after_play), max(after_play)), flush=True)

    def test_the_bare_pipeline_shows_the_platforms_hazard(self):
        Load(self)
        result = subprocess.run(["taskset", "-c", CPUS, OPTIONS.pause_resume_probe, DEVICE, str(PROBE_ROUNDS)],
                                capture_output=True, text=True, timeout=PROBE_ROUNDS * 10)
        self.assertEqual(result.returncode, 0, result.stderr)
        lost, rounds = (int(word) for word in result.stdout.split()[1::2])
        version = gstreamer_version()
        print("bare pipeline on GStreamer %d.%d: PLAYING, PAUSED, PLAYING lost its stream in %d of %d rounds" %
              (version + (lost, rounds)), flush=True)
        if version >= (1, 24):
            self.assertEqual(lost, 1, "the hazard the viewer guards against did not show in %d rounds" % rounds)
        else:
            self.assertEqual(lost, 0, "GStreamer before 1.24 lost a stream in round %d" % rounds)


if __name__ == "__main__":
    OPTIONS = checks.vm_test_options(__doc__, pause_resume_probe="the pause_resume_probe executable")
    unittest.main(verbosity=2)
