#!/usr/bin/env bash
# qcf-cards sync on the command line: its usage errors (status 2, nothing written), a VDIR that
# is no folder and a directory without a card file (status 1, nothing written), and the status
# of a conflict left and settled.
# Usage: sync_cli.sh QCF_CARDS SAMPLE_DIR
set -uo pipefail
cards=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
data="$work/data"
vdir="$work/vdir"
cp -r "$2" "$data"
mkdir "$vdir"

source "$(dirname "$0")/cli_lib.bash"
before="$(state "$data")$(state "$vdir")"

expect 2 err "sync needs a VDIR" -- --data "$data" sync
expect 2 err "sync takes one VDIR" -- --data "$data" sync "$vdir" "$vdir"
expect 2 err "unknown --prefer both (cards or vdir)" -- --data "$data" sync "$vdir" --prefer both
expect 2 err "--prefer needs cards or vdir" -- --data "$data" sync "$vdir" --prefer
expect 2 err "--prefer and --dry-run are for sync" -- --data "$data" export --dry-run
expect 2 err "--prefer and --dry-run are for sync" -- --data "$data" import --prefer cards x.vcf
expect 2 err "--format and --columns are for export and import" -- --data "$data" sync "$vdir" --format vcard
expect 0 out "sync VDIR [--prefer cards|vdir] [--dry-run]" -- --help
expect 1 err "is not a directory; nothing was synced" -- --data "$data" sync "$work/none"
: >"$work/file"
expect 1 err "is not a directory; nothing was synced" -- --data "$data" sync "$work/file"
mkdir "$work/empty"
expect 1 err "holds no card file (QCF.DAT is missing); nothing was synced" -- --data "$work/empty" sync "$vdir"
[ -z "$(ls -A "$work/empty")" ] || fail "a sync without a card file wrote $(ls -A "$work/empty")"
expect 0 out "Would sync: 0 card → vdir, 0 vdir → card, 5 new .vcf" -- --data "$data" sync "$vdir" --dry-run
[ "$(state "$data")$(state "$vdir")" = "$before" ] || fail "a refused sync or a dry run wrote"

# A conflict: status 1 until --prefer settles it.
expect 0 out "5 new .vcf" -- --data "$data" sync "$vdir"
file=$(grep -l '^N:Fenwick' "$vdir"/*.vcf)
sed -i 's/^TEL;TYPE=home:.*/TEL;TYPE=home:319-555-1111\r/' "$file"
sed -i 's/"319-555-0175"/"319-555-2222"/' "$data/QCF3.DAT"
expect 1 out "conflict: card 3 (Fenwick, Olivia)" -- --data "$data" sync "$vdir"
expect 1 out "1 conflict" -- --data "$data" sync "$vdir"
expect 0 out "card 3 → vdir: Fenwick, Olivia" -- --data "$data" sync "$vdir" --prefer=cards
grep -q '^TEL;TYPE=home:319-555-2222' "$file" || fail "--prefer=cards did not write the card's number"
expect 0 out "5 unchanged" -- --data "$data" sync "$vdir"

[ "$failures" -eq 0 ] || { echo "$failures failures" >&2; exit 1; }
echo "all sync command-line checks passed"
