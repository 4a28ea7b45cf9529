#!/usr/bin/env python3
"""Expected bodies of the menu's client messages, written from the layout table on its own.

Values: selected packed id 0x01020304, sub-index 0x0506, graphic 0x0708; the entry's second parameter
0x0A0B, tile x 0x0C0D, tile z 0x0E0F; ctrl held; menu not open. Prints one C++ table row a message.
"""

SEL_PACKED, SEL_SUB, SEL_GRAPHIC = 0x01020304, 0x0506, 0x0708
P2, TX, TZ, CTRL, OPEN = 0x0A0B, 0x0C0D, 0x0E0F, 1, 0


def b(v, i):
    return (v >> (8 * i)) & 0xFF


ENC = {
    'byte': lambda v: [v & 0xFF],
    'byte+128': lambda v: [(v + 128) % 256],
    'neg': lambda v: [(0 - v) % 256],
    '128-': lambda v: [(128 - v) % 256],
    'u16le': lambda v: [b(v, 0), b(v, 1)],
    'u16le+128': lambda v: [(b(v, 0) + 128) % 256, b(v, 1)],
    'u16be': lambda v: [b(v, 1), b(v, 0)],
    'u16be+128': lambda v: [b(v, 1), (b(v, 0) + 128) % 256],
    'i32le': lambda v: [b(v, 0), b(v, 1), b(v, 2), b(v, 3)],
    'i32be': lambda v: [b(v, 3), b(v, 2), b(v, 1), b(v, 0)],
    'i32mix1': lambda v: [b(v, 1), b(v, 0), b(v, 3), b(v, 2)],
    'i32mix2': lambda v: [b(v, 2), b(v, 3), b(v, 0), b(v, 1)],
}

LAYOUTS = {
    'walk': [('u16le', TX), ('byte', CTRL), ('u16le', TZ)],
    'face': [('u16le', TZ), ('u16le+128', TX)],
    'tile': [('u16be+128', SEL_GRAPHIC), ('u16le', SEL_SUB), ('u16le', TX), ('u16be', TZ), ('i32le', SEL_PACKED)],
    'object': [('i32be', P2), ('byte', CTRL), ('u16le', TZ), ('u16le+128', TX)],
    'object target': [('u16le+128', SEL_GRAPHIC), ('i32be', SEL_PACKED), ('u16le+128', SEL_SUB), ('u16be+128', TX),
                      ('i32le', P2), ('128-', CTRL), ('u16le+128', TZ)],
    'npc': [('u16le', P2), ('byte', CTRL)],
    'npc target': [('byte+128', CTRL), ('u16be', P2), ('i32mix1', SEL_PACKED), ('u16be+128', SEL_GRAPHIC),
                   ('u16le', SEL_SUB)],
    'ground': [('u16le+128', TZ), ('neg', CTRL + 2 * OPEN), ('u16be+128', TX), ('u16be+128', P2)],
    'ground target': [('u16be+128', TX), ('u16le', SEL_GRAPHIC), ('i32mix1', SEL_PACKED), ('128-', CTRL + 2 * OPEN),
                      ('u16be', P2), ('u16be', SEL_SUB), ('u16le+128', TZ)],
    'player': [('u16le+128', P2), ('byte+128', CTRL)],
    'player target': [('u16be', SEL_GRAPHIC), ('u16le', SEL_SUB), ('u16be+128', P2), ('i32mix2', SEL_PACKED),
                      ('byte+128', CTRL)],
}

for name, fields in LAYOUTS.items():
    body = [x for enc, v in fields for x in ENC[enc](v)]
    print('{"%s", {%s}},' % (name, ', '.join('0x%02X' % x for x in body)))
