#!/usr/bin/env bash
# qcf-cards sync with real peers: a Radicale CardDAV server on 127.0.0.1 (a free port, storage in
# a temporary directory, no authentication) and vdirsyncer pairing a vdir with it, both started
# here and stopped when the test ends. The sample cards go to the server; a number changed on
# the server comes to the card; a card changed in qcf (in tmux) goes to the server; a contact
# added on the server becomes a card; a change on both sides is a conflict until --prefer vdir;
# and syncs of 200 cards killed at moments spread over their run leave both sides whole and
# converge without duplicates.
# Run as: bash sync_e2e.sh <path of qcf> <sample data directory> <path of qcf-cards>
source "$(dirname "$0")/../e2e/e2e_lib.bash"

CARDS=$(realpath "$3")
HERE=$(cd "$(dirname "$0")" && pwd)
# Radicale, vdirsyncer and the HTTP helper are Debian's: Debian's own python3, whatever is first
# on PATH.
PY=/usr/bin/python3
for tool in /usr/bin/radicale /usr/bin/vdirsyncer "$PY"; do
    [[ -x $tool ]] || { echo "SKIP: $tool is not installed (tools/deps.sh installs it)"; exit 77; }
done
[[ -n $E2E_SAMPLE && -e $E2E_SAMPLE/QCF5.DAT ]] || { echo "the sample data are needed" >&2; exit 1; }

# Nothing leaves this machine: no proxy, and every URL is 127.0.0.1's.
unset http_proxy https_proxy HTTP_PROXY HTTPS_PROXY all_proxy ALL_PROXY
export no_proxy=127.0.0.1 NO_PROXY=127.0.0.1
export HOME=$E2E_TMP

RADICALE_PID=
stop_all() {
    if [[ -n $RADICALE_PID ]]; then
        kill "$RADICALE_PID" 2>/dev/null || true
        wait "$RADICALE_PID" 2>/dev/null || true
    fi
    e2e_cleanup
}
trap stop_all EXIT

free_port() {
    "$PY" -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1]); s.close()'
}

PORT=$(free_port)
URL="http://127.0.0.1:$PORT/test/contacts/"
cat >"$E2E_TMP/radicale.conf" <<EOF
[server]
hosts = 127.0.0.1:$PORT
[auth]
type = none
[storage]
filesystem_folder = $E2E_TMP/storage
[rights]
type = owner_only
[web]
type = none
[logging]
level = warning
EOF
/usr/bin/radicale --config "$E2E_TMP/radicale.conf" >"$E2E_TMP/radicale.log" 2>&1 &
RADICALE_PID=$!
dav() { "$PY" "$HERE/sync_carddav.py" "$URL" "$@"; }
deadline=$((SECONDS + 20))
until dav mkcol 2>/dev/null; do
    kill -0 "$RADICALE_PID" 2>/dev/null || { cat "$E2E_TMP/radicale.log" >&2; fail "radicale did not start"; }
    ((SECONDS < deadline)) || fail "radicale did not answer on 127.0.0.1:$PORT"
    sleep 0.2
done
pass "radicale serves an address book on 127.0.0.1:$PORT"

VDIR=$E2E_TMP/vdir
mkdir -p "$VDIR" "$E2E_TMP/vdirsyncer"
export VDIRSYNCER_CONFIG=$E2E_TMP/vdirsyncer.conf
cat >"$VDIRSYNCER_CONFIG" <<EOF
[general]
status_path = "$E2E_TMP/vdirsyncer/"

[pair contacts]
a = "local"
b = "server"
collections = null
conflict_resolution = "b wins"

[storage local]
type = "filesystem"
path = "$VDIR/"
fileext = ".vcf"

[storage server]
type = "carddav"
url = "$URL"
username = "test"
password = "x"
EOF
vds() { /usr/bin/vdirsyncer "$@" >>"$E2E_TMP/vdirsyncer.log" 2>&1 || { cat "$E2E_TMP/vdirsyncer.log" >&2; fail "vdirsyncer $*"; }; }
vds discover
data=$(make_data_dir)

