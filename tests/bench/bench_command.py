"""The command line the bench scripts share: the viewer, its plugins and a
folder for artifacts, the script's own options, and the figures printed as one
JSON object (--json) or for people."""

import argparse
import json

import harness


def run(description, add_options, measure, print_for_people):
    """Parses the command line, measures and prints; gives the exit status."""
    parser = argparse.ArgumentParser(description=description, formatter_class=argparse.RawDescriptionHelpFormatter)
    harness.add_viewer_options(parser)
    parser.add_argument("--json", action="store_true", help="print the figures as one JSON object")
    add_options(parser)
    options = parser.parse_args()
    harness.stop_on_sigterm()
    figures = measure(options)
    if options.json:
        print(json.dumps(figures))
    else:
        print_for_people(figures)
    return 0
