#!/usr/bin/env python3
"""Fails on an #include under src/ that breaks the layers of docs/architecture.md.

Usage: check_layers.py [SOURCE_ROOT]   (SOURCE_ROOT is the folder that holds app/ and host/; src/ by default)

Prints one line per forbidden include (file:line, the included path, the rule it breaks) and one line per folder
that the table below does not declare, and exits with 1 if there is any; 0 otherwise.
"""

import fnmatch
import os
import re
import sys

# The layers, lowest first. A unit covers the paths given (relative to the source root): a folder covers its
# subfolders unless one of them is a unit of its own; a path with * names single files. Besides itself, a unit may
# include only the units listed for it. A new folder gets its own line here, saying what it may include.
BASE = ["core", "platform", "domain"]
# The ride engine, lowest first: each folder may include the engine folders before it.
ENGINE = ["trainer", "physics", "erg", "recording", "routes", "multiplayer"]
# The ride session sits on top of the services and is the last of them that the screens, app and host see.
SERVICES = ["data", "export", "backend", "config", "companion", "ride"]
UI = ["ui/kit", "ui/views", "ui/scene", "ui/account", "ui/pickers", "ui/pairing", "ui/ride", "ui/settings", "ui/friends",
      "ui/history", "ui/achievements", "ui/workout_ride", "ui/route_ride", "ui/companion"]
ENGINE_RULE = "engine folders include only core, domain, platform and the engine folders below them (%s)" % (
    " < ".join(ENGINE))

# What a screen folder may include: everything below the ui and, of the ui, the shared folders; never another
# screen folder. The two ride pages also share ui/ride.
SCREEN = BASE + ENGINE + SERVICES + ["l10n", "ui/kit", "ui/views", "ui/scene"]
SCREEN_RULE = ("%s sits above the services and includes, of the ui, only ui/kit, ui/views and ui/scene; never another"
               " screen folder")
RIDE_SCREEN = SCREEN + ["ui/ride"]
RIDE_SCREEN_RULE = ("%s sits above the services and includes, of the ui, only ui/kit, ui/views, ui/scene and ui/ride;"
                    " never another screen folder")

LAYERS = [
    # unit, paths, may include, the rule as a failure states it
    ("core", ["app/core"], [], "core includes nothing of ours"),
    ("l10n", ["app/l10n"], ["core"], "l10n sits beside core and includes only core"),
    ("platform", ["app/platform"], ["core"], "platform includes only core"),
    ("domain", ["app/domain"], ["core"], "domain includes only core"),
    ("trainer", ["app/trainer"], BASE, ENGINE_RULE),
    ("physics", ["app/physics"], BASE + ENGINE[:1], ENGINE_RULE),
    ("erg", ["app/erg"], BASE + ENGINE[:2], ENGINE_RULE),
    ("recording", ["app/recording"], BASE + ENGINE[:3], ENGINE_RULE),
    ("routes", ["app/routes"], BASE + ENGINE[:4], ENGINE_RULE),
    ("multiplayer", ["app/multiplayer"], BASE + ENGINE[:5], ENGINE_RULE),
    # Above the engine.
    ("data", ["app/data"], BASE + ENGINE, "data includes only core, domain, platform and the engine"),
    ("export", ["app/export"], BASE + ENGINE, "export includes only core, domain, platform and the engine"),
    ("config", ["app/config.*"], BASE + ENGINE + ["data", "export"],
     "config sits at backend's level: core, domain, platform, the engine, data and export"),
    # The backend carries the companion link over the service (companion declares the channel, backend serves it).
    ("backend", ["app/backend"], BASE + ENGINE + ["data", "export", "config", "companion"],
     "backend includes only core, domain, platform, the engine, data, export, config and companion"),
    ("companion", ["app/companion"], BASE + [e for e in ENGINE if e != "multiplayer"],
     "companion includes only core, domain, platform and the engine below multiplayer; never backend or"
     " multiplayer"),
    # The ride session: one lifecycle, store, command dispatch and in-ride medals for both ride kinds and the hub.
    ("ride", ["app/ride"], BASE + ENGINE + ["data", "export", "backend", "config", "companion"],
     "ride sits above data, export, backend, companion and the engine, and below the ui"),
    # The screens. A new ui/<screen> folder declares itself here with SCREEN, plus ui/ride when it shows a ride. No
    # screen folder includes another: what two screens share goes to ui/kit, ui/views, ui/scene or ui/ride, and a
    # screen opens another through what its owner hands it, never by including it.
    ("ui/kit", ["app/ui/kit"], ["core", "platform"], "ui/kit includes only core and platform"),
    ("ui/views", ["app/ui/views"], BASE + ENGINE + SERVICES + ["l10n", "ui/kit"],
     "ui/views sits above the services and includes, of the ui, only ui/kit"),
    ("ui/scene", ["app/ui/scene"], BASE + ENGINE + SERVICES + ["l10n", "ui/kit"],
     "ui/scene sits above the services and includes, of the ui, only ui/kit"),
    ("ui/ride", ["app/ui/ride"], SCREEN,
     "ui/ride holds what both rides share and includes, of the ui, only ui/kit, ui/views and ui/scene"),
    ("ui/account", ["app/ui/account"], SCREEN, SCREEN_RULE % "ui/account"),
    ("ui/hub", ["app/ui/hub"], SCREEN, SCREEN_RULE % "ui/hub"),
    ("ui/pickers", ["app/ui/pickers"], SCREEN, SCREEN_RULE % "ui/pickers"),
    ("ui/pairing", ["app/ui/pairing"], SCREEN, SCREEN_RULE % "ui/pairing"),
    ("ui/history", ["app/ui/history"], SCREEN, SCREEN_RULE % "ui/history"),
    ("ui/achievements", ["app/ui/achievements"], SCREEN, SCREEN_RULE % "ui/achievements"),
    ("ui/settings", ["app/ui/settings"], SCREEN, SCREEN_RULE % "ui/settings"),
    ("ui/friends", ["app/ui/friends"], SCREEN, SCREEN_RULE % "ui/friends"),
    ("ui/workout_ride", ["app/ui/workout_ride"], RIDE_SCREEN, RIDE_SCREEN_RULE % "ui/workout_ride"),
    ("ui/route_ride", ["app/ui/route_ride"], RIDE_SCREEN, RIDE_SCREEN_RULE % "ui/route_ride"),
    ("ui/companion", ["app/ui/companion"], SCREEN, SCREEN_RULE % "ui/companion"),
    # The app's entry and root, at the top of the library.
    ("app", ["app/app"], BASE + ENGINE + SERVICES + ["l10n"] + UI + ["ui/hub"], "app/app is the top of src/app"),
    # The host program and the native services; nothing in src/app includes it. Above app/app, it may see what app/app
    # sees (the test build's control endpoint finds the hub's painted targets).
    ("host", ["host"], BASE + ENGINE + SERVICES + ["l10n"] + UI + ["app", "ui/hub"], "host includes only src/app"),
]

