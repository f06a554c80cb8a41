#!/usr/bin/env python3
"""Checks the release packages of `make package` as a user gets them.

Usage: run.py [--dist dist] [--exe build/vantrel] [--wineprefix DIR]

The checksums; what each package holds; the example site rendered by the
program of each package (the tarball unpacked, the Debian package unpacked as
a root with its /usr/bin link, the zip unpacked into a folder whose path has
blanks and non-ASCII letters and run under wine from another folder), page
for page and byte for byte as the build tree's program renders it; the sample
settings; the version everywhere it shows; the Windows version resource;
lintian on the Debian package; `make package` without one of its tools; the
Windows installer silently installed into a fresh wine prefix, the example
site rendered from a folder with blanks and non-ASCII letters by the `vantrel`
that a new process finds on the PATH read from the registry, and silently
uninstalled without a file or the PATH entry left; the Scoop and winget
manifests parsed, their hashes those of the files.
The last line is `N passed, N failed`.
"""

import argparse
import gzip
import hashlib
import os
import re
import shutil
import struct
import subprocess
import sys
import tarfile
import tempfile
import traceback
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
EXAMPLE = os.path.join(ROOT, "examples", "site")
DATA = os.path.join(ROOT, "data")
# htmx and Alpine.js with their licences, fetched from npm by the build: beside the programs
# and in the example site's public/js/.
WEBSCRIPTS = ["htmx.min.js", "htmx.org-LICENSE.txt", "alpine.min.js", "alpinejs-LICENSE.txt"]

# The program's folder in a zip is unpacked here, below the scratch folder.
ZIPFOLDER = "Programme für Vantrel é"
TIMEOUT = 300  # seconds per run; the first wine start in a fresh prefix is slow


class Failure(Exception):
    pass


def expect(condition, message):
    if not condition:
        raise Failure(message)


def generated(rel):
    """Files that a run writes into the example site, not part of it."""
    parts = rel.split("/")
    return (len(parts) == 2 and parts[0] == "public" and re.search(r"\.(html|BAK)$", parts[1])) or (
        len(parts) >= 2 and parts[:2] == ["public", "js"]
    )


def tree(folder):
    """Every file below folder: relative name -> bytes."""
    files = {}
    for base, _, names in os.walk(folder):
        for name in names:
            path = os.path.join(base, name)
            rel = os.path.relpath(path, folder).replace(os.sep, "/")
            if os.path.islink(path):
                files[rel] = b"-> " + os.fsencode(os.readlink(path))
                continue
            with open(path, "rb") as f:
                files[rel] = f.read()
    return files


def sourcefiles(folder):
    return {rel: data for rel, data in tree(folder).items() if not generated(rel)}


def copysite(files, target):
    for rel, data in files.items():
        path = os.path.join(target, rel)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(data)
    return target


def run(argv, cwd, env=None):
    result = subprocess.run(argv, cwd=cwd, env=env, capture_output=True, timeout=TIMEOUT)
    expect(
        result.returncode == 0,
        f"{' '.join(argv)} in {cwd}: exit status {result.returncode}\n"
        f"{result.stdout.decode(errors='replace')}{result.stderr.decode(errors='replace')}",
    )
    return result.stdout.replace(b"\r\n", b"\n")


def output(argv):
    return subprocess.run(argv, capture_output=True, text=True, check=True).stdout


def readbytes(path):
    with open(path, "rb") as f:
        return f.read()


def comparetrees(got, want, what):
    missing = sorted(set(want) - set(got))
    extra = sorted(set(got) - set(want))
    differ = sorted(rel for rel in set(got) & set(want) if got[rel] != want[rel])
    expect(
        not (missing or extra or differ),
        f"{what}: missing {missing}, unexpected {extra}, different bytes {differ}",
    )


