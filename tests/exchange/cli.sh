#!/usr/bin/env bash
# qcf-cards on the command line: usage and its status, bad files refused with a message and
# nothing written, a missing card file, and export and import through files and pipes.
# Usage: cli.sh QCF_CARDS SAMPLE_DIR
set -uo pipefail
cards=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
sample=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
# Exports give every card a UID in its companion file: they read a copy, never the checkout.
exported="$work/exported"
cp -r "$sample" "$exported"

source "$(dirname "$0")/cli_lib.bash"

expect 0 out "Usage: qcf-cards" -- --help
expect 0 out "qcf-cards 1." -- --version
expect 2 err "export or import?" --
expect 2 err "unknown option --colour" -- --colour
expect 2 err "export needs --format" -- export
expect 2 err "unknown format ldif" -- export --format ldif
expect 2 err "import needs a FILE" -- import
expect 2 err "--data needs a directory" -- import x.vcf --data
expect 2 err "Usage:" -- frobnicate
expect 2 err "Usage:" -- import a.vcf b.vcf

data="$work/data"
cp -r "$sample" "$data"

# Bad files: each refused whole, status 1, the card file untouched.
printf '' >"$work/empty.vcf"
printf '\x89PNG\r\n\x1a\n\x00\x00\x00\rIHDR' >"$work/binary.png"
printf 'BEGIN:VCARD\r\nVERSION:3.0\r\nN:Cut;Short\r\nTEL;TYPE=work:555' >"$work/truncated.vcf"
{ printf 'Last Name,Remarks\r\nLong,"'; head -c 1048576 /dev/zero | tr '\0' 'x'; printf '"\r\n'; } >"$work/long.csv"
before=$(state "$data")
expect 1 err "empty.vcf: the file is empty; nothing was imported" -- --data "$data" import "$work/empty.vcf"
expect 1 err "binary.png: this is not a text file" -- --data "$data" import "$work/binary.png"
expect 1 err "ends inside the card that begins on line 1" -- --data "$data" import "$work/truncated.vcf"
expect 1 err "line 2 is longer than 65536 bytes" -- --data "$data" import "$work/long.csv"
expect 1 err "missing.vcf: cannot be read" -- --data "$data" import "$work/missing.vcf"
[ "$(state "$data")" = "$before" ] || fail "a refused file changed the card file"

# No card file in the directory: nothing is created.
mkdir "$work/nothing"
"$cards" --data "$exported" export --format vcard "$work/sample.vcf" >/dev/null || fail "export to a file"
expect 1 err "holds no card file" -- --data "$work/nothing" import "$work/sample.vcf"
expect 1 err "holds no card file" -- --data "$work/nothing" export --format csv
[ -z "$(ls -A "$work/nothing")" ] || fail "a missing card file was created"

# Export to standard output is the export to a file; a pipe back in adds the cards again.
"$cards" --data "$exported" export --format vcard >"$work/stdout.vcf" || fail "export to stdout"
cmp -s "$work/stdout.vcf" "$work/sample.vcf" || fail "stdout and file exports differ"
expect 0 out "Line 1: Abernathy, Clara: added as card 6" -- --data="$data" import --format=vcard "$work/sample.vcf"
# The same file again: every card is known by its UID and already holds what the file holds.
expect 0 out "Added 0 cards, 5 unchanged, refused 0." -- --data "$data" import "$work/sample.vcf"
expect 0 out "Added 5 cards, refused 0." -- --data "$data" import --add "$work/sample.vcf"
[ "$(wc -l <"$data/QCF.DAT")" -eq 15 ] || fail "the card file does not hold 15 cards"
# A changed copy updates its card alone, the first one with that UID.
sed 's/^TITLE:Purchasing Manager/TITLE:Head of Purchasing/' "$work/sample.vcf" >"$work/changed.vcf"
expect 0 out "Line 1: Abernathy, Clara: updated card 6" -- --data "$data" import "$work/changed.vcf"
grep -qF "Added 0 cards, updated 1, 4 unchanged, refused 0." "$work/out" || fail "the update's count: $(cat "$work/out")"
grep -q "Head of Purchasing" "$data/QCF6.DAT" || fail "the update did not reach QCF6.DAT"
grep -q "Head of Purchasing" "$data/QCF11.DAT" && fail "the update reached the copy added with --add"
expect 0 out "Read as vCard 3.0 from qcf-cards." -- --data "$data" import "$work/changed.vcf"

# The format from the extension; CSV for Outlook's and Google's importers; usage.
"$cards" --data "$exported" export "$work/by-extension.vcf" >/dev/null || fail "export by extension"
cmp -s "$work/by-extension.vcf" "$work/sample.vcf" || fail "export to .vcf is not the vCard export"
"$cards" --data "$exported" export --columns outlook "$work/outlook.csv" >/dev/null || fail "export for Outlook"
head -1 "$work/outlook.csv" | grep -qF '"Title","First Name","Middle Name","Last Name","Suffix","Company","Department","Job Title"' ||
  fail "the Outlook header: $(head -c 200 "$work/outlook.csv")"
"$cards" --data "$exported" export --columns=google --format csv - | head -1 | grep -qF '"Organization Title"' ||
  fail "the Google header"
expect 2 err "export needs --format" -- --data "$exported" export "$work/cards.txt"
expect 2 err "--columns is for CSV" -- --data "$exported" export --columns outlook "$work/x.vcf"
expect 2 err "unknown columns" -- --data "$exported" export --columns yahoo "$work/x.csv"
expect 2 err "--add is for import" -- --data "$exported" export --add "$work/x.csv"

