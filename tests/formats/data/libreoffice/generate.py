#!/usr/bin/env python3
"""Writes the workbooks of this folder with LibreOffice: flat ODF sources of varied sales
sheets (formulas of each result type, error cells, empty cells, dates under every kind of
format, both date systems, several sheets), turned into Excel 97 files by one headless
soffice call. Deterministic: the same seed gives the same sources.

    tests/formats/data/libreoffice/generate.py   # rewrites lo-*.xls beside it, and the
                                                 # fuzzer's seeds fuzz/corpus/workbook/lo-*
"""
import glob
import os
import random
import shutil
import subprocess
import sys
import tempfile
from xml.sax.saxutils import escape

HERE = os.path.dirname(os.path.abspath(__file__))
COUNT = 200

HEAD = """<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0"
 xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0"
 xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0"
 xmlns:number="urn:oasis:names:tc:opendocument:xmlns:datastyle:1.0"
 xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0"
 xmlns:of="urn:oasis:names:tc:opendocument:xmlns:of:1.2" office:version="1.2"
 office:mimetype="application/vnd.oasis.opendocument.spreadsheet">
<office:automatic-styles>
<number:date-style style:name="Njour"><number:day number:style="long"/><number:text>/</number:text><number:month number:style="long"/><number:text>/</number:text><number:year number:style="long"/></number:date-style>
<number:date-style style:name="Njourheure"><number:day number:style="long"/><number:text>/</number:text><number:month number:style="long"/><number:text>/</number:text><number:year number:style="long"/><number:text> </number:text><number:hours number:style="long"/><number:text>:</number:text><number:minutes number:style="long"/><number:text>:</number:text><number:seconds number:style="long"/></number:date-style>
<number:date-style style:name="Nmois"><number:month number:textual="true"/><number:text> </number:text><number:year/></number:date-style>
<number:time-style style:name="Nheure"><number:hours number:style="long"/><number:text>:</number:text><number:minutes number:style="long"/><number:text>:</number:text><number:seconds number:style="long"/></number:time-style>
<number:number-style style:name="Nmoisnb"><number:number number:min-integer-digits="1"/><number:text> mois</number:text></number:number-style>
<number:number-style style:name="Njours"><number:number number:decimal-places="2" number:min-decimal-places="2" number:min-integer-digits="1"/><number:text> jours, h/s</number:text></number:number-style>
<number:number-style style:name="Neuro"><number:number number:decimal-places="2" number:min-decimal-places="2" number:min-integer-digits="1" number:grouping="true"/><number:text> €</number:text></number:number-style>
<style:style style:name="jour" style:family="table-cell" style:data-style-name="Njour"/>
<style:style style:name="jourheure" style:family="table-cell" style:data-style-name="Njourheure"/>
<style:style style:name="mois" style:family="table-cell" style:data-style-name="Nmois"/>
<style:style style:name="heure" style:family="table-cell" style:data-style-name="Nheure"/>
<style:style style:name="moisnb" style:family="table-cell" style:data-style-name="Nmoisnb"/>
<style:style style:name="jours" style:family="table-cell" style:data-style-name="Njours"/>
<style:style style:name="euro" style:family="table-cell" style:data-style-name="Neuro"/>
</office:automatic-styles>
<office:body><office:spreadsheet>
"""
TAIL = "</office:spreadsheet></office:body></office:document>\n"

NAMES = ["Gant nitrile", "Bouchons d'oreille", "Lunettes « sécurité »", 'Masque "FFP2"',
         "Chaussures 42; coquées", "Crème, mains", "Œillères", "Blouse été", "Zoé", "ÉTÉ"]
MACHINES = ["DA-01", "DA-02", "CASIER-7", "dà-03"]
EXTRA = ["Nom", "Prenom", "NoCBClient", "TVA", "EcoTaxe", "DateTelecollecte", "Remarque"]


def text(s):
    return ('<table:table-cell office:value-type="string"><text:p>%s</text:p>'
            '</table:table-cell>' % escape(s))


def number(v, style=None):
    st = ' table:style-name="%s"' % style if style else ""
    return '<table:table-cell%s office:value-type="float" office:value="%r"/>' % (st, v)


