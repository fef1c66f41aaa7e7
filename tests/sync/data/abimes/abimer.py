# Makes the damaged workbooks of this folder from the two good ones, byte for byte the
# same at each run: python3 abimer.py (then copy them to fuzz/corpus/workbook).
# bon-25-lignes.xls comes from LibreOffice, bon-25-lignes-automat.xls from the program's
# own writer; sans-entete.xls (25 lines, no heading row) from the writer too.
import struct


def stream_offsets(data):
    """The file offset of each byte of the "Workbook" stream (regular sectors)."""
    shift = struct.unpack_from("<H", data, 30)[0]
    size = 1 << shift
    fat_count = struct.unpack_from("<I", data, 44)[0]
    fat = []
    for s in struct.unpack_from("<109I", data, 76)[:fat_count]:
        fat += struct.unpack_from(f"<{size // 4}I", data, (s + 1) * size)

    def chain(s):
        while s < 0xFFFFFFFA:
            yield s
            s = fat[s]

    directory = b"".join(data[(s + 1) * size:(s + 2) * size]
                         for s in chain(struct.unpack_from("<I", data, 48)[0]))
    for at in range(0, len(directory), 128):
        entry = directory[at:at + 128]
        name = entry[:max(struct.unpack_from("<H", entry, 64)[0] - 2, 0)].decode("utf-16le")
        if name == "Workbook":
            start, length = struct.unpack_from("<II", entry, 116)
            return [(s + 1) * size + k for s in chain(start) for k in range(size)][:length]
    raise SystemExit("pas de flux Workbook")


def records(data):
    """(offset in the stream, id, length) of every record, and the stream's offsets."""
    where = stream_offsets(data)
    stream = bytes(data[p] for p in where)
    out, at = [], 0
    while at + 4 <= len(stream):
        rid, length = struct.unpack_from("<HH", stream, at)
        out.append((at, rid, length))
        at += 4 + length
    return where, out


def sheet_records(data):
    """The records of the worksheet (after the second BOF)."""
    where, recs = records(data)
    bofs = [i for i, r in enumerate(recs) if r[1] == 0x0809]
    return where, recs[bofs[1]:]


def poke(data, where, stream_at, new):
    out = bytearray(data)
    for k, b in enumerate(new):
        out[where[stream_at + k]] = b
    return bytes(out)


def dimensions(data):
    where, recs = sheet_records(data)
    at = next(r[0] for r in recs if r[1] == 0x0200)
    return where, at


lo = open("bon-25-lignes.xls", "rb").read()
own = open("bon-25-lignes-automat.xls", "rb").read()
made = {}

# Four bytes FF over the length of the sheet's first small record: the reader sees one
# unnamed column and no line.
where, recs = sheet_records(lo)
small = next(r for r in recs[1:] if r[2] <= 8)
made["longueur-ff.xls"] = poke(lo, where, small[0] + 2, b"\xff" * 4)

# Two bits of the DIMENSIONS record id flipped (0x0200 to 0x0203): no dimensions left.
where, at = dimensions(lo)
made["dimensions-id.xls"] = poke(lo, where, at, struct.pack("<H", 0x0203))

# Two bits of the last NUMBER record's id flipped (0x0203 to 0x0200): a second DIMENSIONS
# record, which the reader takes (no column, 14 lines).
where, recs = sheet_records(own)
last_number = [r for r in recs if r[1] == 0x0203][-1]
made["seconde-dimensions.xls"] = poke(own, where, last_number[0], struct.pack("<H", 0x0200))

# The same flip on the first NUMBER record: the reader loses the sheet altogether, which
# is a damaged workbook, not one without a sheet "Detail".
first_number = [r for r in recs if r[1] == 0x0203][0]
made["feuille-perdue.xls"] = poke(own, where, first_number[0], struct.pack("<H", 0x0200))

# DIMENSIONS saying more rows or columns than the cells fill, or fewer.
where, at = dimensions(lo)
made["lignes-en-trop.xls"] = poke(lo, where, at + 4 + 4, struct.pack("<I", 40))
made["lignes-manquantes.xls"] = poke(lo, where, at + 4 + 4, struct.pack("<I", 13))
made["colonnes-en-trop.xls"] = poke(lo, where, at + 4 + 10, struct.pack("<H", 12))

for name, data in made.items():
    open(name, "wb").write(data)
