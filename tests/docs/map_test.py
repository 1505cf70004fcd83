"""The map of the code (docs/architecture.md) names only files and folders
that exist: every path in backticks is checked against the tree. Its tables of
the backends' rooms hold: every room of a backend has a line, and each file of
a room includes only what that line lets it."""
import pathlib
import re
import sys
import unittest

ROOT = pathlib.Path(__file__).resolve().parents[2]
MAP = ROOT / "docs" / "architecture.md"
BACKENDS = ("backends/gstreamer/", "backends/fltk/")
# A path in backticks: folders and a file name with an extension, or a folder
# ending in a slash. Placeholders such as <group> are left out.
PATH = re.compile(r"`((?:[\w.-]+/)+(?:[\w.-]+\.\w+)?)`")
# A line of a rooms' table: | `backends/<backend>/<room>/` | what | may include |
ROOM_LINE = re.compile(r"^\| `(backends/\w+/\w+/)` \|[^|]*\| ([^|]*) \|$", re.MULTILINE)
INCLUDE = re.compile(r'^#include "([^"]+)"', re.MULTILINE)


def room_rules():
    """Each room's folder and the folders it may include, from the map; "every
    room above" is every room of the same backend on an earlier line."""
    rules = {}
    for room, allowed in ROOM_LINE.findall(MAP.read_text(encoding="utf-8")):
        folders = set(PATH.findall(allowed))
        if allowed.strip() == "every room above":
            backend = room.rsplit("/", 2)[0] + "/"
            folders = {other for other in rules if other.startswith(backend)}
        rules[room] = folders | {room, "platform/"}
    return rules


class MapNamesWhatExists(unittest.TestCase):

    def test_every_named_path_exists(self):
        names = sorted(set(PATH.findall(MAP.read_text(encoding="utf-8"))))
        self.assertGreater(len(names), 30, "the map names too few files to be read")
        missing = [name for name in names if not (ROOT / name).exists()]
        self.assertEqual(missing, [], "the map names paths that do not exist")

    def test_every_room_of_the_backends_has_its_line(self):
        folders = {str(path.relative_to(ROOT)) + "/"
                   for backend in BACKENDS for path in (ROOT / backend).iterdir() if path.is_dir()}
        self.assertEqual(sorted(folders), sorted(room_rules()))
        loose = [str(path.relative_to(ROOT)) for backend in BACKENDS for path in (ROOT / backend).iterdir()
                 if path.is_file() and path.name != "CMakeLists.txt"]
        self.assertEqual(loose, [], "files of a backend outside its rooms")

    def test_each_room_includes_only_what_its_line_lets_it(self):
        rules = room_rules()
        wrong = []
        for room, allowed in rules.items():
            for source in sorted((ROOT / room).iterdir()):
                for included in INCLUDE.findall(source.read_text(encoding="utf-8")):
                    if not any(included.startswith(folder) for folder in allowed):
                        wrong.append("%s includes %s" % (source.relative_to(ROOT), included))
        self.assertEqual(wrong, [], "includes the rooms' table does not allow")


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