def formula(f, style=None):
    st = ' table:style-name="%s"' % style if style else ""
    return '<table:table-cell%s table:formula="of:=%s"/>' % (st, escape(f, {'"': "&quot;"}))


def boolean(b):
    return ('<table:table-cell office:value-type="boolean" office:boolean-value="%s"/>'
            % ("true" if b else "false"))


EMPTY = "<table:table-cell/>"


def serial(r):
    day = r.randint(45000, 47000)
    kind = r.random()
    if kind < 0.2:
        return float(day)
    if kind < 0.35:
        return day + (86399.6 + r.random() * 0.39) / 86400  # the last half second of a day
    if kind < 0.45:
        return day + r.randint(0, 86399) / 86400 + 0.5 / 86400  # a half second
    return day + r.random()


def date_cell(r, errors):
    s = serial(r)
    kind = r.random()
    if kind < 0.03 and errors:
        return number(3000000.0, "jour"), True  # beyond 9999
    if kind < 0.06:
        return number(float(r.choice([1, 59, 60, 61])) + r.choice([0, 0.25]), "jourheure"), False
    if kind < 0.12:
        return formula("%r+1" % s, "jourheure"), False
    style = r.choice(["jour", "jourheure", "jourheure", "heure", "mois"])
    return number(s, style), False


def cell(r, column, errors):
    """A cell for a column, and whether LibreOffice shows it as an error."""
    if r.random() < 0.06 and column not in ("NumVente",):
        return EMPTY, False
    if errors and r.random() < 0.04:
        return formula(r.choice(["1/0", "NA()", '"a"+1', "SQRT(-1)"])), True
    if column == "NumVente":
        v = r.randint(1, 2000000)
        return (formula("%d+1" % (v - 1)) if r.random() < 0.2 else number(float(v))), False
    if column in ("LaDate", "DateTelecollecte"):
        return date_cell(r, errors)
    if column in ("IdentMachine", "Nom", "Prenom", "Remarque"):
        if r.random() < 0.2:
            return formula('"%s"&"%s"' % (r.choice(MACHINES), r.choice(["", "-b", " é"]))), False
        if r.random() < 0.05:
            return formula('""'), False
        return text(r.choice(MACHINES + NAMES)), False
    if column == "Designation":
        if r.random() < 0.2:
            return formula('"Gant "&"rouge"'), False
        return text(r.choice(NAMES)), False
    if column == "Quantite":
        k = r.random()
        if k < 0.15:
            return formula("1+%d" % r.randint(0, 5)), False
        if k < 0.25:
            return number(float(r.randint(1, 9)), "moisnb"), False
        if k < 0.3:
            return boolean(r.random() < 0.5), False
        if k < 0.35:
            return formula("%d=%d" % (r.randint(0, 1), r.randint(0, 1))), False
        return number(float(r.randint(1, 12))), False
    if column == "NoCBClient":
        return text("49701099%08d" % r.randint(0, 99999999)), False
    # Montant, TVA, EcoTaxe
    k = r.random()
    if k < 0.15:
        return formula("%d/4" % r.randint(1, 99)), False
    if k < 0.25:
        return number(round(r.uniform(0, 500), 2), r.choice(["euro", "jours"])), False
    return number(round(r.uniform(0, 500), r.choice([0, 1, 2, 4]))), False


def workbook(r, index):
    errors = index % 5 == 4
    columns = ["NumVente", "LaDate", "IdentMachine", "Designation", "Quantite", "Montant"]
    columns += r.sample(EXTRA, r.randint(0, 3))
    r.shuffle(columns)
    rows = [[text(c) for c in columns]]
    for _ in range(r.randint(1, 8)):
        rows.append([cell(r, c, errors)[0] for c in columns])
    body = HEAD
    if r.random() < 0.3:
        body += ('<table:calculation-settings><table:null-date table:date-value="1904-01-01"/>'
                 '</table:calculation-settings>\n')
    detail = '<table:table table:name="Detail">' + "".join(
        "<table:table-row>%s</table:table-row>\n" % "".join(row) for row in rows) + "</table:table>\n"
    other = ('<table:table table:name="%s"><table:table-row>%s%s</table:table-row></table:table>\n'
             % (r.choice(["Autre", "Stock"]), number(r.uniform(0, 9)), formula("1/0")))
    where = r.random()
    if where < 0.2:
        body += other + detail
    elif where < 0.4:
        body += detail + other
    else:
        body += detail
    return body + TAIL


