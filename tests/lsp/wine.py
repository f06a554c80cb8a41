"""vantrel-dev.exe lsp under wine: the framing survives Windows' standard
handles (no CR added to the JSON, no byte lost), a site in a folder with
non-ASCII letters is found through its UTF-8 URIs, and a typo in an unsaved
buffer is reported at its UTF-16 column. Usage: wine.py WINE-COMMAND... EXE
(the program is run as WINE-COMMAND... EXE lsp in a copy of tests/lsp/site)."""
import json, os, shutil, subprocess, sys, tempfile, threading, urllib.parse

here = os.path.dirname(os.path.abspath(__file__))
command = sys.argv[1:]
work = tempfile.mkdtemp()
site = os.path.join(work, "Müller site")
shutil.copytree(os.path.join(here, "site"), site)
server = subprocess.Popen(command + ["lsp"], cwd=site, stdin=subprocess.PIPE, stdout=subprocess.PIPE)
# A server that hangs is stopped; every wait below ends with it.
timer = threading.Timer(120, server.kill)
timer.start()

def send(message):
    body = json.dumps(message, ensure_ascii=False).encode()
    server.stdin.write(b"Content-Length: %d\r\n\r\n" % len(body) + body)
    server.stdin.flush()

def receive():
    header = b""
    while not header.endswith(b"\r\n\r\n"):
        c = server.stdout.read(1)
        if not c:
            sys.exit("FAIL the server ended its output, or was stopped after 120 s without the message awaited")
        header += c
    length = int(header.split(b":")[1].split(b"\r")[0])
    body = server.stdout.read(length)
    if b"\r" in body:
        sys.exit("FAIL a CR in the JSON: the output is not binary")
    return json.loads(body)

# Windows paths as wine shows them (Z: is the Linux root), percent-encoded
# UTF-8 as clients write them.
root = "file:///" + urllib.parse.quote("Z:" + site.replace(os.sep, "/"))
uri = lambda name: root + "/" + name
send({"jsonrpc": "2.0", "id": 1, "method": "initialize",
      "params": {"rootUri": root, "capabilities": {}}})
if receive().get("id") != 1:
    sys.exit("FAIL no answer to initialize")
send({"jsonrpc": "2.0", "method": "initialized", "params": {}})
text = open(os.path.join(site, "index.tree.txt"), encoding="utf-8").read()
line = text.split("\n")[3].replace('"btn_news"', '"btn_nwes"')
send({"jsonrpc": "2.0", "method": "textDocument/didOpen", "params": {"textDocument": {
    "uri": uri("index.tree.txt"), "languageId": "vantrel-tree", "version": 1,
    "text": text.replace('"btn_news"', '"btn_nwes"')}}})
expected = len(line[:line.index("btn_nwes")].encode("utf-16-le")) // 2
while True:
    m = receive()
    if m.get("method") != "textDocument/publishDiagnostics":
        continue
    # The same URI the client sent, so that the client finds its document.
    if m["params"]["uri"] != uri("index.tree.txt"):
        continue
    found = [d for d in m["params"]["diagnostics"] if d["code"] == "unknownname"]
    if not found:
        continue
    start = found[0]["range"]["start"]
    if start != {"line": 3, "character": expected}:
        sys.exit(f"FAIL the typo at {start}, not at line 3 character {expected}")
    break
send({"jsonrpc": "2.0", "id": 2, "method": "shutdown"})
while receive().get("id") != 2:
    pass
send({"jsonrpc": "2.0", "method": "exit"})
status = server.wait()
timer.cancel()
shutil.rmtree(work)
if status != 0:
    sys.exit(f"FAIL exit status {status} after shutdown and exit")
print("ok   vantrel-dev.exe lsp under wine")