# cards_sync <expected status> [arguments]: the sync's report in $E2E_TMP/report.
cards_sync() {
    local want=$1 got=0
    shift
    "$CARDS" --data "$data" sync "$VDIR" "$@" >"$E2E_TMP/report" 2>&1 || got=$?
    [[ $got == "$want" ]] || { cat "$E2E_TMP/report" >&2; fail "qcf-cards sync $* gave $got, not $want"; }
}
reported() { grep -qF -- "$1" "$E2E_TMP/report" || { cat "$E2E_TMP/report" >&2; fail "the report lacks: $1"; }; }
card_field() { "$PY" -c 'import csv,sys; print(next(csv.reader(open(sys.argv[1], encoding="cp437")))[int(sys.argv[2])])' "$data/QCF$1.DAT" "$2"; }
# The checksums of every file of both sides.
both_sides() { (cd "$data" && md5sum ./*) ; (cd "$VDIR" && md5sum ./*); }

# 1. The sample cards to the vdir, then to the server.
cards_sync 0
reported "card 5 → vdir (new): Ishikawa, Naomi"
vds sync
dav all >"$E2E_TMP/server.vcf"
[[ $(grep -c '^BEGIN:VCARD' "$E2E_TMP/server.vcf") == 5 ]] || fail "the server does not hold 5 cards"
for n in 1 2 3 4 5; do
    uid=$(grep -a '^UID:' "$data/QCFX$n.DAT" | tr -d '\r' | cut -d: -f2-)
    grep -qF "UID:$uid" "$E2E_TMP/server.vcf" || fail "card $n ($uid) is not on the server"
done
for name in Abernathy Delacroix Fenwick Gutierrez Ishikawa; do
    grep -q "^N:$name;" "$E2E_TMP/server.vcf" || fail "$name is not on the server"
done
pass "1. every sample card is on the server"

# 2. A number changed on the server comes to the card.
href=$(dav find Gutierrez)
dav get "$href" | sed 's/^TEL;TYPE=work:480-555-0199/TEL;TYPE=work:480-555-7777/' >"$E2E_TMP/put.vcf"
grep -q 480-555-7777 "$E2E_TMP/put.vcf" || fail "the server's vCard has no work number to change"
dav put "$href" "$E2E_TMP/put.vcf"
vds sync
cards_sync 0
reported "vdir → card 4: Gutierrez, Ramon"
[[ $(card_field 4 7) == 480-555-7777 ]] || fail "card 4's business phone is $(card_field 4 7)"
cards_sync 0
reported "0 card → vdir, 0 vdir → card, 0 new .vcf, 0 new cards, 0 conflicts, 5 unchanged"
pass "2. a number changed on the server is on card 4"

# 3. Card 1 changed in qcf (key 3, E, R: the business phone is the form's eighth entry) goes
# to the server.
start_shell "$data"
run_qcf
wait_for "Exit Quillonbrackhavenstead"
open_edit_form 1
for ((i = 0; i < 7; i++)); do send_key Enter; done
type_line 914-555-3333
for ((i = 0; i < 7; i++)); do send_key Enter; done
wait_for "[E]dit, [P]rint, [N]ext, [B]ack one record or [M]enu?"
send_key m
wait_for "Exit Quillonbrackhavenstead"
send_key 4
[[ $(wait_for_exit) == 0 ]] || fail "qcf did not end with status 0"
[[ $(card_field 1 7) == 914-555-3333 ]] || fail "qcf did not save the number: $(card_field 1 7)"
cards_sync 0
reported "card 1 → vdir: Abernathy, Clara"
vds sync
dav get "$(dav find Abernathy)" | grep -q '^TEL;TYPE=work:914-555-3333' || fail "the server lacks card 1's new number"
pass "3. a card changed in qcf is changed on the server"

# 4. A contact added on the server becomes a new card.
printf 'BEGIN:VCARD\r\nVERSION:3.0\r\nUID:e2e-new-contact\r\nN:Quimby;Wren;;;\r\nFN:Wren Quimby\r\nORG:Lantern Works\r\nTEL;TYPE=cell:555-0142\r\nEMAIL:wren@example.org\r\nEND:VCARD\r\n' >"$E2E_TMP/new.vcf"
dav put "/test/contacts/e2e-new-contact.vcf" "$E2E_TMP/new.vcf"
vds sync
cards_sync 0
reported "new card 6: Quimby, Wren"
sed -n 6p "$data/QCF.DAT" | grep -qF '"6","Quimby","Wren","Lantern Works"' || fail "row 6 is not the new contact"
grep -q '^UID:e2e-new-contact' "$data/QCFX6.DAT" || fail "card 6 lacks the contact's UID"
grep -q '^EMAIL:wren@example.org' "$data/QCFX6.DAT" || fail "card 6 lacks the contact's e-mail"
cards_sync 0
reported "6 unchanged"
pass "4. a contact added on the server is card 6"

# 5. Card 2 changed on both sides: a conflict that changes neither, until --prefer vdir.
href=$(dav find Delacroix)
dav get "$href" | sed 's/^TEL;TYPE=work:.*/TEL;TYPE=work:207-555-9000/' >"$E2E_TMP/put.vcf"
dav put "$href" "$E2E_TMP/put.vcf"
vds sync
# The card side's change: an import of the card with another number, through the locked edit.
"$CARDS" --data "$data" export --format vcard "$E2E_TMP/all.vcf" >/dev/null
uid2=$(grep -a '^UID:' "$data/QCFX2.DAT" | tr -d '\r' | cut -d: -f2-)
"$PY" - "$E2E_TMP/all.vcf" "$uid2" >"$E2E_TMP/card2.vcf" <<'EOF'
import sys
cards = open(sys.argv[1], newline="").read().split("BEGIN:VCARD")
card = [c for c in cards if "UID:" + sys.argv[2] + "\r\n" in c][0]
sys.stdout.write("BEGIN:VCARD" + card.replace("TEL;TYPE=work:207-555-0110", "TEL;TYPE=work:207-555-1234"))
EOF
"$CARDS" --data "$data" import "$E2E_TMP/card2.vcf" | grep -q "updated card 2" || fail "card 2 was not changed"
[[ $(card_field 2 7) == 207-555-1234 ]] || fail "card 2's number is $(card_field 2 7)"
before=$(both_sides)
cards_sync 1
reported "conflict: card 2 (Delacroix, Martin)"
reported "1 conflict"
[[ $(both_sides) == "$before" ]] || fail "the conflict changed a side"
cards_sync 0 --dry-run --prefer vdir
reported "vdir → card 2"
[[ $(both_sides) == "$before" ]] || fail "--dry-run wrote"
cards_sync 0 --prefer vdir
[[ $(card_field 2 7) == 207-555-9000 ]] || fail "--prefer vdir left card 2 with $(card_field 2 7)"
vds sync
dav get "$href" | grep -q '^TEL;TYPE=work:207-555-9000' || fail "the server lost its number"
cards_sync 0
reported "6 unchanged"
pass "5. a change on both sides is a conflict, exit 1, sides untouched; --prefer vdir settles it"

# 6. Syncs of 200 cards killed at moments spread over their run, each way.
kill_data=$E2E_TMP/kill-data
kill_vdir=$E2E_TMP/kill-vdir
kill_back=$E2E_TMP/kill-back
mkdir -p "$kill_data" "$kill_vdir" "$kill_back"
: >"$kill_data/QCF.DAT"
: >"$kill_back/QCF.DAT"
"$PY" - >"$E2E_TMP/200.vcf" <<'EOF'
import sys
for i in range(1, 201):
    sys.stdout.write("BEGIN:VCARD\r\nVERSION:3.0\r\nN:Person%03d;Pat;;;\r\nORG:Firm %d\r\nTEL;TYPE=work:555-%04d\r\n"
                     "X-QCF-LOG:03/02/26 - 10:15: call %d\\nnote\r\nEND:VCARD\r\n" % (i, i, i, i))
EOF
"$CARDS" --data "$kill_data" import "$E2E_TMP/200.vcf" | grep -q "Added 200 cards" || fail "the 200 cards did not go in"

# Every .vcf is one whole vCard (a temporary of the sync may stay: hidden, not a .vcf), and
# the card file reads whole, every card with its log.
whole() {
    local dir=$1 vdir=$2 tag=$3
    "$PY" - "$vdir" <<'EOF' || fail "$tag: a .vcf is not whole"
import os, sys
for name in os.listdir(sys.argv[1]):
    if not name.endswith(".vcf"):
        continue
    text = open(os.path.join(sys.argv[1], name), newline="").read()
    if not (text.startswith("BEGIN:VCARD\r\n") and text.endswith("END:VCARD\r\n")) or text.count("BEGIN:VCARD") != 1:
        sys.exit(name + " is not one whole vCard")
EOF
    "$CARDS" --data "$dir" export --format csv "$E2E_TMP/check.csv" >/dev/null || fail "$tag: the card file does not read whole"
}

# No UID twice on either side, n cards and n .vcf files, and a further sync with nothing to do.
converged() {
    local dir=$1 vdir=$2 n=$3 tag=$4 out
    local last
    last=$("$CARDS" --data "$dir" sync "$vdir") || fail "$tag: the last sync failed: $last"
    out=$("$CARDS" --data "$dir" sync "$vdir") || fail "$tag: the sync after it failed: $out"
    [[ $out == *"0 card → vdir, 0 vdir → card, 0 new .vcf, 0 new cards, 0 conflicts, $n unchanged."* ]] ||
        echo "$last" | tail -n 5 >&2
    [[ $out == *"0 card → vdir, 0 vdir → card, 0 new .vcf, 0 new cards, 0 conflicts, $n unchanged."* ]] ||
        fail "$tag: a sync after convergence still had work: $out"
    [[ $(wc -l <"$dir/QCF.DAT") == "$n" ]] || fail "$tag: $(wc -l <"$dir/QCF.DAT") cards, not $n"
    [[ $(find "$vdir" -name '*.vcf' | wc -l) == "$n" ]] || fail "$tag: $(find "$vdir" -name '*.vcf' | wc -l) .vcf files"
    [[ $(cat "$vdir"/*.vcf | grep -a '^UID:' | sort -u | wc -l) == "$n" ]] || fail "$tag: a UID twice in the vdir"
    [[ $(cat "$dir"/QCFX*.DAT | grep -a '^UID:' | sort -u | wc -l) == "$n" ]] || fail "$tag: a UID twice in the card file"
    [[ -z $(find "$vdir" -name '.qcf-sync-*') ]] || fail "$tag: a temporary stayed after a whole sync"
}

# kill_run DIR VDIR TAG COUNT: syncs killed as soon as COUNT (what the sync has written so far)
# reaches each of a few marks spread over the 200, the first at once; then one left to finish.
kill_run() {
    local dir=$1 vdir=$2 tag=$3 count=$4 mark pid kills=0 killed
    for mark in 0 1 40 90 150; do
        "$CARDS" --data "$dir" sync "$vdir" >/dev/null 2>&1 &
        pid=$!
        killed=
        while kill -0 "$pid" 2>/dev/null; do
            if (($($count) >= mark)); then
                kill -KILL "$pid" 2>/dev/null && killed=1
                break
            fi
            sleep 0.005
        done
        wait "$pid" 2>/dev/null || true
        if [[ -n $killed ]]; then
            kills=$((kills + 1))
            whole "$dir" "$vdir" "$tag after a kill at $mark"
        fi
    done
    ((kills >= 4)) || fail "$tag: only $kills of 5 syncs were killed before they finished"
    echo "$tag: $kills syncs killed; $(vcfs "$vdir") .vcf files and $(wc -l <"$dir/QCF.DAT") cards before the last"
}
vcfs() { find "$1" -name '*.vcf' | wc -l; }
vdir_count() { vcfs "$kill_vdir"; }
cards_count() { wc -l <"$kill_back/QCF.DAT"; }

kill_run "$kill_data" "$kill_vdir" "cards to the vdir" vdir_count
converged "$kill_data" "$kill_vdir" 200 "cards to the vdir"
kill_run "$kill_back" "$kill_vdir" "the vdir to cards" cards_count
converged "$kill_back" "$kill_vdir" 200 "the vdir to cards"
pass "6. syncs of 200 cards killed each way leave both sides whole and converge without duplicates"
