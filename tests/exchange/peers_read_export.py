#!/usr/bin/env python3
"""Address books and servers people use read what qcf-cards exports.

Usage: peers_read_export.py QCF_CARDS SAMPLE_DIR

The sample cards, with one card of placeholders, one from a phone (e-mail, mobile, birthday,
web site, country) and one from Outlook's CSV with columns no card field holds, are exported once
as vCard, and:
- khard lists every card of a vdir made of the export, one file per card, with its UID;
- a Radicale server, started for the test on 127.0.0.1 on a free port with its storage in a
  temporary directory and no authentication, accepts each card PUT on its own (it refuses a
  card without UID), and serves it back; the server is stopped however the test ends;
- abook reads the names, address and phones of every card (abook --convert --informat vcard).
A peer that is not installed is passed over; when none is, the test is skipped (77).
"""
import atexit
import base64
import os
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time
import urllib.error
import urllib.request

PHONE_CARD = (
    "BEGIN:VCARD\r\nVERSION:2.1\r\n"
    "N;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:=C5=81uczak;Zofia;;;\r\n"
    "TEL;CELL:+48 600 555 010\r\nTEL;HOME:+48 22 555 0101\r\nEMAIL;HOME:zofia@example.pl\r\n"
    "ADR;HOME:;;ul. Piekna 5;Warszawa;;00-510;Polska\r\nBDAY:1985-07-30\r\n"
    "URL:https://zofia.example\r\nEND:VCARD\r\n")

# Outlook's CSV with columns no card field holds, kept as X-QCF-COLUMN lines: a name that must be
# quoted, a value with every character vCard text escapes and letters beyond ASCII.
KEPT_CSV = (
    '"First Name","Last Name","Company","Job Title","E-mail Address","Gender","User 1","Zone: A, B; C"\r\n'
    '"Kai","Kept","","","kai@example.com","Male","Gr\u00f6\u00dfe \"\"XL\"\", rot; neu\r\nzweite",'
    '"north"\r\n')

problems = []
work = tempfile.mkdtemp()
server = None


def cleanup():
    if server is not None and server.poll() is None:
        server.terminate()
        try:
            server.wait(10)
        except subprocess.TimeoutExpired:
            server.kill()
            server.wait()
    shutil.rmtree(work, ignore_errors=True)


atexit.register(cleanup)
for sig in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
    signal.signal(sig, lambda *_: sys.exit(1))


def card_values(path):
    with open(path, "rb") as f:
        return [v.decode("cp437") for v in re.findall(rb'"([^"]*)"', f.read())]


def export(cards_exe, sample):
    data = os.path.join(work, "data")
    shutil.copytree(sample, data)
    with open(os.path.join(work, "phone.vcf"), "w", newline="") as f:
        f.write(PHONE_CARD)
    subprocess.run([cards_exe, "--data", data, "import", os.path.join(work, "phone.vcf")],
                   check=True, capture_output=True)
    with open(os.path.join(work, "kept.csv"), "w", newline="", encoding="utf-8") as f:
        f.write(KEPT_CSV)
    subprocess.run([cards_exe, "--data", data, "import", os.path.join(work, "kept.csv")],
                   check=True, capture_output=True)
    fields = ["Empty", "Emma", "", "No address on file.", "", "", "00000-0000", "000-000-0000",
              "000-000-0000", "000-000-0000", "000000", "N", "000000", "010126", "None.", ""]
    n = len(card_values(os.path.join(data, "QCF.DAT"))) // 4 + 1
    with open(os.path.join(data, "QCF.DAT"), "ab") as f:
        f.write(('"%d","Empty","Emma",""\r\n' % n).encode("cp437"))
    with open(os.path.join(data, "QCF%d.DAT" % n), "wb") as f:
        f.write((",".join('"%s"' % v for v in fields) + "\r\n").encode("cp437"))
    out = os.path.join(work, "cards.vcf")
    subprocess.run([cards_exe, "--data", data, "export", out], check=True, capture_output=True)
    with open(out, newline="") as f:
        text = f.read()
    cards = re.findall(r"BEGIN:VCARD\r\n.*?END:VCARD\r\n", text, re.S)
    expected = []
    for number in card_values(os.path.join(data, "QCF.DAT"))[0::4]:
        expected.append(card_values(os.path.join(data, "QCF%s.DAT" % number)))
    if len(cards) != len(expected):
        problems.append("the export holds %d cards, the card file %d" % (len(cards), len(expected)))
    return cards, expected


def uid_of(card):
    return re.search(r"\r\nUID:([^\r]*)\r\n", card).group(1)