class Packages:
    def __init__(self, args, scratch):
        self.args = args
        self.scratch = scratch
        self.dist = os.path.abspath(args.dist)
        self.exe = os.path.abspath(args.exe)
        # vantrel-dev is packaged beside vantrel once the build makes it.
        hasdev = os.path.exists(os.path.join(os.path.dirname(self.exe), "vantrel-dev"))
        self.programs = ["vantrel"] + (["vantrel-dev"] if hasdev else [])
        docs = os.path.join(ROOT, "docs")
        self.manpages = [f"{n}.1" for n in self.programs if os.path.isfile(os.path.join(docs, f"{n}.1"))]
        banner = run([self.exe], cwd=self.folder("banner")).split(b"\n", 1)[0].decode()
        match = re.fullmatch(r"Vantrel - Version: (\S+)", banner)
        expect(match, f"no version in the banner line {banner!r}")
        self.version = match.group(1)
        self.zip = f"vantrel-{self.version}-windows-x64.zip"
        self.tarball = f"vantrel-{self.version}-linux-x64.tar.gz"
        self.deb = f"vantrel_{self.version}_amd64.deb"
        self.setup = f"vantrel-{self.version}-setup.exe"
        # The example site as the build tree's program renders it.
        self.example = sourcefiles(EXAMPLE)
        site = copysite(self.example, self.folder("reference"))
        self.console = run([self.exe], cwd=site)
        self.pages = tree(site)

    def folder(self, name):
        path = os.path.join(self.scratch, name)
        os.makedirs(path, exist_ok=True)
        return path

    def package(self, name):
        path = os.path.join(self.dist, name)
        expect(os.path.isfile(path), f"{path} is missing")
        return path

    def portablenames(self, suffix):
        """The files of the one-folder layout: the Windows one (suffix .exe)
        without manual pages."""
        names = [name + suffix for name in self.programs]
        if suffix != ".exe":
            names += self.manpages
        names += [
            "singletons.dat.txt",
            "vantrel.settings.sample.txt",
            "README.txt",
            "guide.html",
            "guide.md",
            "LICENSE",
        ]
        names += ["templates/" + rel for rel in tree(os.path.join(DATA, "templates"))]
        names += ["examples/site/" + rel for rel in self.example]
        names += ["starters/" + rel for rel in tree(os.path.join(DATA, "starters"))]
        names += ["webscripts/" + n for n in WEBSCRIPTS]
        names += ["examples/site/public/js/" + n for n in WEBSCRIPTS]
        return names

    def portable(self, folder, suffix):
        """The files of the one-folder layout of the zip and the tarball."""
        names = self.portablenames(suffix)
        comparetrees(
            {rel: b"" for rel in tree(folder)}, {rel: b"" for rel in names}, "the package's files"
        )
        self.samedata(folder)
        # The guide as a page has the guide's own title, its first heading.
        with open(os.path.join(ROOT, "docs", "guide.md"), encoding="utf-8") as f:
            heading = f.readline().strip().lstrip("#").strip()
        with open(os.path.join(folder, "guide.html"), encoding="utf-8") as f:
            title = re.search(r"<title>(.*?)</title>", f.read())
        expect(title and title.group(1) == heading, f"guide.html's title: {title and title.group(1)!r}")
        site = sourcefiles(os.path.join(folder, "examples", "site"))
        comparetrees(site, self.example, "example site")

    def samedata(self, folder):
        """The data files beside a program are the sources' own."""
        got, want = tree(folder), tree(DATA)
        for name in ("singletons.dat.txt", "templates", "starters"):
            comparetrees(
                {rel: data for rel, data in got.items() if rel.split("/")[0] == name},
                {rel: data for rel, data in want.items() if rel.split("/")[0] == name},
                name,
            )
        # The scripts are the build tree's, which came from the pinned npm packages.
        built = tree(os.path.join(os.path.dirname(self.exe), "webscripts"))
        for base in ("webscripts", "examples/site/public/js"):
            if base == "webscripts" or os.path.isdir(os.path.join(folder, base)):
                comparetrees(
                    {rel[len(base) + 1 :]: data for rel, data in got.items() if rel.startswith(base + "/")},
                    built,
                    base,
                )

    def rendersite(self, name, sitefolder, command, env=None):
        """Renders a copy of sitefolder with command from that copy's folder and
        compares console text and every file with the build tree's run."""
        site = copysite(sourcefiles(sitefolder), self.folder(name))
        console = run(command, cwd=site, env=env)
        expect(console == self.console, f"{name}: console text\n{console.decode(errors='replace')}")
        comparetrees(tree(site), self.pages, f"{name}: the site after the run")
        return site


