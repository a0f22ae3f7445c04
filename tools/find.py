#!/usr/bin/python3
"""find.py NAME...

Looks for the application bundle "NAME.app" of every NAME in the program-files
folder (below INSTALLER_SYSTEM_ROOT when that is set) and in the user's
Applications folder, and prints one line "NAME,PATH,VERSION" per bundle found.
VERSION is CFBundleShortVersionString of the bundle's Contents/Info.plist, or
empty. The installer reads the lines as comma-separated fields, so a bundle
whose path holds a comma or a line break cannot be reported and is skipped.
Always exits with 0.
"""

import os
import plistlib
import sys


def search_folders():
    root = os.environ.get("INSTALLER_SYSTEM_ROOT", "")
    program_files = os.path.normpath(root + "/Applications") if root else "/Applications"
    home = os.environ.get("HOME") or os.path.expanduser("~")
    folders = [program_files, os.path.join(home, "Applications")]
    unique = []
    for folder in folders:
        if folder not in unique:
            unique.append(folder)
    return unique


def bundle_version(bundle):
    try:
        with open(os.path.join(bundle, "Contents", "Info.plist"), "rb") as info_file:
            info = plistlib.load(info_file)
    except Exception:  # a missing or malformed plist only costs the version
        return ""
    if not isinstance(info, dict):
        return ""
    version = str(info.get("CFBundleShortVersionString", ""))
    return "".join(c for c in version if c not in ",\r\n")


def is_plain_name(name):
    return name not in ("", ".", "..") and "/" not in name and "\0" not in name


def main(names):
    output = sys.stdout.buffer
    for name in names:
        if not is_plain_name(name) or "," in name or "\n" in name:
            print("find.py: cannot search for %r" % name, file=sys.stderr)
            continue
        for folder in search_folders():
            bundle = os.path.join(folder, name + ".app")
            if not os.path.isdir(bundle):
                continue
            if "," in bundle or "\n" in bundle or "\r" in bundle:
                print("find.py: skipping %r: its path cannot be reported" % bundle, file=sys.stderr)
                continue
            line = "%s,%s,%s\n" % (name, bundle, bundle_version(bundle))
            output.write(os.fsencode(line))
    output.flush()
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
