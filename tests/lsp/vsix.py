"""The .vsix as VS Code installs it: its manifest names the extension and
its version, the package.json inside contributes the languages, grammars and
client that the source does, every grammar and the client script are in
it with the client library they load. Usage: vsix.py DIST-FOLDER"""
import glob, json, os, re, sys, zipfile

dist = sys.argv[1]
found = glob.glob(os.path.join(dist, "vantrel-*.vsix"))
if len(found) != 1:
    sys.exit(f"FAIL one vantrel-*.vsix expected in {dist}, found {found}")
here = os.path.dirname(os.path.abspath(__file__))
root = os.path.dirname(os.path.dirname(here))
source = json.load(open(os.path.join(root, "editors/vscode/package.json"), encoding="utf-8"))
version = re.search(r"project\(vantrel VERSION ([0-9.]+)",
                    open(os.path.join(root, "CMakeLists.txt")).read()).group(1)
if version.count(".") == 1:
    version += ".0"
failures = 0

def check(ok, what):
    global failures
    print(("ok   " if ok else "FAIL ") + what)
    failures += 0 if ok else 1

with zipfile.ZipFile(found[0]) as z:
    names = set(z.namelist())
    manifest = z.read("extension.vsixmanifest").decode()
    check(f'Version="{version}"' in manifest and 'Id="vantrel"' in manifest,
          f"the manifest names vantrel {version}")
    packed = json.loads(z.read("extension/package.json"))
    check(packed["version"] == version, "package.json has the project's version")
    check(packed["contributes"] == source["contributes"], "the contributions are the source's")
    for g in packed["contributes"]["grammars"]:
        path = "extension/" + os.path.normpath(g["path"]).replace(os.sep, "/")
        ok = path in names and json.loads(z.read(path)).get("scopeName") == g["scopeName"]
        check(ok, f"grammar {g['scopeName']} is in the package")
    check("extension/" + packed["main"].lstrip("./") in names, "the client script is in the package")
    check("extension/node_modules/vscode-languageclient/package.json" in names,
          "the client library is in the package")
    check(not any(n.startswith("extension/node_modules/@vscode/vsce/") for n in names),
          "the packer is not")
print("all passed" if failures == 0 else f"{failures} failed")
sys.exit(1 if failures else 0)