# --- the checks -------------------------------------------------------------------


def checksums(p):
    with open(p.package("SHA256SUMS")) as f:
        lines = [line.split() for line in f.read().splitlines() if line.strip()]
    listed = {name.lstrip("*"): digest for digest, name in lines}
    names = sorted([p.zip, p.tarball, p.deb, p.setup])
    expect(sorted(listed) == names, f"SHA256SUMS lists {sorted(listed)}, not {names}")
    for name, digest in listed.items():
        with open(p.package(name), "rb") as f:
            expect(hashlib.sha256(f.read()).hexdigest() == digest, f"{name}: wrong checksum")


def tarball(p):
    target = p.folder("tarball")
    with tarfile.open(p.package(p.tarball)) as archive:
        # Unpacked as tar itself would, where the library can be told so.
        archive.extractall(target, **({"filter": "tar"} if hasattr(tarfile, "tar_filter") else {}))
    top = p.tarball[: -len(".tar.gz")]
    expect(os.listdir(target) == [top], f"tarball's top folder: {os.listdir(target)}")
    folder = os.path.join(target, top)
    p.portable(folder, "")
    program = os.path.join(folder, "vantrel")
    expect(os.access(program, os.X_OK), "vantrel is not executable")
    p.rendersite("tarball-site", os.path.join(folder, "examples", "site"), [program])
    p.tarballfolder = folder


def samplesettings(p):
    """The sample changes nothing under its own name, nor when saved as the
    settings file; changed values in it take effect."""
    folder = p.tarballfolder
    program = os.path.join(folder, "vantrel")
    settings = os.path.join(folder, "vantrel.settings.txt")
    with open(os.path.join(folder, "vantrel.settings.sample.txt"), "rb") as f:
        sample = f.read()
    try:
        shutil.copyfile(os.path.join(folder, "vantrel.settings.sample.txt"), settings)
        p.rendersite("sample-as-settings", EXAMPLE, [program])
        changed = (
            sample.replace(b"debug(0)", b"debug(1)")
            .replace(b"indentation(4)", b"indentation(2)")
            .replace(b'htmlattrs("")', b'htmlattrs("lang=\\"en\\"")')
        )
        expect(b"debug(1)" in changed and b"indentation(2)" in changed, "sample values not found")
        with open(settings, "wb") as f:
            f.write(changed)
        site = copysite(p.example, p.folder("sample-changed"))
        console = run([program], cwd=site)
        with open(os.path.join(site, "public", "index.html"), "rb") as f:
            page = f.read()
        expect(b"Processing magic inserts" in console, "debug(1) from the sample was not read")
        expect(b'<html lang="en">' in page, "htmlattrs from the sample was not read")
        expect(b"\r\n  <head>" in page, "indentation(2) from the sample was not read")
    finally:
        if os.path.exists(settings):
            os.remove(settings)


