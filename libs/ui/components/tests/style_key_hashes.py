#!/usr/bin/env python3
"""Writes StyleKeyHashes.inc: each style key text of src/StyleKeys.cpp with its hash, computed here
independently of the C++ code (h = h * 31 + signed byte, modulo 2**32), for StyleTest.cpp.
Run from this folder after changing the key texts."""
import pathlib
import re

here = pathlib.Path(__file__).resolve().parent
source = (here.parent / "src" / "StyleKeys.cpp").read_text()
table = source.split("kStyleKeyTexts = {", 1)[1].split("};", 1)[0]
texts = re.findall(r'"([^"]*)"', table)


def style_hash(text):
    value = 0
    for byte in text.encode("cp1252"):
        signed = byte - 256 if byte >= 128 else byte
        value = (value * 31 + signed) & 0xFFFFFFFF
    return value


lines = ["// Written by style_key_hashes.py: key text and independently computed hash, by key number.\n"]
lines += ['{"%s", %uu},\n' % (text, style_hash(text)) for text in texts]
(here / "StyleKeyHashes.inc").write_text("".join(lines))
print(len(texts), "keys")
