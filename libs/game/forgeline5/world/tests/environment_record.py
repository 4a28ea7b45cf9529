#!/usr/bin/env python3
"""Reference bytes of the area-environment record that EnvironmentSettingsTest decodes.

Run at development time; the printed hex is pasted into the test as kReferenceRecord.
"""
import struct

FORMAT = '>IhhhHHHfffIHBffffBffff3f3f3f8fIIfBB5f3f3fhhBhfhff3f'

values = (
    0xAB112233, 0, 10, 0, 0x0127, 0x00B3, 0x0140, 1.25, 2.5, 1.75,
    0xEE405060, 300, 1, 20000.0, 30.0, 7.0, 0.25,
    1, 0.5, 16000.0, 6.0, 1.25,
    0.7, 0.6, 0.5, 0.1, 0.2, 0.3, 0.4, 0.45, 0.55,
    0.5, 1.5, 2.0, 3.0, 4.0, 0.75, 0.25, 35.0,
    0x00FF8000, 0x00102030, 2.0,
    1, 2, 0.02, 1.25, 0.6, 2.5, 0.4,
    1.0, 2.0, 3.0, 0.0, -0.0, 4.0,
    258, -1, 1, 7, 0.5, -1, 0.25,
    0.3, 10.0, 20.0, 30.0,
)
record = struct.pack(FORMAT, *values)
assert struct.calcsize(FORMAT) == 227 and len(record) == 227
for i in range(0, len(record), 16):
    print(' '.join('0x%02X,' % b for b in record[i:i + 16]))