def check_khard(cards, expected):
    khard = shutil.which("khard")
    if khard is None:
        print("khard is not installed: passed over")
        return False
    book = os.path.join(work, "vdir")
    os.mkdir(book)
    for i, card in enumerate(cards):
        with open(os.path.join(book, "%d.vcf" % i), "w", newline="") as f:
            f.write(card)
    config = os.path.join(work, "khard.conf")
    with open(config, "w") as f:
        f.write("[addressbooks]\n[[qcf]]\npath = %s\n[general]\ndefault_action = list\n"
                "[vcard]\nskip_unparsable = no\n" % book)
    run = subprocess.run([khard, "-c", config, "list", "--parsable"], capture_output=True,
                         env=dict(os.environ, HOME=work, LC_ALL="C.UTF-8"))
    listing = run.stdout.decode("utf-8")
    if run.returncode != 0:
        problems.append("khard list gave status %d: %s" % (run.returncode, run.stderr.decode()))
    rows = [line for line in listing.splitlines() if line.strip()]
    if len(rows) != len(cards):
        problems.append("khard lists %d cards, not %d:\n%s" % (len(rows), len(cards), listing))
    for card, fields in zip(cards, expected):
        uid = uid_of(card)
        name = " ".join(v for v in (fields[1], fields[0]) if v) or fields[2]
        if not any(uid in row and name.split()[0] in row for row in rows):
            problems.append("khard does not list %s (%s):\n%s" % (name, uid, listing))
    return True


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def check_radicale(cards):
    global server
    radicale = shutil.which("radicale")
    if radicale is None:
        print("radicale is not installed: passed over")
        return False
    port = free_port()
    storage = os.path.join(work, "radicale")
    server = subprocess.Popen(
        [radicale, "--server-hosts", "127.0.0.1:%d" % port, "--storage-filesystem-folder", storage,
         "--auth-type", "none", "--rights-type", "owner_only", "--logging-level", "warning"],
        stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, env=dict(os.environ, HOME=work))
    base = "http://127.0.0.1:%d" % port
    # No authentication: any name is taken, and owns the collections under it.
    auth = "Basic " + base64.b64encode(b"qcf:qcf").decode()

    def request(method, path, body=None, headers=None):
        req = urllib.request.Request(base + path, data=body, method=method,
                                     headers=dict({"Authorization": auth}, **(headers or {})))
        try:
            with urllib.request.urlopen(req, timeout=10) as r:
                return r.status, r.read()
        except urllib.error.HTTPError as e:
            return e.code, e.read()

    for _ in range(100):
        try:
            with socket.create_connection(("127.0.0.1", port), timeout=1):
                break
        except OSError:
            if server.poll() is not None:
                problems.append("radicale did not start: %s" % server.stderr.read().decode())
                return True
            time.sleep(0.1)
    mkcol = ('<?xml version="1.0" encoding="utf-8"?><mkcol xmlns="DAV:" '
             'xmlns:CR="urn:ietf:params:xml:ns:carddav"><set><prop><resourcetype><collection/>'
             '<CR:addressbook/></resourcetype></prop></set></mkcol>').encode()
    status, body = request("MKCOL", "/qcf/cards/", mkcol, {"Content-Type": "application/xml"})
    if status != 201:
        problems.append("radicale refused the address book: %d %s" % (status, body[:200]))
        return True
    # The server's own check: the first card without its UID is refused.
    status, _ = request("PUT", "/qcf/cards/no-uid.vcf", re.sub(r"\r\nUID:[^\r]*", "", cards[0]).encode("utf-8"),
                        {"Content-Type": "text/vcard"})
    if status < 400:
        problems.append("radicale took a card without UID (%d): this check proves nothing" % status)
    for i, card in enumerate(cards):
        path = "/qcf/cards/%d.vcf" % i
        status, body = request("PUT", path, card.encode("utf-8"), {"Content-Type": "text/vcard"})
        if status not in (201, 204):
            problems.append("radicale refused card %d: %d %s" % (i + 1, status, body[:300]))
            continue
        status, body = request("GET", path)
        if status != 200 or uid_of(card).encode() not in body:
            problems.append("radicale did not serve card %d back with its UID: %d" % (i + 1, status))
        elif "X-QCF-COLUMN" in card and body.count(b"X-QCF-COLUMN") != card.count("X-QCF-COLUMN"):
            problems.append("radicale served card %d back without its kept columns: %r" % (i + 1, body[:600]))
    return True


def check_abook(cards, expected):
    abook = shutil.which("abook")
    if abook is None:
        print("abook is not installed: passed over")
        return False
    vcf = os.path.join(work, "all.vcf")
    with open(vcf, "w", newline="") as f:
        f.write("".join(cards))
    out = os.path.join(work, "book")
    subprocess.run([abook, "--convert", "--informat", "vcard", "--infile", vcf, "--outformat", "abook",
                    "--outfile", out], check=True, env=dict(os.environ, HOME=work, LC_ALL="C.UTF-8"))
    with open(out, encoding="utf-8", errors="replace") as f:
        entries = re.split(r"\n\[\d+\]\n", f.read())[1:]
    if len(entries) != len(expected):
        problems.append("abook read %d cards, not %d" % (len(entries), len(expected)))
    placeholders = {"No address on file.", "000-000-0000", "00000-0000"}
    for entry, fields in zip(entries, expected):
        # abook leaves vCard 3.0's escaped commas escaped; that is abook's reading, not the file.
        got = {k: v.replace("\\,", ",").replace("\\;", ";")
               for k, v in (line.split("=", 1) for line in entry.splitlines() if "=" in line)}
        last, first, address, city, zipcode = fields[0], fields[1], fields[3], fields[4], fields[6]
        name = " ".join(v for v in (first, last) if v)
        want = {"name": name, "address": address, "city": city, "zip": zipcode}
        for key, value in want.items():
            value = "" if value in placeholders else value
            if key == "name" and not value:
                continue
            if got.get(key, "") != value:
                problems.append("abook read %s=%r for %s, the card holds %r" % (key, got.get(key), name, value))
        # Every number, under whatever kind abook gives it: a mobile in the business phone
        # goes out as the mobile it is.
        numbers = {v for v in fields[7:10] if v and v not in placeholders}
        read = {got[k] for k in ("workphone", "phone", "mobile", "fax") if got.get(k)}
        if numbers != read:
            problems.append("abook read the numbers %r for %s, the card holds %r" % (read, name, numbers))
    return True


def main():
    cards_exe, sample = sys.argv[1], sys.argv[2]
    cards, expected = export(cards_exe, sample)
    ran = [check_khard(cards, expected), check_radicale(cards), check_abook(cards, expected)]
    if not any(ran):
        sys.exit(77)
    for p in problems:
        print("FAIL: " + p)
    if problems:
        sys.exit(1)
    print("khard, Radicale and abook read every exported card")


main()
