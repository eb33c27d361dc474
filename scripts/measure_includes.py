#!/usr/bin/env python3
"""What the headers cost: preprocesses every src/app translation unit with its own flags and reports its size.

Usage: measure_includes.py BUILD_DIR [--jobs N] [--top N]

BUILD_DIR holds a compile_commands.json (CMAKE_EXPORT_COMPILE_COMMANDS=ON). A line counts when it is code left by
the preprocessor: line markers and blank lines do not count.
"""

import argparse
import concurrent.futures
import json
import os
import re
import shlex
import statistics
import subprocess
import sys

MARKER = re.compile(r'^# \d+ "([^"]+)"((?: \d)*)$')
# Headers from outside that our headers pull in most often, measured alone for comparison.
OUTSIDE_HEADERS = [
    "<QDateTime>", "<QString>", "<QObject>", "<QTimer>", "<QFuture>", "<QWidget>", "<QPainter>", "<QImage>",
    "<QNetworkReply>", "<QJsonObject>", "<nlohmann/json.hpp>", "<qcoro/qcorotask.h>", "<functional>", "<chrono>",
    "<vector>", "<string>",
]
BASELINE = "<QString>"


def preprocess_flags(entry):
    """The entry's compiler and flags without the output, the source and the dependency-file options."""
    args = shlex.split(entry["command"]) if "command" in entry else list(entry["arguments"])
    out = []
    skip = False
    for arg in args:
        if skip:
            skip = False
            continue
        if arg in ("-o", "-MF", "-MT", "-MQ"):
            skip = True
            continue
        if arg in ("-c", "-MD", "-MMD") or arg == entry["file"] or arg.endswith(os.path.basename(entry["file"])):
            continue
        out.append(arg)
    return out


def measure(flags, source=None, text=None, directory=None):
    """Counted lines of the preprocessed input, and every file that it opened."""
    command = flags + ["-E"] + ([source] if source else ["-x", "c++", "-"])
    result = subprocess.run(command, input=text, capture_output=True, text=True, cwd=directory)
    if result.returncode != 0:
        raise RuntimeError("%s: %s" % (source or text.strip(), result.stderr.strip().splitlines()[:3]))
    lines = 0
    files = set()
    for line in result.stdout.splitlines():
        if line.startswith("#"):
            marker = MARKER.match(line)
            if marker:
                files.add(os.path.normpath(marker.group(1)))
                continue
        if line.strip():
            lines += 1
    return lines, files


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build_dir")
    parser.add_argument("--jobs", type=int, default=4)
    parser.add_argument("--top", type=int, default=15)
    options = parser.parse_args()

    project = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
    app_dir = os.path.join(project, "src", "app")
    with open(os.path.join(options.build_dir, "compile_commands.json"), encoding="utf-8") as f:
        entries = [e for e in json.load(f) if os.path.normpath(e["file"]).startswith(app_dir + os.sep)]
    if not entries:
        sys.exit("measure_includes: no src/app translation units in %s" % options.build_dir)

    def unit(entry):
        return (os.path.relpath(entry["file"], app_dir),) + measure(preprocess_flags(entry), source=entry["file"],
                                                                    directory=entry["directory"])

    with concurrent.futures.ThreadPoolExecutor(options.jobs) as pool:
        units = sorted(pool.map(unit, entries), key=lambda u: -u[1])

    sizes = [lines for _, lines, _ in units]
    print("Translation units of src/app: %d" % len(units))
    print("Preprocessed lines: total %d, average %d, median %d, max %d (%s)"
          % (sum(sizes), statistics.mean(sizes), statistics.median(sizes), max(sizes), units[0][0]))
    print("\nHeaviest translation units:")
    for name, lines, _ in units[:options.top]:
        print("  %8d  %s" % (lines, name))

    # Our headers alone, with the flags of the library, and how many translation units open each.
    flags = preprocess_flags(entries[0])
    headers = sorted(os.path.relpath(os.path.join(folder, file), app_dir)
                     for folder, _, files in os.walk(app_dir) for file in files if file.endswith(".h"))
    opened_by = {h: sum(1 for _, _, files in units if os.path.join(app_dir, h) in files) for h in headers}

    def alone(spelled, after=""):
        text = (("#include %s\n" % after) if after else "") + "#include %s\n" % spelled
        return spelled, measure(flags, text=text, directory=entries[0]["directory"])[0]

    # Nearly every unit opens <QString>; what a header adds beyond it is closer to what it costs on its own.
    with concurrent.futures.ThreadPoolExecutor(options.jobs) as pool:
        own = dict(pool.map(alone, ['"%s"' % h for h in headers]))
        outside = dict(pool.map(alone, OUTSIDE_HEADERS))
        with_qstring = dict(pool.map(lambda spelled: alone(spelled, BASELINE), ['"%s"' % h for h in headers]))
    beyond = {h: with_qstring['"%s"' % h] - outside[BASELINE] for h in headers}

    print("\nOur headers by what they pull (lines beyond %s x translation units that open them):" % BASELINE)
    print("  %9s  %7s  %7s  %5s  %s" % ("pulled", "alone", "beyond", "TUs", "header"))
    for h in sorted(headers, key=lambda h: -beyond[h] * opened_by[h])[:options.top]:
        print("  %9d  %7d  %7d  %5d  %s" % (beyond[h] * opened_by[h], own['"%s"' % h], beyond[h], opened_by[h], h))

    print("\nOur headers that are heaviest alone:")
    print("  %7s  %7s  %5s  %s" % ("alone", "beyond", "TUs", "header"))
    for h in sorted(headers, key=lambda h: -own['"%s"' % h])[:options.top]:
        print("  %7d  %7d  %5d  %s" % (own['"%s"' % h], beyond[h], opened_by[h], h))

    print("\nOutside headers alone:")
    for spelled in OUTSIDE_HEADERS:
        print("  %8d  %s" % (outside[spelled], spelled))
    clock = '"core/clock.h"'
    if clock in own:
        print("\ncore/clock.h alone: %d lines (<QDateTime> alone: %d), %d beyond %s; opened by %d of %d translation"
              " units" % (own[clock], outside["<QDateTime>"], beyond["core/clock.h"], BASELINE,
                          opened_by["core/clock.h"], len(units)))


if __name__ == "__main__":
    main()
