#!/usr/bin/env python3
"""The folders of src/ and the folders each one includes from.

Prints the folders bottom to top, each with the folders it uses, and ends
non-zero when two folders reach each other through their includes: a
folder must stand above everything it includes.
"""
import os
import re
import sys

source_root = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), '..', '..', 'src')
include = re.compile(r'^\s*#\s*include\s+"([^"/]+)/[^"]+"', re.M)

uses = {}
for folder in sorted(os.listdir(source_root)):
    path = os.path.join(source_root, folder)
    if not os.path.isdir(path):
        continue
    used = uses.setdefault(folder, set())
    for directory, _, files in os.walk(path):
        for name in files:
            if name.endswith(('.h', '.cpp')):
                with open(os.path.join(directory, name), encoding='utf-8') as source:
                    used.update(include.findall(source.read()))
    used.discard(folder)
for folder in uses:
    uses[folder] &= uses.keys()

# Bottom to top: a folder comes once everything it uses has come.
order = []
placed = set()
while len(placed) < len(uses):
    ready = sorted(f for f in uses if f not in placed and uses[f] <= placed)
    if not ready:
        break
    order += ready
    placed.update(ready)

for folder in order:
    below = ', '.join(sorted(uses[folder], key=order.index)) or '-'
    print(f'{folder:10} uses {below}')

left = [f for f in uses if f not in placed]
if left:
    print('Folders that include each other, directly or through others:', file=sys.stderr)
    for folder in sorted(left):
        print(f'  {folder} includes {", ".join(sorted(uses[folder] - placed))}', file=sys.stderr)
    sys.exit(1)
