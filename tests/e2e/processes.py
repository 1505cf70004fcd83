"""Processes the end-to-end tests start: each is killed by the kernel should
the test process die first, and ended on every exit path; polling for a
condition with a deadline."""

import ctypes
import signal
import subprocess
import sys
import time

_PR_SET_PDEATHSIG = 1


def die_with_parent():
    """For preexec_fn: the child is killed when the test process dies."""
    # Runs in the child between fork and exec.
    libc = ctypes.CDLL(None, use_errno=True)
    libc.prctl(_PR_SET_PDEATHSIG, signal.SIGKILL, 0, 0, 0)


def end_process(process, grace=5.0):
    """Terminates a process that still runs, and kills it after the grace time."""
    if process is None or process.poll() is not None:
        return
    process.terminate()
    try:
        process.wait(timeout=grace)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()


def wait_until(condition, timeout=5.0, interval=0.05):
    """Polls condition until it gives a true value, or the time is up; gives its
    last value."""
    deadline = time.monotonic() + timeout
    while True:
        value = condition()
        if value or time.monotonic() > deadline:
            return value
        time.sleep(interval)


def stop_on_sigterm():
    """Turns SIGTERM into SystemExit, so that sessions stop cleanly when a test
    runner ends this process."""
    signal.signal(signal.SIGTERM, lambda signum, frame: sys.exit(128 + signum))
