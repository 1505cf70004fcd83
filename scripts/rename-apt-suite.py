#!/usr/bin/env python3
"""Writes a copy of apt source files for another Debian release.

    rename-apt-suite.py FROM TO FOLDER FILE...

Keeps the entries whose suites are FROM's own (FROM, FROM-updates,
FROM-security, ...), with FROM renamed to TO, and leaves out the rest (third
parties' suites, which are not Debian's). One-line files (.list) and deb822
files (.sources) keep their form; each goes to FOLDER under its own name.
"""
import pathlib
import re
import sys


def renamed_suite(suite, old, new):
    if suite == old or suite.startswith(old + "-"):
        return new + suite[len(old):]
    return None


def rename_one_line(text, old, new):
    kept = []
    for line in text.splitlines():
        fields = line.split()
        if not fields or fields[0].startswith("#") or fields[0] not in ("deb", "deb-src"):
            continue
        # deb [options] URI SUITE COMPONENT...
        at = 1
        if fields[at].startswith("["):
            while not fields[at].endswith("]"):
                at += 1
            at += 1
        if len(fields) < at + 2:
            continue
        suite = renamed_suite(fields[at + 1], old, new)
        if suite:
            fields[at + 1] = suite
            kept.append(" ".join(fields))
    return "\n".join(kept)


def rename_deb822(text, old, new):
    kept = []
    for stanza in re.split(r"\n\s*\n", text):
        lines = [line for line in stanza.splitlines() if not line.startswith("#")]
        out, suites = [], []
        for line in lines:
            key, _, value = line.partition(":")
            if key.strip().lower() == "suites":
                suites = [s for s in (renamed_suite(s, old, new) for s in value.split()) if s]
                line = "Suites: " + " ".join(suites)
            out.append(line)
        if suites:
            kept.append("\n".join(out))
    return "\n\n".join(kept)


def main():
    old, new, folder, *files = sys.argv[1:]
    for name in files:
        path = pathlib.Path(name)
        text = path.read_text()
        renamed = rename_deb822(text, old, new) if path.suffix == ".sources" else rename_one_line(text, old, new)
        if renamed.strip():
            (pathlib.Path(folder) / path.name).write_text(renamed + "\n")


if __name__ == "__main__":
    main()
