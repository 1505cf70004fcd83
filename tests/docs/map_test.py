"""The map of the code (docs/architecture.md) names only files and folders
that exist: every path in backticks is checked against the tree."""
import pathlib
import re
import sys
import unittest

ROOT = pathlib.Path(__file__).resolve().parents[2]
MAP = ROOT / "docs" / "architecture.md"
# A path in backticks: folders and a file name with an extension, or a folder
# ending in a slash. Placeholders such as <group> are left out.
PATH = re.compile(r"`((?:[\w.-]+/)+(?:[\w.-]+\.\w+)?)`")


class MapNamesWhatExists(unittest.TestCase):

    def test_every_named_path_exists(self):
        names = sorted(set(PATH.findall(MAP.read_text(encoding="utf-8"))))
        self.assertGreater(len(names), 30, "the map names too few files to be read")
        missing = [name for name in names if not (ROOT / name).exists()]
        self.assertEqual(missing, [], "the map names paths that do not exist")


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