def debian(p):
    deb = p.package(p.deb)
    fields = {
        name: output(["dpkg-deb", "-f", deb, name]).strip()
        for name in ("Package", "Version", "Architecture", "Depends")
    }
    expect(fields["Package"] == "vantrel" and fields["Version"] == p.version, f"control: {fields}")
    expect(fields["Architecture"] == "amd64" and "libc6" in fields["Depends"], f"control: {fields}")

    root = p.folder("debroot")
    subprocess.run(["dpkg-deb", "-x", deb, root], check=True)
    lib = os.path.join(root, "usr", "lib", "vantrel")
    doc = os.path.join(root, "usr", "share", "doc", "vantrel")
    for program in p.programs:
        link = os.path.join(root, "usr", "bin", program)
        expect(os.path.islink(link), f"/usr/bin/{program} is not a link")
        target = os.readlink(link)
        expect(target == f"../lib/vantrel/{program}", f"/usr/bin/{program} -> {target}")
        expect(os.access(os.path.join(lib, program), os.X_OK), f"no /usr/lib/vantrel/{program}")
    p.samedata(lib)
    settings = os.readlink(os.path.join(lib, "vantrel.settings.txt"))
    expect(settings == "/etc/vantrel/vantrel.settings.txt", f"settings file -> {settings}")
    man = os.path.join(root, "usr", "share", "man", "man1")
    expect(sorted(os.listdir(man)) == sorted(f"{page}.gz" for page in p.manpages), "manual pages")
    for page in p.manpages:
        with gzip.open(os.path.join(man, f"{page}.gz")) as f:
            expect(f.read() == readbytes(os.path.join(ROOT, "docs", page)), f"{page}.gz")
    with gzip.open(os.path.join(doc, "changelog.gz"), "rt") as f:
        top = f.readline()
        expect(top.startswith(f"vantrel ({p.version}) "), f"changelog begins {top!r}")
    with open(os.path.join(doc, "copyright")) as f:
        expect("License: Expat" in f.read(), "copyright names no licence")
    for name in ("README.txt", "guide.html", "guide.md", "vantrel.settings.sample.txt"):
        expect(os.path.isfile(os.path.join(doc, name)), f"/usr/share/doc/vantrel/{name} is missing")
    comparetrees(sourcefiles(os.path.join(doc, "examples", "site")), p.example, "example site")
    # Through the link in /usr/bin, which the program follows to its data.
    command = [os.path.join(root, "usr", "bin", "vantrel")]
    p.rendersite("deb-site", os.path.join(doc, "examples", "site"), command)


def lintian(p):
    expect(shutil.which("lintian"), "lintian is not installed")
    command = ["lintian", "--fail-on", "error", p.package(p.deb)]
    result = subprocess.run(command, capture_output=True, text=True)
    expect(result.returncode == 0, f"lintian:\n{result.stdout}{result.stderr}")
    if result.stdout.strip():
        print(result.stdout.rstrip())


def windows(p):
    target = os.path.join(p.scratch, ZIPFOLDER)
    with zipfile.ZipFile(p.package(p.zip)) as archive:
        archive.extractall(target)
    top = p.zip[: -len(".zip")]
    expect(os.listdir(target) == [top], f"zip's top folder: {os.listdir(target)}")
    folder = os.path.join(target, top)
    p.portable(folder, ".exe")
    p.zipfolder = folder
    wine = shutil.which("wine64") or "/usr/lib/wine/wine64"
    env = dict(os.environ, WINEDEBUG="-all", WINEDLLOVERRIDES="mscoree,mshtml=")
    prefix = p.args.wineprefix
    env["WINEPREFIX"] = os.path.abspath(prefix) if prefix else p.folder("wineprefix")
    command = [wine, os.path.join(folder, "vantrel.exe")]
    p.rendersite("zip-site", os.path.join(folder, "examples", "site"), command, env)


def versionresource(p):
    """The version block of each exe, found through objdump's view of the
    resource directory and read as Explorer reads it."""
    for program in [name + ".exe" for name in p.programs]:
        info = readversion(os.path.join(p.zipfolder, program))
        major, minor = (p.version.split(".") + ["0"])[:2]
        want = (int(major) << 16 | int(minor), 0)
        expect(info["fixed"] == (want, want), f"{program}: fixed versions {info['fixed']}")
        strings = info["strings"]
        want = {"FileVersion": p.version, "ProductVersion": p.version, "ProductName": "Vantrel"}
        for key, value in want.items():
            expect(strings.get(key) == value, f"{program}: {key} is {strings.get(key)!r}")
        expect(strings.get("FileDescription", "").startswith("Vantrel "), f"{program}: {strings}")
        expect(strings.get("OriginalFilename") == program, f"{program}: {strings}")