# "-" is standard output and standard input.
"$cards" --data "$exported" export --format csv - | "$cards" --data "$data" import --add - >"$work/out" ||
  fail "a pipe from export to import"
grep -qF "Line 2: Abernathy, Clara: added as card 16" "$work/out" || fail "the piped import: $(head -c 300 "$work/out")"
grep -qF "Read as CSV from qcf-cards." "$work/out" || fail "the piped import's kind: $(head -c 300 "$work/out")"

# A card file whose index names a card without its file: export says which, and writes nothing.
broken="$work/broken"
cp -r "$sample" "$broken"
rm "$broken/QCF3.DAT"
expect 1 err "card 3: File not found; nothing was exported" -- --data "$broken" export --format vcard "$work/broken.vcf"
[ ! -e "$work/broken.vcf" ] || fail "a failed export wrote its file"

# A CSV file forced to be read as vCard holds no vCard.
"$cards" --data "$exported" export --format csv "$work/sample.csv" >/dev/null
expect 1 err "holds no vCard" -- --data "$data" import --format vcard "$work/sample.csv"

# Export targets. A FIFO stays a FIFO and gets the cards as a stream.
mkfifo "$work/fifo"
cat "$work/fifo" >"$work/from_fifo.vcf" &
reader=$!
"$cards" --data "$exported" export --format vcard "$work/fifo" >/dev/null 2>"$work/err" || fail "export to a FIFO: $(cat "$work/err")"
wait "$reader"
[ -p "$work/fifo" ] || fail "export replaced the FIFO"
cmp -s "$work/from_fifo.vcf" "$work/sample.vcf" || fail "the FIFO did not get the export"
# A device stays the device. A node of its own (the null device's numbers, made where root may
# make one): a broken export then harms only the scratch directory, never /dev/null.
if mknod "$work/null" c 1 3 2>/dev/null; then
  "$cards" --data "$exported" export --format csv "$work/null" >/dev/null 2>"$work/err" || fail "export to a device: $(cat "$work/err")"
  [ -c "$work/null" ] || fail "export replaced a character device"
fi
# /dev/stdout into a file the shell opened: the file gets the export, not a replacement.
"$cards" --data "$exported" export --format vcard /dev/stdout >"$work/devstdout.vcf" 2>"$work/err" || fail "export to /dev/stdout"
cmp -s "$work/devstdout.vcf" "$work/sample.vcf" || fail "export to /dev/stdout differs"

# The card file's own files are refused, however they are named, and nothing is written.
before=$(state "$data")
ln -s "$data/QCF1.DAT" "$work/link.csv"
for target in QCF.DAT ./QCFRL1.DAT "$data/../data/QCF2.DAT" LPT1.PRN QCF99.DAT "$work/link.csv"; do
  (cd "$data" && "$cards" export --format csv "$target" >"$work/out" 2>"$work/err")
  got=$?
  [ "$got" -eq 1 ] || fail "export to $target gave status $got"
  grep -qF "is one of the card file's own files; nothing was exported" "$work/err" || fail "export to $target: $(cat "$work/err")"
done
[ "$(state "$data")" = "$before" ] || fail "an export to one of the card file's files changed the card file"
[ -L "$work/link.csv" ] || fail "the link was replaced"

# A reader that goes away early: quiet, status 0. Enough cards that the pipe fills.
big="$work/big"
mkdir "$big" && : >"$big/QCF.DAT"
for i in $(seq 1 400); do printf 'BEGIN:VCARD\r\nVERSION:3.0\r\nN:Card%d;Pat\r\nNOTE:%0200d\r\nEND:VCARD\r\n' "$i" 0; done >"$work/400.vcf"
"$cards" --data "$big" import "$work/400.vcf" >/dev/null || fail "import of 400 cards"
for target in /dev/stdout -; do
  "$cards" --data "$big" export --format vcard "$target" 2>"$work/err" | head -c 100 >/dev/null
  status=${PIPESTATUS[0]}
  [ "$status" -eq 0 ] || fail "export to $target closed early gave status $status"
  [ ! -s "$work/err" ] || fail "export to $target closed early said: $(cat "$work/err")"
done

# Endless input is refused at its first bytes, not read into memory first.
expect 1 err "zero: this is not a text file: line 1 holds the byte 0x00" -- --data "$data" import /dev/zero
"$cards" --data "$data" import - </dev/zero >/dev/null 2>"$work/err"
grep -qF "not a text file" "$work/err" || fail "import of standard input from /dev/zero: $(head -c 300 "$work/err")"

# A directory to import is called one.
expect 1 err "is a directory, not a file; nothing was imported" -- --data "$data" import "$work/nothing"

# A damaged log: the other cards go out, the log is named.
damaged="$work/damaged"
cp -r "$sample" "$damaged"
printf '"only one value"\r\n' >>"$damaged/QCFRL1.DAT"
expect 1 err "QCFRL1.DAT: 1 line could not be read" -- --data "$damaged" export --format vcard "$work/damaged.vcf"
[ "$(grep -c '^BEGIN:VCARD' "$work/damaged.vcf")" -eq 5 ] || fail "a damaged log kept cards from export"

# UTF-16 from a Windows tool.
if command -v iconv >/dev/null; then
  { printf '\xff\xfe'; printf 'Last Name,First Name\r\nM\xc3\xbcller,J\xc3\xbcrgen\r\n' | iconv -f UTF-8 -t UTF-16LE; } >"$work/utf16.csv"
  expect 0 out "Müller, Jürgen: added as card" -- --data "$data" import "$work/utf16.csv"
fi

[ "$failures" -eq 0 ] || exit 1
echo "all qcf-cards command line checks passed"
