#!/usr/bin/env python3
"""Makes tabular-figure copies of the Barlow TTFs.

Qt 6.4 cannot switch on OpenType features, so readouts use a copy of each weight whose character map sends the
digits straight to the font's own tabular glyphs (the 'tnum' substitutions), under the family "Barlow Tabular".

    make_tabular.py SOURCE.ttf... --out DIR
"""
import argparse
import os
import sys

from fontTools.ttLib import TTFont

FAMILY = "Barlow"
TABULAR_FAMILY = "Barlow Tabular"
DIGITS = "0123456789"


def tabular_map(font):
    """Default digit glyph -> its 'tnum' alternate."""
    gsub = font["GSUB"].table
    mapping = {}
    for record in gsub.FeatureList.FeatureRecord:
        if record.FeatureTag != "tnum":
            continue
        for index in record.Feature.LookupListIndex:
            lookup = gsub.LookupList.Lookup[index]
            if lookup.LookupType != 1:
                continue
            for sub in lookup.SubTable:
                mapping.update(sub.mapping)
    return mapping


def drop_dash_ligatures(font):
    """Drops the ligatures made of hyphens only: a readout's "--" (no reading) would otherwise join into one long
    dash that reads as a single "—"."""
    hyphen = font.getBestCmap().get(ord("-"))
    gsub = font["GSUB"].table
    dropped = 0
    for lookup in gsub.LookupList.Lookup:
        for sub in lookup.SubTable:
            if lookup.LookupType == 7:
                sub = sub.ExtSubTable
            if not hasattr(sub, "ligatures") or hyphen not in sub.ligatures:
                continue
            kept = [lig for lig in sub.ligatures[hyphen] if any(c != hyphen for c in lig.Component)]
            dropped += len(sub.ligatures[hyphen]) - len(kept)
            if kept:
                sub.ligatures[hyphen] = kept
            else:
                del sub.ligatures[hyphen]
    return dropped


def rename(font):
    for record in font["name"].names:
        if record.nameID not in (1, 3, 4, 6, 16):
            continue
        text = record.toUnicode()
        if record.nameID in (3, 6):
            text = text.replace(FAMILY + "-", FAMILY.replace(" ", "") + "Tabular-")
        elif text.startswith(FAMILY):
            text = TABULAR_FAMILY + text[len(FAMILY):]
        record.string = text


def make_copy(source, out_dir):
    font = TTFont(source)
    alternates = tabular_map(font)
    changed = 0
    for table in font["cmap"].tables:
        if not table.isUnicode():
            continue
        for digit in DIGITS:
            glyph = table.cmap.get(ord(digit))
            if glyph in alternates:
                table.cmap[ord(digit)] = alternates[glyph]
                changed += 1
    if changed == 0:
        raise SystemExit(f"{source}: no tabular digits found")
    drop_dash_ligatures(font)
    rename(font)
    name = os.path.basename(source).replace(FAMILY + "_", FAMILY + "Tabular_", 1)
    font.save(os.path.join(out_dir, name))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("sources", nargs="+")
    parser.add_argument("--out", required=True)
    args = parser.parse_args()
    for source in args.sources:
        make_copy(source, args.out)
    return 0


if __name__ == "__main__":
    sys.exit(main())