def readversion(exe):
    objdump = shutil.which("x86_64-w64-mingw32-objdump")
    expect(objdump, "x86_64-w64-mingw32-objdump is not installed")
    resources = output([objdump, "-p", exe])
    # The type table's entry 0x10 (RT_VERSION), then the leaf under it.
    section = resources[resources.index("The .rsrc Resource Directory section") :]
    typed = section[section.index("Entry: ID: 0x000010") :]
    leaf = re.search(r"Leaf: Addr: (0x[0-9a-f]+), Size: (0x[0-9a-f]+)", typed)
    expect(leaf, f"{exe}: no version resource")
    rva, size = int(leaf.group(1), 16), int(leaf.group(2), 16)
    headers = output([objdump, "-h", exe])
    image = int(re.search(r"ImageBase\s+([0-9a-f]+)", resources).group(1), 16)
    for line in headers.splitlines():
        cols = line.split()
        if len(cols) >= 6 and cols[1] == ".rsrc":
            vma, offset = int(cols[3], 16) - image, int(cols[5], 16)
    with open(exe, "rb") as f:
        f.seek(offset + rva - vma)
        data = f.read(size)
    key, value, children = versionblock(data, 0)[0]
    expect(key == "VS_VERSION_INFO", f"{exe}: version block {key!r}")
    signature, _, filems, filels, prodms, prodls = struct.unpack_from("<6I", value)
    expect(signature == 0xFEEF04BD, f"{exe}: no fixed file info")
    strings = {}
    for child in children:
        if child[0] == "StringFileInfo":
            for table in child[2]:
                strings.update({k: v for k, v, _ in table[2]})
    return {"fixed": ((filems, filels), (prodms, prodls)), "strings": strings}


def versionblock(data, pos):
    """One block of a version resource: (key, value, children), end."""
    length, valuelength, kind = struct.unpack_from("<3H", data, pos)
    end = pos + length
    cursor = pos + 6
    stop = cursor
    while data[stop : stop + 2] != b"\0\0":
        stop += 2
    key = data[cursor:stop].decode("utf-16-le")
    cursor = (stop + 2 + 3) & ~3
    if kind == 1:  # text, counted in characters
        value = data[cursor : cursor + 2 * valuelength].decode("utf-16-le").rstrip("\0")
        cursor += 2 * valuelength
    else:
        value = data[cursor : cursor + valuelength]
        cursor += valuelength
    cursor = (cursor + 3) & ~3
    children = []
    while cursor < end:
        child, cursor = versionblock(data, cursor)
        children.append(child)
        cursor = (cursor + 3) & ~3
    return (key, value, children), end


def versiontexts(p):
    """The manual page names the version the banner shows."""
    with open(os.path.join(ROOT, "docs", "vantrel.1")) as f:
        heading = f.readline()
    expect(f'"Vantrel {p.version}"' in heading, f"docs/vantrel.1 begins {heading.strip()!r}")


def packagetools(p):
    """make package stops before building anything, naming the tool, when
    one of the tools it needs is not on PATH; with all of them it goes on."""
    tools = ["cmark-gfm", "makensis", "dpkg-deb"]
    make = shutil.which("make")
    for missing in [None] + tools:
        folder = p.folder(f"tools-without-{missing}")
        for tool in tools:
            if tool != missing and not os.path.lexists(os.path.join(folder, tool)):
                os.symlink(shutil.which(tool), os.path.join(folder, tool))
        result = subprocess.run([make, "-s", "-C", ROOT, "packagetools"], capture_output=True,
                                env=dict(os.environ, PATH=folder), text=True)
        if missing is None:
            expect(result.returncode == 0, f"make packagetools with every tool: {result.stderr}")
        else:
            expect(result.returncode != 0 and f"{missing} is missing" in result.stderr,
                   f"make packagetools without {missing}: status {result.returncode}, {result.stderr!r}")


