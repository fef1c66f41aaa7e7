#!/usr/bin/env python3
"""Every command of automat-cmd run as a newcomer runs it: without arguments, with wrong
ones, on a folder that is not prepared, on damaged bases, towards paths that cannot be
reached, and from cron (no XDG_RUNTIME_DIR). What it writes is French (a library's
English only after "(détail :"), every usage comes after its reason, and no run ends on a
signal or with success where it failed.

Usage: messages-test.py AUTOMAT_CMD"""
import os
import re
import sqlite3
import subprocess
import sys
import tempfile

cmd = os.path.abspath(sys.argv[1])
tmp = tempfile.mkdtemp(prefix="messages-")
failures = []
runs = 0

# English words that no French message of the program holds.
ENGLISH = re.compile(
    r"\b(the|is|are|not|no such|such|file|directory|error|failed|failure|cannot|can't|"
    r"unable|could|database|driver|disk|malformed|denied|permission|available|loaded|"
    r"empty|null|broken|passed|function|warning|skipping|does|exist|found|open|invalid|"
    r"unknown|missing|lib)\b|NOTICE|QStandardPaths|QDir::|XDG_RUNTIME_DIR|unixODBC",
    re.IGNORECASE)
DETAIL = re.compile(r"\(détail : .*$", re.MULTILINE)


def folder(name, ini=None, base=None):
    path = os.path.join(tmp, name)
    os.makedirs(path, exist_ok=True)
    if ini is not None:
        with open(os.path.join(path, "automat.ini"), "w", encoding="utf-8") as f:
            f.write(ini)
    if base is not None:
        base(os.path.join(path, "base.sqlite"))
    return path


def not_a_database(path):
    with open(path, "wb") as f:
        f.write(b"ceci n'est pas une base\n" * 200)


def malformed(path):
    subprocess.run([cmd, "init-db", path], check=True, capture_output=True)
    db = sqlite3.connect(path)
    db.execute("PRAGMA journal_mode = DELETE")
    db.close()
    # The header stays, the pages of the schema and the tables after it are overwritten.
    size = os.path.getsize(path)
    with open(path, "r+b") as f:
        f.seek(4096)
        f.write(b"\xff" * (size - 4096))


FILE_INI = "[Base de donnée]\nFichier=base.sqlite\n"
scenarios = {
    "sans-ini": folder("sans-ini"),
    "pas-une-base": folder("pas-une-base", FILE_INI, not_a_database),
    "endommagee": folder("endommagee", FILE_INI, malformed),
    "bonne": folder("bonne", FILE_INI, lambda path: subprocess.run(
        [cmd, "init-db", path], check=True, capture_output=True)),
    "base-absente": folder("base-absente", "[Base de donnée]\nFichier=/inexistant/base.sqlite\n"),
    # A server named through a driver whose library is missing: unixODBC's "Can't open lib".
    "pilote-absent": folder("pilote-absent",
                            "[Base de donnée]\nServeur=localhost\nNom=ZUR\nsa=0\n"),
}
odbc = os.path.join(tmp, "odbc")
os.makedirs(odbc)
with open(os.path.join(odbc, "odbcinst.ini"), "w") as f:
    f.write("[SQL Server]\nDriver=/inexistant/libtdsodbc.so\n")
with open(os.path.join(odbc, "odbc.ini"), "w") as f:
    f.write("")

out_dir = "/inexistant/sortie"
# What a run on a folder needs beside the folder: each command with right arguments.
RIGHT = {
    "config": [],
    "init-journal": [],
    "sql": ["SELECT count(*) FROM ArticleEnStock"],
    "rapport": ["ConsParSite", "--table", "Ventes", "--pdf", out_dir + "/r.pdf"],
    "synchro": [],
    "export-ventes": ["--du", "01/01/2026", "--au", "31/01/2026", "--xls", out_dir + "/v.xls"],
    "alertes": ["--du", "01/01/2026", "--au", "31/01/2026"],
    "depassements": ["--du", "01/01/2026", "--au", "31/01/2026"],
    "commandes": [],
    "reception": ["--commande", "1", "--annuler"],
    "tournee": ["--machines", "1", "--pdf", out_dir + "/t.pdf"],
    "previsions": [],
    "resume": ["--pdf", out_dir + "/r.pdf"],
    "sauvegarde": [out_dir + "/copie.sqlite"],
    "verifier": [],
    "lire-badge": ["--port", "/inexistant/ttyS9"],
}
# The usage errors a newcomer met, each with no reason before its usage.
NAMED = [
    ["depassements", "--du", "01/01/2026"],
    ["reception", "--commande", "1", "--article", "1000"],
    ["resume"],
    ["commandes", "--envoyer"],
    ["tournee", "--machines", "1"],
    ["ean13"],
    ["unzip", "a.zip"],
]