def base():
    """Six plain sales lines: the workbook whose damaged copies the tests read."""
    columns = ["NumVente", "LaDate", "IdentMachine", "Designation", "Quantite", "Montant"]
    rows = [[text(c) for c in columns]]
    for i in range(6):
        rows.append([number(float(7001 + i)), number(46356.25 + i * 0.618, "jourheure"),
                     text(MACHINES[i % 4]), text(NAMES[i]), number(float(i + 1)),
                     number(round(2.5 * i + 0.35, 2))])
    return HEAD + '<table:table table:name="Detail">' + "".join(
        "<table:table-row>%s</table:table-row>\n" % "".join(row) for row in rows) + \
        "</table:table>\n" + TAIL


def special():
    """The workbooks the synchronisation tests integrate by name: formulas, a date-time
    under a date-only format and in the last half second of a day; an error cell."""
    columns = ["NumVente", "LaDate", "IdentMachine", "Designation", "Quantite", "Montant"]
    head = [text(c) for c in columns]
    formulas = [head,
                [number(9001.0), number(46357.25, "jourheure"), text("DA-01"), text("Gant"),
                 number(1.0), number(3.0)],
                [number(9002.0), number(46357.4425, "jour"), text("DA-01"),
                 formula('"Gant "&"rouge"'), formula("1+1"), formula("10/4")],
                [number(9003.0), number(46357.0 + 86399.6 / 86400, "jourheure"), text("DA-01"),
                 text("Gant"), number(1.0), number(3.0)]]
    error = [head,
             [number(9101.0), number(46357.25, "jourheure"), text("DA-02"), text("Gant"),
              number(1.0), number(3.0)],
             [number(9102.0), number(46357.5, "jourheure"), text("DA-02"), text("Gant"),
              formula("1/0"), number(3.0)]]
    out = {}
    for name, rows in (("lo-formules", formulas), ("lo-erreur", error)):
        out[name] = HEAD + '<table:table table:name="Detail">' + "".join(
            "<table:table-row>%s</table:table-row>\n" % "".join(row) for row in rows) + \
            "</table:table>\n" + TAIL
    return out


def seeds():
    """Fuzzer seeds: the 16 bit flips of the record id of the base's "Montant" heading."""
    with open(os.path.join(HERE, "lo-base.xls"), "rb") as f:
        data = bytearray(f.read())
    sheet = data.find(bytes.fromhex("0908100000061000"))
    at = data.find(bytes.fromhex("FD000A00") + bytes([0, 0, 5, 0]), sheet)
    if sheet < 0 or at < 0:
        sys.exit("no heading record to flip in lo-base.xls")
    out = os.path.join(HERE, "..", "..", "..", "..", "fuzz", "corpus", "workbook")
    for bit in range(16):
        flipped = bytearray(data)
        flipped[at + bit // 8] ^= 1 << (bit % 8)
        with open(os.path.join(out, "lo-base-id-bit%02d.xls" % bit), "wb") as f:
            f.write(flipped)


def main():
    r = random.Random(2026)
    work = tempfile.mkdtemp()
    try:
        sources = []
        for i in range(COUNT):
            path = os.path.join(work, "lo-%03d.fods" % i)
            with open(path, "w", encoding="utf-8") as f:
                f.write(workbook(r, i))
            sources.append(path)
        books = special()
        books["lo-base"] = base()
        for name, body in books.items():
            path = os.path.join(work, name + ".fods")
            with open(path, "w", encoding="utf-8") as f:
                f.write(body)
            sources.append(path)
        for old in glob.glob(os.path.join(HERE, "lo-*.xls")):
            os.remove(old)
        subprocess.run(["soffice", "--headless", "-env:UserInstallation=file://" + work + "/profil",
                        "--convert-to", "xls:MS Excel 97", "--outdir", HERE] + sources,
                       check=True, stdout=subprocess.DEVNULL)
    finally:
        shutil.rmtree(work)
    made = glob.glob(os.path.join(HERE, "lo-*.xls"))
    if len(made) != COUNT + 3:
        sys.exit("soffice wrote %d workbooks of %d" % (len(made), COUNT + 3))
    seeds()


if __name__ == "__main__":
    main()