def wineenv(prefix):
    return dict(os.environ, WINEDEBUG="-all", WINEDLLOVERRIDES="mscoree,mshtml=", WINEPREFIX=prefix)


def winerun(argv, env):
    """Runs a Windows program under wine and waits for every process of the
    prefix to end (an uninstaller goes on in a copy of itself)."""
    wine = shutil.which("wine64") or "/usr/lib/wine/wine64"
    result = subprocess.run([wine] + argv, env=env, capture_output=True, timeout=TIMEOUT)
    subprocess.run(["wineserver", "-w"], env=env, timeout=TIMEOUT)
    return result


def registry(key, env):
    """The values of a registry key as `reg query` lists them: name -> data."""
    wine = shutil.which("wine64") or "/usr/lib/wine/wine64"
    result = subprocess.run([wine, "reg", "query", key], env=env, capture_output=True, timeout=TIMEOUT)
    if result.returncode != 0:
        return None
    values = {}
    for line in result.stdout.decode("utf-8", "replace").splitlines():
        parts = line.strip().split(None, 2)
        if len(parts) == 3 and parts[1].startswith("REG_"):
            values[parts[0]] = parts[2]
    return values


def installer(p):
    """Silent install into a fresh prefix, a run through the PATH, silent
    uninstall."""
    prefix = p.folder("installer-prefix")
    env = wineenv(prefix)
    result = winerun([p.package(p.setup), "/S"], env)
    expect(result.returncode == 0, f"setup /S: exit status {result.returncode}")
    users = os.path.join(prefix, "drive_c", "users")
    user = [u for u in os.listdir(users) if u.lower() != "public"][0]
    home = os.path.join(users, user)
    folder = os.path.join(home, "AppData", "Local", "Programs", "Vantrel")
    windowsfolder = f"C:\\users\\{user}\\AppData\\Local\\Programs\\Vantrel"
    expect(os.path.isdir(folder), f"nothing installed in {folder}")
    comparetrees(
        {rel: b"" for rel in tree(folder)},
        {rel: b"" for rel in p.portablenames(".exe") + ["uninstall.exe"]},
        "the installed files",
    )
    p.samedata(folder)
    link = os.path.join(home, "AppData", "Roaming", "Microsoft", "Windows", "Start Menu", "Programs",
                        "Vantrel guide.lnk")
    expect(os.path.isfile(link), "no Start-menu entry for the guide")
    key = "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Vantrel"
    entry = registry(key, env) or {}
    expect(entry.get("DisplayVersion") == p.version, f"Apps & features entry: {entry}")
    expect(entry.get("UninstallString") == f'"{windowsfolder}\\uninstall.exe"', f"uninstaller: {entry}")
    path = (registry("HKCU\\Environment", env) or {}).get("Path", "")
    expect(windowsfolder in path.split(";"), f"the user's PATH is {path!r}")
    # A new process: cmd finds vantrel on the PATH it has from the registry.
    site = copysite(p.example, p.folder(os.path.join("Zoë Müller", "工具 1", "installed-site")))
    wine = shutil.which("wine64") or "/usr/lib/wine/wine64"
    console = run([wine, "cmd", "/c", "vantrel"], cwd=site, env=env)
    subprocess.run(["wineserver", "-w"], env=env, timeout=TIMEOUT)
    expect(console == p.console, f"vantrel from the PATH: console text\n{console.decode(errors='replace')}")
    comparetrees(tree(site), p.pages, "installed-site: the site after the run")

    result = winerun([os.path.join(folder, "uninstall.exe"), "/S"], env)
    expect(result.returncode == 0, f"uninstall /S: exit status {result.returncode}")
    expect(not os.path.exists(folder), f"left after uninstalling: {sorted(tree(folder)) if os.path.isdir(folder) else folder}")
    expect(not os.path.exists(link), "the Start-menu entry is left after uninstalling")
    expect(registry(key, env) is None, "the Apps & features entry is left after uninstalling")
    path = (registry("HKCU\\Environment", env) or {}).get("Path", "")
    expect(windowsfolder not in path.split(";"), f"the user's PATH is {path!r} after uninstalling")


