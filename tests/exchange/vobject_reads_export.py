#!/usr/bin/env python3
"""vobject, the vCard parser terminal address books build on, reads what qcf-cards exports.

Usage: vobject_reads_export.py QCF_CARDS SAMPLE_DIR

For the sample cards, for a card full of the characters vCard escapes and for a card of
placeholders, every field comes out of vobject as the card file holds it: names, company,
address parts, each number with its type, title, note, the X-QCF- fields and the log. A value
that only stands for "empty" (No address on file., 000-000-0000, None., 00000-0000, 000000) is
not exported. Every card has a UID, the same in a second export, and the file a PRODID. CSV
columns kept in the companion file come out with their names and values.
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile

try:
    import vobject
except ImportError:
    print("python3-vobject is not installed (tools/deps.sh installs it)")
    sys.exit(77)


def values(path):
    with open(path, "rb") as f:
        return [v.decode("cp437") for v in re.findall(rb'"([^"]*)"', f.read())]


def card_files(data):
    numbers = values(os.path.join(data, "QCF.DAT"))[0::4]
    cards = []
    for n in numbers:
        fields = values(os.path.join(data, "QCF%s.DAT" % n))
        log_path = os.path.join(data, "QCFRL%s.DAT" % n)
        log = values(log_path) if os.path.exists(log_path) else []
        cards.append((fields, log))
    return cards


PLACEHOLDERS = {3: "No address on file.", 6: "00000-0000", 7: "000-000-0000", 8: "000-000-0000",
                9: "000-000-0000", 10: "000000", 12: "000000", 14: "None."}


def export(cards_exe, data):
    return subprocess.run([cards_exe, "--data", data, "export", "--format", "vcard"],
                          check=True, capture_output=True).stdout.decode("utf-8")


def check(cards_exe, data):
    text = export(cards_exe, data)
    parsed = list(vobject.readComponents(text))
    expected = [([("" if PLACEHOLDERS.get(i) == v else v) for i, v in enumerate(f)], log)
                for f, log in card_files(data)]
    problems = []
    uids = [vc.uid.value if "uid" in vc.contents else None for vc in parsed]
    if any(u is None or not u.startswith("urn:uuid:") for u in uids) or len(set(uids)) != len(uids):
        problems.append("not every card has a UID of its own: %r" % uids)
    again = [vc.uid.value for vc in vobject.readComponents(export(cards_exe, data)) if "uid" in vc.contents]
    if again != uids:
        problems.append("a second export gave other UIDs: %r, %r" % (uids, again))
    if any("prodid" not in vc.contents for vc in parsed):
        problems.append("a card without PRODID")

    def same(what, got, want):
        if got != want:
            problems.append("%s: vobject read %r, the card holds %r" % (what, got, want))

    if len(parsed) != len(expected):
        return ["vobject read %d cards, the card file holds %d" % (len(parsed), len(expected))]
    for vc, (f, log) in zip(parsed, expected):
        (last, first, company, address, city, state, zipcode, business, home, fax,
         last_contact, flag, flag_date, original, remarks, title) = f
        who = "card %s, %s" % (last, first)
        same(who + " N family", vc.n.value.family, last)
        same(who + " N given", vc.n.value.given, first)
        same(who + " ORG", vc.org.value if company else None,
             [company] if company else None)
        if not company and "org" in vc.contents:
            problems.append(who + ": ORG written for an empty company")
        adr = vc.adr.value
        same(who + " ADR", (adr.street, adr.city, adr.region, adr.code),
             (address, city, state, zipcode))
        tels = {}
        for tel in vc.contents.get("tel", []):
            tels[",".join(t.lower() for t in tel.params.get("TYPE", []))] = tel.value
        want = {k: v for k, v in (("work", business), ("home", home), ("fax", fax)) if v}
        same(who + " TEL", tels, want)
        same(who + " TITLE", vc.title.value if "title" in vc.contents else "", title)
        same(who + " NOTE", vc.note.value if "note" in vc.contents else "", remarks)
        for name, value in (("x-qcf-last-contact-date", last_contact), ("x-qcf-flag", flag),
                            ("x-qcf-flag-date", flag_date),
                            ("x-qcf-original-record-date", original)):
            same(who + " " + name, vc.contents[name][0].value, value)
        got_log = []
        for entry in vc.contents.get("x-qcf-log", []):
            # An entry is a text of two lines.
            got_log += entry.value.split("\n")
        same(who + " X-QCF-LOG", got_log, log)
    return problems


def main():
    cards_exe, sample = sys.argv[1], sys.argv[2]
    # Export gives each card a UID in a companion file: it reads a copy, never the checkout.
    copy = tempfile.mkdtemp()
    try:
        for name in os.listdir(sample):
            shutil.copy(os.path.join(sample, name), copy)
        problems = check(cards_exe, copy)
    finally:
        shutil.rmtree(copy)

    # A card of placeholders, as the edit form saves an empty card: none of them goes out.
    work = tempfile.mkdtemp()
    try:
        fields = ["Empty", "Emma", "", "No address on file.", "", "", "00000-0000", "000-000-0000",
                  "000-000-0000", "000-000-0000", "000000", "N", "000000", "010126", "None.", ""]
        with open(os.path.join(work, "QCF.DAT"), "wb") as f:
            f.write(b'"1","Empty","Emma",""\r\n')
        with open(os.path.join(work, "QCF1.DAT"), "wb") as f:
            f.write((",".join('"%s"' % v for v in fields) + "\r\n").encode("cp437"))
        problems += check(cards_exe, work)
        text = export(cards_exe, work)
        for placeholder in ("No address on file.", "000-000-0000", "None.", "00000-0000", ":000000"):
            if placeholder in text:
                problems.append("the placeholder %r was exported" % placeholder)
    finally:
        shutil.rmtree(work)

    # Characters vCard escapes, characters beyond ASCII and a long note that must be folded.
    work = tempfile.mkdtemp()
    try:
        shutil.copy(os.path.join(sample, "QCF.DAT"), work)
        special = ['Sch\u00f6n; Jr.', 'Ren\u00e9e, Ann', 'Caf\u00e9 \\ Bar; Ltd, Co',
                   '1 Rue; 2\u00e8me', 'Z\u00fcrich', 'ZH', '8001', '+41 44 555 01 01', '', '',
                   '010226', 'N', '000000', '010126',
                   'A note long enough to be folded over more than one line of the vCard: '
                   + '\u00bd \u00e9t\u00e9, \u2591\u2592\u2593 ' * 4, 'Chef; \u00e0 la carte']
        with open(os.path.join(work, "QCF.DAT"), "wb") as f:
            f.write(('"1","%s","%s","%s"\r\n' % tuple(special[:3])).encode("cp437"))
        with open(os.path.join(work, "QCF1.DAT"), "wb") as f:
            f.write((",".join('"%s"' % v for v in special) + "\r\n").encode("cp437"))
        with open(os.path.join(work, "QCFRL1.DAT"), "wb") as f:
            f.write('"01/02/26 - 10:00: a; b, c","\u00fcber \\ alles"\r\n'.encode("cp437"))
        # Columns of a CSV file no card field held, as import keeps them: a name quoted for its
        # colon, comma and semicolon, a value of quotes, commas, a semicolon, a line break and
        # letters beyond ASCII.
        kept = {"Zone: A, B; C": 'Gr\u00f6\u00dfe "XL", rot; neu\nzweite', "Gender": "Male"}
        with open(os.path.join(work, "QCFX1.DAT"), "wb") as f:
            f.write(("X-QCF-COLUMN;X-QCF-FROM=outlook;X-QCF-NAME=\"Zone: A, B; C\":"
                     "Gr\u00f6\u00dfe \"XL\"\\, rot\\; neu\\nzweite\r\n"
                     "X-QCF-COLUMN;X-QCF-FROM=outlook;X-QCF-NAME=Gender:Male\r\n").encode("utf-8"))
        problems += check(cards_exe, work)
        vc = next(vobject.readComponents(export(cards_exe, work)))
        got = {c.params.get("X-QCF-NAME", [""])[0]: c.value for c in vc.contents.get("x-qcf-column", [])}
        if got != kept:
            problems.append("kept columns: vobject read %r, the companion file holds %r" % (got, kept))
    finally:
        shutil.rmtree(work)

    for p in problems:
        print("FAIL: " + p)
    if problems:
        sys.exit(1)
    print("vobject read every card as the card file holds it")


main()
