#!/usr/bin/env python3
"""Every file automat-cmd writes has the database's mode (its owner's only, 0600), under
the usual umask 022 of a shell or cron: the error log MAINTEN.MDB, the synchronisation's
files and state, the digest's PDF, the sales workbook.

Usage: file-modes-test.py AUTOMAT_CMD"""
import os
import stat
import subprocess
import sys
import tempfile

cmd = os.path.abspath(sys.argv[1])
tmp = tempfile.mkdtemp(prefix="modes-")
folder = os.path.join(tmp, "poste")
share = os.path.join(tmp, "partage", "ventes")
out = os.path.join(tmp, "sorties")
for d in (folder, share, out):
    os.makedirs(d)
os.chmod(out, 0o755)
env = dict(os.environ, AUTOMAT_HOME=folder, LANG="fr_FR.UTF-8", TZ="Europe/Paris")
os.umask(0o022)


def run(*args):
    p = subprocess.run([cmd, *args], env=env, capture_output=True, timeout=120)
    if p.returncode not in (0, 2):
        sys.exit(f"FAIL: automat-cmd {' '.join(args)}: {p.returncode}\n{p.stderr.decode()}")


run("init-db", os.path.join(folder, "base.sqlite"), "--demo")
with open(os.path.join(folder, "automat.ini"), "w", encoding="utf-8") as f:
    f.write(f"[Base de donnée]\nFichier=base.sqlite\n[Synchro]\nServeur={os.path.dirname(share)}\n"
            "Dossier=ventes\n[App]\nMasqueCB=NON\n")
os.chmod(os.path.join(folder, "automat.ini"), 0o644)
before = {os.path.join(r, n) for r, _, ns in os.walk(folder) for n in ns}
run("init-journal")
run("synchro")
run("resume", "--pdf", os.path.join(out, "resume.pdf"))
run("export-ventes", "--du", "01/01/2026", "--au", "31/01/2026", "--xls",
    os.path.join(out, "ventes.xls"))

written = sorted({os.path.join(r, n) for r, _, ns in os.walk(folder) for n in ns} - before)
written += sorted(os.path.join(out, n) for n in os.listdir(out))
names = [os.path.basename(p) for p in written]
for wanted in ("MAINTEN.MDB", "resume.pdf", "ventes.xls"):
    if wanted not in names:
        sys.exit(f"FAIL: {wanted} not written: {names}")
if not any(".json" in n for n in names):
    sys.exit(f"FAIL: no state file of the synchronisation: {names}")
faults = [f"{p}: {stat.S_IMODE(os.stat(p).st_mode):04o}" for p in written
          if stat.S_IMODE(os.stat(p).st_mode) & 0o077]
for p in written:
    print(f"{stat.S_IMODE(os.stat(p).st_mode):04o} {os.path.relpath(p, tmp)}")
if faults:
    sys.exit("FAIL: readable by others:\n" + "\n".join(faults))
print("modes vérifiés")