def manifests(p):
    """The Scoop manifest (JSON) and the winget manifests (YAML) name this
    version, and their hashes are the files'."""
    import json

    def digest(name):
        with open(p.package(name), "rb") as f:
            return hashlib.sha256(f.read()).hexdigest()

    with open(p.package("vantrel.json"), encoding="utf-8") as f:
        scoop = json.load(f)
    expect(scoop["version"] == p.version, f"Scoop version {scoop['version']}")
    arch = scoop["architecture"]["64bit"]
    expect(arch["url"].endswith("/" + p.zip), f"Scoop url {arch['url']}")
    expect(arch["hash"] == digest(p.zip), "Scoop hash is not the zip's")
    expect(arch["extract_dir"] == p.zip[: -len(".zip")], f"Scoop extract_dir {arch['extract_dir']}")
    expect(sorted(scoop["bin"]) == sorted(n + ".exe" for n in p.programs), f"Scoop bin {scoop['bin']}")

    import yaml

    folder = os.path.join(p.dist, "winget")
    docs = {}
    for name in sorted(os.listdir(folder)):
        with open(os.path.join(folder, name), encoding="utf-8") as f:
            doc = yaml.safe_load(f)
        expect(doc["PackageIdentifier"] == "Vantrel.Vantrel", f"{name}: {doc['PackageIdentifier']}")
        expect(doc["PackageVersion"] == p.version, f"{name}: version {doc['PackageVersion']}")
        docs[doc["ManifestType"]] = doc
    expect(sorted(docs) == ["defaultLocale", "installer", "version"], f"winget manifests: {sorted(docs)}")
    expect(docs["version"]["DefaultLocale"] == docs["defaultLocale"]["PackageLocale"], "winget locale")
    (entry,) = docs["installer"]["Installers"]
    expect(entry["InstallerUrl"].endswith("/" + p.setup), f"winget url {entry['InstallerUrl']}")
    expect(entry["InstallerSha256"] == digest(p.setup).upper(), "winget hash is not the installer's")
    expect(docs["installer"]["InstallerType"] == "nullsoft", "winget installer type")
    base = arch["url"].rsplit("/", 1)[0]
    expect(entry["InstallerUrl"].rsplit("/", 1)[0] == base, "the manifests' download addresses differ")


CHECKS = [
    packagetools,
    checksums,
    versiontexts,
    tarball,
    samplesettings,
    debian,
    lintian,
    windows,
    versionresource,
    installer,
    manifests,
]


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--dist", default=os.path.join(ROOT, "dist"))
    parser.add_argument("--exe", default=os.path.join(ROOT, "build", "vantrel"))
    parser.add_argument("--wineprefix", help="a wine prefix to use (default: a fresh one)")
    args = parser.parse_args()

    passed = failed = 0
    with tempfile.TemporaryDirectory(prefix="vantrel-package ") as scratch:
        p = Packages(args, scratch)
        done = set()
        for check in CHECKS:
            needs = {samplesettings: tarball, versionresource: windows}.get(check)
            if needs and needs not in done:
                print(f"FAIL {check.__name__}: needs {needs.__name__}")
                failed += 1
                continue
            try:
                check(p)
            except Failure as e:
                print(f"FAIL {check.__name__}: {e}")
                failed += 1
            except Exception:
                print(f"FAIL {check.__name__}:\n{traceback.format_exc()}")
                failed += 1
            else:
                print(f"ok   {check.__name__}")
                passed += 1
                done.add(check)
    print(f"{passed} passed, {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