# The folders that compilers search for quoted includes after the including file's own folder: kestrovel_app's
# and kestrovel_host_services' include directories (src/app/CMakeLists.txt, src/host/CMakeLists.txt). A file
# searches its own tree's folder first.
INCLUDE_DIRS = ["app", "host"]

SOURCE_SUFFIXES = (".h", ".hpp", ".cpp", ".cc", ".cxx", ".inl")
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^">]+)[">]')
TABLE = "scripts/check_layers.py"


def unit_of(rel):
    """The unit that holds the file at `rel` (a path relative to the source root), or None."""
    best = None
    best_len = -1
    for name, paths, _, _ in LAYERS:
        for path in paths:
            if "*" in path:
                # A file named outright beats any folder.
                if fnmatch.fnmatchcase(rel, path):
                    return name
            elif (rel.startswith(path + "/")) and len(path) > best_len:
                best, best_len = name, len(path)
    return best


def search_dirs(rel):
    top = rel.split("/", 1)[0]
    return [top] + [d for d in INCLUDE_DIRS if d != top]


def resolve(root, rel, bracket, spelled):
    """The path relative to the root that an include names, None when it names no file of ours."""
    candidates = []
    if bracket == '"':
        candidates.append(os.path.join(os.path.dirname(rel), spelled))
    candidates += [os.path.join(d, spelled) for d in search_dirs(rel)]
    for candidate in candidates:
        if os.path.isfile(os.path.join(root, candidate)):
            return os.path.normpath(candidate).replace(os.sep, "/")
    return None


def source_files(root):
    for folder, dirs, files in os.walk(root):
        dirs.sort()
        for file in sorted(files):
            if file.endswith(SOURCE_SUFFIXES):
                yield os.path.relpath(os.path.join(folder, file), root).replace(os.sep, "/")


def check(root):
    rules = {name: (set(allowed), rule) for name, _, allowed, rule in LAYERS}
    display = os.path.relpath(root)
    if display.startswith(".."):
        display = os.path.abspath(root)
    problems = []
    undeclared = set()
    count = 0
    for rel in source_files(root):
        count += 1
        unit = unit_of(rel)
        if unit is None:
            undeclared.add(os.path.dirname(rel) or rel)
            continue
        with open(os.path.join(root, rel), encoding="utf-8", errors="replace") as text:
            for number, line in enumerate(text, 1):
                match = INCLUDE.match(line)
                if not match:
                    continue
                bracket, spelled = match.groups()
                target = resolve(root, rel, bracket, spelled)
                if target is None:
                    continue  # a system or generated header; the compiler reports a missing one
                where = "%s/%s:%d: \"%s\"" % (display, rel, number, spelled)
                if target.startswith("../"):
                    problems.append("%s: includes a file outside the source tree" % where)
                    continue
                target_unit = unit_of(target)
                if target_unit is None or target_unit == unit:
                    continue  # an undeclared folder is reported once, below
                allowed, rule = rules[unit]
                if target_unit in allowed:
                    continue
                if target_unit == "host" and rel.startswith("app/"):
                    rule = "nothing in src/app includes src/host"
                problems.append("%s (%s): %s" % (where, target_unit, rule))
    for folder in sorted(undeclared):
        problems.append("%s/%s: folder not declared in the LAYERS table of %s; add a line saying what it may include"
                        % (display, folder, TABLE))
    return count, problems


def main(argv):
    here = os.path.dirname(os.path.abspath(__file__))
    root = argv[1] if len(argv) > 1 else os.path.join(here, "..", "src")
    if not os.path.isdir(root):
        print("check_layers: no source folder %s" % root, file=sys.stderr)
        return 2
    count, problems = check(os.path.normpath(root))
    for problem in problems:
        print(problem)
    if problems:
        print("check_layers: %d forbidden include(s) or undeclared folder(s) in %d files" % (len(problems), count),
              file=sys.stderr)
        return 1
    print("check_layers: %d files, every include within its layer" % count)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
