"""The few V4L2 ioctls the real-kernel tests make on a device from outside the
viewer, with the layouts of linux/videodev2.h on a 64-bit machine."""

import fcntl
import os
import struct
from fractions import Fraction

_IOC_WRITE, _IOC_READ = 1, 2


def _ioc(direction, number, size):
    return direction << 30 | size << 16 | ord("V") << 8 | number


QUERYCAP = _ioc(_IOC_READ, 0, 104)
ENUM_FMT = _ioc(_IOC_READ | _IOC_WRITE, 2, 64)
G_FMT = _ioc(_IOC_READ | _IOC_WRITE, 4, 208)
G_PARM = _ioc(_IOC_READ | _IOC_WRITE, 21, 204)
G_INPUT = _ioc(_IOC_READ, 38, 4)
ENUM_FRAMESIZES = _ioc(_IOC_READ | _IOC_WRITE, 74, 44)
ENUM_FRAMEINTERVALS = _ioc(_IOC_READ | _IOC_WRITE, 75, 52)
FRMSIZE_TYPE_DISCRETE = FRMIVAL_TYPE_DISCRETE = 1
S_INPUT = _ioc(_IOC_READ | _IOC_WRITE, 39, 4)
S_CTRL = _ioc(_IOC_READ | _IOC_WRITE, 28, 8)
QUERYCTRL = _ioc(_IOC_READ | _IOC_WRITE, 36, 68)
CTRL_FLAG_NEXT_CTRL = 0x80000000
BUF_TYPE_VIDEO_CAPTURE = 1


class Device:
    """An open device node; closed on leaving a with block."""

    def __init__(self, path):
        self.path = path
        self.fd = os.open(path, os.O_RDWR | os.O_NONBLOCK)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        os.close(self.fd)
        return False

    def _call(self, request, layout, *values):
        data = bytearray(struct.calcsize(layout))
        struct.pack_into(layout, data, 0, *values)
        fcntl.ioctl(self.fd, request, data)
        return data

    def card(self):
        """The name the driver gives the device."""
        return self.capabilities()[1]

    def capabilities(self):
        """(driver, card, bus) of VIDIOC_QUERYCAP."""
        data = self._call(QUERYCAP, "104x")
        return tuple(data[start:end].split(b"\0")[0].decode(errors="replace")
                     for start, end in ((0, 16), (16, 48), (48, 80)))

    def formats(self):
        """Everything the device lists, as --list-formats-ext does: a list of
        (FOURCC, [(width, height, [rates])]), discrete sizes and intervals only,
        in the device's order."""
        listed = []
        for index in range(64):
            try:
                data = self._call(ENUM_FMT, "II56x", index, BUF_TYPE_VIDEO_CAPTURE)
            except OSError:
                break
            fourcc = struct.pack("<I", struct.unpack_from("I", data, 44)[0]).decode(errors="replace")
            listed.append((fourcc, [(width, height, self.frame_rates(fourcc, width, height))
                                    for width, height in self.frame_sizes(fourcc)]))
        return listed

    def frame_sizes(self, fourcc):
        """The discrete sizes the device offers in that format."""
        sizes = []
        code = struct.unpack("<I", fourcc.encode())[0]
        for index in range(64):
            try:
                data = self._call(ENUM_FRAMESIZES, "III32x", index, code, 0)
            except OSError:
                break
            kind, width, height = struct.unpack_from("III", data, 8)
            if kind != FRMSIZE_TYPE_DISCRETE:
                break
            sizes.append((width, height))
        return sizes

    def format(self):
        """(width, height, FOURCC) of the capture format."""
        data = self._call(G_FMT, "I204x", BUF_TYPE_VIDEO_CAPTURE)
        width, height, fourcc = struct.unpack_from("III", data, 8)
        return width, height, struct.pack("<I", fourcc).decode(errors="replace")

    def frame_rate(self):
        """Frames a second of the capture, a Fraction."""
        data = self._call(G_PARM, "I200x", BUF_TYPE_VIDEO_CAPTURE)
        interval_numerator, interval_denominator = struct.unpack_from("II", data, 12)
        return Fraction(interval_denominator, interval_numerator)

    def frame_rates(self, fourcc, width, height):
        """The rates the device offers for that format and size (discrete
        intervals only), Fractions of frames a second."""
        rates = []
        code = struct.unpack("<I", fourcc.encode())[0]
        for index in range(64):
            try:
                data = self._call(ENUM_FRAMEINTERVALS, "IIIII32x", index, code, width, height, 0)
            except OSError:
                break
            kind, numerator, denominator = struct.unpack_from("III", data, 16)
            if kind != FRMIVAL_TYPE_DISCRETE:
                break
            rates.append(Fraction(denominator, numerator))
        return rates

    def input(self):
        return struct.unpack("i", self._call(G_INPUT, "i", 0))[0]

    def set_input(self, index):
        self._call(S_INPUT, "i", index)

    def controls(self):
        """The device's controls, {name: id}."""
        found = {}
        control = 0
        while True:
            try:
                data = self._call(QUERYCTRL, "I64x", control | CTRL_FLAG_NEXT_CTRL)
            except OSError:
                return found
            control = struct.unpack_from("I", data, 0)[0]
            found[data[8:40].split(b"\0")[0].decode(errors="replace")] = control

    def set_control(self, name, value):
        """Sets the control of that name (a button is pressed with any value)."""
        controls = self.controls()
        if name not in controls:
            raise KeyError("%s has no control %r, only %s" % (self.path, name, sorted(controls)))
        self._call(S_CTRL, "Ii", controls[name], value)


def descriptors_of(pid, prefix="/dev/video"):
    """How many of the process's open descriptors are device nodes under prefix."""
    count = 0
    folder = "/proc/%d/fd" % pid
    for name in os.listdir(folder):
        try:
            if os.readlink(os.path.join(folder, name)).startswith(prefix):
                count += 1
        except OSError:
            pass
    return count