def env_for(home):
    env = {k: v for k, v in os.environ.items() if k != "XDG_RUNTIME_DIR"}
    env.update(LANG="fr_FR.UTF-8", LC_ALL="", HOME=tmp, AUTOMAT_HOME=home,
               ODBCSYSINI=odbc, ODBCINI=os.path.join(odbc, "odbc.ini"))
    env.pop("QT_QPA_PLATFORM", None)
    return env


def run(args, home, what, expect_usage=False):
    global runs
    runs += 1
    try:
        p = subprocess.run([cmd] + args, env=env_for(home), cwd=tmp, capture_output=True,
                           timeout=60, stdin=subprocess.DEVNULL)
    except subprocess.TimeoutExpired:
        failures.append(f"{what}: {args}: no end after 60 s")
        return
    err = p.stderr.decode("utf-8", "replace")
    out = p.stdout.decode("utf-8", "replace")
    label = f"{what}: automat-cmd {' '.join(args)} (état {p.returncode})"
    if p.returncode < 0:
        failures.append(f"{label}: ended by signal {-p.returncode}\n{err}")
    lines = err.splitlines()
    for i, line in enumerate(lines):
        if line.startswith("usage : ") and (i == 0 or not lines[i - 1].startswith("automat-cmd : ")):
            failures.append(f"{label}: usage without its reason before it:\n{err}")
            break
    if expect_usage and p.returncode != 64:
        failures.append(f"{label}: not refused as a usage error:\n{err}")
    checked = err + ("" if args[:1] == ["config"] else out)
    # The usage is the page's synopsis ("Driver=...;Server=..." of a connection text).
    words = re.sub(r"^usage : .*\n(^ {8}.*\n)*", "", checked, flags=re.MULTILINE)
    words = words.replace("BACKUP DATABASE", "")  # the server's command, named
    english = ENGLISH.search(DETAIL.sub("", words))
    if english:
        failures.append(f"{label}: English « {english.group(0)} »:\n{checked}")
    return p


overview = subprocess.run([cmd], capture_output=True, env=env_for(scenarios["sans-ini"]))
commands = sorted(set(re.findall(r"^  ([a-z0-9-]+)", overview.stdout.decode(), re.MULTILINE)))
if len(commands) < 15:
    sys.exit(f"FAIL: commands not found in the overview:\n{overview.stdout.decode()}")

home = scenarios["sans-ini"]
for c in commands:
    run([c, "--inconnue"], home, "option inconnue", expect_usage=True)
    # sql and zip take any number of texts or files.
    run([c, "x1", "x2", "x3", "x4", "x5"], home, "arguments en trop",
        expect_usage=c not in ("sql", "zip"))
    run([c, "--dossier"], home, "--dossier sans valeur", expect_usage=True)
    run([c], home, "sans argument")
    if c in RIGHT:
        run([c, "--dossier", "/inexistant/dossier"] + RIGHT[c] if c not in ("lire-badge",)
            else [c] + RIGHT[c], home, "dossier inaccessible")
for args in NAMED:
    run(args, home, "usage", expect_usage=True)
for name, home in scenarios.items():
    for c, args in RIGHT.items():
        p = run([c] + args, home, name)
        # config opens a file base, not a server (its page says so).
        if p is not None and p.returncode == 0 and name not in ("sans-ini", "bonne") and c not in (
                "init-journal", "lire-badge") and not (c == "config" and name == "pilote-absent"):
            failures.append(f"{name}: automat-cmd {c}: status 0 on an unusable base")
# A first backup into a folder not made yet: the folder is named with the command making it.
p = run(["sauvegarde", os.path.join(tmp, "sauvegardes", "base.sqlite")], scenarios["bonne"],
        "première sauvegarde")
wanted = f"mkdir -p '{os.path.join(tmp, 'sauvegardes')}'"
if p is not None and (p.returncode != 1 or wanted not in p.stderr.decode()):
    failures.append(f"sauvegarde into a missing folder: {p.returncode} {p.stderr.decode()}")
# No automat.ini is not a ready folder.
p = run(["config"], scenarios["sans-ini"], "config sans automat.ini")
if p is not None and p.returncode == 0:
    failures.append("config: status 0 without automat.ini")

print(f"{runs} exécutions de automat-cmd, {len(commands)} commandes")
if failures:
    print(f"FAIL: {len(failures)} problème(s)")
    for f in failures:
        print("---\n" + f)
    sys.exit(1)
print("messages vérifiés")
