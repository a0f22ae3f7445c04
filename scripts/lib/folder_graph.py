#!/usr/bin/env python3
"""The folders of src/ bottom to top, each with the folders it includes from.

Each folder must stand above everything it includes. Ends with status 1,
naming the folders involved, when folders reach each other through their
includes.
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
for folder, used in uses.items():
    used.discard(folder)
    used &= uses.keys()


def reaches(start):
    seen, todo = set(), [start]
    while todo:
        for below in uses[todo.pop()]:
            if below not in seen:
                seen.add(below)
                todo.append(below)
    return seen


reachable = {folder: reaches(folder) for folder in uses}
cycles = sorted(folder for folder in uses if folder in reachable[folder])
if cycles:
    print('Folders of src/ that include each other, directly or through others:', file=sys.stderr)
    for folder in cycles:
        partners = sorted(other for other in uses[folder] if folder in reachable[other] or other == folder)
        print(f'  {folder} includes {", ".join(partners)}, which include {folder}', file=sys.stderr)
    sys.exit(1)

# Bottom to top: a folder comes once everything it uses has come.
order = []
while len(order) < len(uses):
    order += sorted(f for f in uses if f not in order and uses[f] <= set(order))
for folder in order:
    below = ', '.join(sorted(uses[folder], key=order.index)) or '-'
    print(f'{folder:10} uses {below}')
