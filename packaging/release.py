#!/usr/bin/env python3
"""The Windows release's extra files for `make package`.

Usage:
  release.py nsislists ROOT OUT   the installer's file lists (OUT/files.nsh,
                                  OUT/unfiles.nsh) for the folder ROOT
  release.py manifests DIST VERSION URL
                                  the Scoop manifest (DIST/vantrel.json) and the
                                  winget manifests (DIST/winget/) for the zip and
                                  the installer in DIST, downloaded from URL

The uninstaller removes exactly the files the installer put there, and the
folders they made when they are empty: never a folder the user chose with
other files in it.
"""

import hashlib
import json
import os
import sys

BACKSLASH = "\\"


def nsislists(root, out):
    files, folders = [], set()
    for base, dirs, names in os.walk(root):
        dirs.sort()
        rel = os.path.relpath(base, root)
        for name in sorted(names):
            files.append(os.path.normpath(os.path.join(rel, name)).replace("/", "\\"))
        if rel != ".":
            folders.add(rel.replace("/", "\\"))
    os.makedirs(out, exist_ok=True)
    with open(os.path.join(out, "files.nsh"), "w", encoding="utf-8") as f:
        for rel in files:
            folder = rel.rpartition(BACKSLASH)[0]
            target = "$INSTDIR" + (BACKSLASH + folder if folder else "")
            source = os.path.join(root, rel.replace(BACKSLASH, "/"))
            f.write(f'SetOutPath "{target}"\nFile "{source}"\n')
        f.write('SetOutPath "$INSTDIR"\n')
    with open(os.path.join(out, "unfiles.nsh"), "w", encoding="utf-8") as f:
        for rel in files:
            f.write(f'Delete "$INSTDIR\\{rel}"\n')
        # The deepest folders first.
        for rel in sorted(folders, key=lambda r: (-r.count("\\"), r)):
            f.write(f'RMDir "$INSTDIR\\{rel}"\n')


def sha256(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


def manifests(dist, version, url):
    url = url.rstrip("/")
    zipname = f"vantrel-{version}-windows-x64.zip"
    setup = f"vantrel-{version}-setup.exe"
    scoop = {
        "version": version,
        "description": "Static HTML page generator for small declarative text files",
        "homepage": "https://example.org/vantrel",
        "license": "MIT",
        "architecture": {
            "64bit": {
                "url": f"{url}/{zipname}",
                "hash": sha256(os.path.join(dist, zipname)),
                "extract_dir": zipname[: -len(".zip")],
            }
        },
        "bin": ["vantrel.exe", "vantrel-dev.exe"],
        "notes": "The guide: guide.html in the app's folder.",
    }
    with open(os.path.join(dist, "vantrel.json"), "w", encoding="utf-8", newline="\n") as f:
        json.dump(scoop, f, indent=4)
        f.write("\n")

    ident = "Vantrel.Vantrel"
    head = f"PackageIdentifier: {ident}\nPackageVersion: \"{version}\"\n"
    tail = "ManifestVersion: 1.6.0\n"
    files = {
        f"{ident}.yaml": head + "DefaultLocale: en-US\nManifestType: version\n" + tail,
        f"{ident}.installer.yaml": head
        + "InstallerType: nullsoft\n"
        + "Scope: user\n"
        + "InstallModes:\n  - interactive\n  - silent\n"
        + "UpgradeBehavior: install\n"
        + "Commands:\n  - vantrel\n  - vantrel-dev\n"
        + "Installers:\n"
        + "  - Architecture: x64\n"
        + f"    InstallerUrl: {url}/{setup}\n"
        + f"    InstallerSha256: {sha256(os.path.join(dist, setup)).upper()}\n"
        + "ManifestType: installer\n"
        + tail,
        f"{ident}.locale.en-US.yaml": head
        + "PackageLocale: en-US\n"
        + "Publisher: the Vantrel developers\n"
        + "PackageName: Vantrel\n"
        + "License: MIT\n"
        + "ShortDescription: Static HTML page generator for small declarative text files\n"
        + "ManifestType: defaultLocale\n"
        + tail,
    }
    folder = os.path.join(dist, "winget")
    os.makedirs(folder, exist_ok=True)
    for name, text in files.items():
        with open(os.path.join(folder, name), "w", encoding="utf-8", newline="\n") as f:
            f.write(text)


def main(argv):
    if len(argv) == 4 and argv[1] == "nsislists":
        nsislists(argv[2], argv[3])
    elif len(argv) == 5 and argv[1] == "manifests":
        manifests(argv[2], argv[3], argv[4])
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main(sys.argv)
