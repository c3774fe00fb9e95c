#!/usr/bin/env python3
"""abook's own vCards import into qcf with their names, address and phones.

Usage: abook_vcards_import.py QCF_CARDS

abook converts a small address book of its own format to vCard
(abook --convert --informat abook --outformat vcard); qcf-cards imports that file into an empty
card file, and the card files hold what the address book held.
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile

ADDRESSBOOK = """[format]
program=abook
version=0.6.1

[0]
name=Jane Doe
email=jane@example.com
address=12 Elm Street
address2=Suite 5
city=Springfield
state=IL
zip=62701
country=USA
phone=217-555-0100
workphone=217-555-0111
fax=217-555-0122
mobile=217-555-0133

[1]
name=\u00c9mile Zola
address=3 Rue des Fleurs
city=Paris
zip=75001
workphone=+33 1 55 55 01 01
"""

# last, first, company, address, city, state, zip, business, home, fax; then the fields a card
# from elsewhere gets as key 2 gives them (a five-digit zip completed), the original record
# date aside.
EXPECTED = [
    ["Doe", "Jane", "", "12 Elm Street, Suite 5", "Springfield", "IL", "62701-0000",
     "217-555-0111", "217-555-0100", "217-555-0122", "", "N", "000000", None, "", ""],
    ["Zola", "\u00c9mile", "", "3 Rue des Fleurs", "Paris", "", "75001-0000",
     "+33 1 55 55 01 01", "", "", "", "N", "000000", None, "", ""],
]


def main():
    cards_exe = sys.argv[1]
    abook = shutil.which("abook")
    if abook is None:
        print("abook is not installed (tools/deps.sh installs it)")
        sys.exit(77)
    work = tempfile.mkdtemp()
    try:
        book = os.path.join(work, "addressbook")
        with open(book, "w", encoding="utf-8") as f:
            f.write(ADDRESSBOOK)
        vcf = os.path.join(work, "abook.vcf")
        subprocess.run([abook, "--convert", "--informat", "abook", "--infile", book,
                        "--outformat", "vcard", "--outfile", vcf], check=True,
                       env=dict(os.environ, HOME=work, LC_ALL="C.UTF-8"))
        data = os.path.join(work, "data")
        os.mkdir(data)
        open(os.path.join(data, "QCF.DAT"), "wb").close()
        run = subprocess.run([cards_exe, "--data", data, "import", vcf], capture_output=True)
        report = run.stdout.decode("utf-8")
        problems = []
        if run.returncode != 0:
            problems.append("import gave status %d: %s %s" % (run.returncode, report,
                                                             run.stderr.decode("utf-8")))
        for number, want in enumerate(EXPECTED, start=1):
            path = os.path.join(data, "QCF%d.DAT" % number)
            if not os.path.exists(path):
                problems.append("no card %d" % number)
                continue
            with open(path, "rb") as f:
                got = [v.decode("cp437") for v in re.findall(rb'"([^"]*)"', f.read())]
            if not re.fullmatch(r"\d{6}", got[13]):
                problems.append("card %d: original record date %r" % (number, got[13]))
            got[13] = None
            if got != want:
                problems.append("card %d holds %r, not %r" % (number, got, want))
        if os.path.exists(os.path.join(data, "QCF3.DAT")):
            problems.append("a third card was added")
    finally:
        shutil.rmtree(work)
    for p in problems:
        print("FAIL: " + p)
    if problems:
        print(report)
        sys.exit(1)
    print("abook's vCards imported with their names, address and phones")


main()
