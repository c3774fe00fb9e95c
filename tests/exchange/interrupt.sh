#!/usr/bin/env bash
# qcf-cards import stopped by SIGINT, SIGTERM or SIGHUP at moments spread over a 300-card
# import: status 130, the report so far printed, every card in with its log or not at all, the
# report's count the card file's, no temporary file left; and an import run again after it
# adds the rest without the report lying about what went in. Then imports killed by SIGKILL
# between a card's files: every listed card with its own UID, none added twice, and no
# companion file left by a kill going with the next card.
# Usage: interrupt.sh QCF_CARDS
set -uo pipefail
cards=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

for i in $(seq 1 300); do
  printf 'BEGIN:VCARD\r\nVERSION:3.0\r\nN:Card%d;Pat\r\nX-QCF-LOG:first %d\\nsecond\r\nX-QCF-LOG:third\\nfourth\r\nEND:VCARD\r\n' "$i" "$i"
done >"$work/300.vcf"

signals=(TERM INT HUP)
interrupted=0
for run in $(seq 0 11); do
  data="$work/data$run"
  mkdir "$data" && : >"$data/QCF.DAT"
  "$cards" --data "$data" import "$work/300.vcf" >"$work/out" 2>"$work/err" &
  pid=$!
  # Once the program catches the three signals (before that, a signal ends any program), at
  # moments from early (still checking the file) to late.
  for _ in $(seq 1 250); do
    caught=$(sed -n 's/^SigCgt:\t*//p' "/proc/$pid/status" 2>/dev/null)
    [ -n "$caught" ] && [ $((0x$caught & 0x4003)) -eq $((0x4003)) ] && break
    sleep 0.02
  done
  sleep "0.$((run * 8 % 10))$((run % 10))"
  kill -s "${signals[run % 3]}" "$pid" 2>/dev/null
  wait "$pid"
  status=$?
  rows=$(wc -l <"$data/QCF.DAT")
  if [ "$status" -eq 130 ]; then
    interrupted=$((interrupted + 1))
    grep -q "Interrupted" "$work/out" || grep -q "interrupted; nothing was imported" "$work/err" ||
      fail "run $run: no report after the signal: $(head -c 300 "$work/out" "$work/err")"
  elif [ "$status" -ne 0 ]; then
    fail "run $run: SIG${signals[run % 3]} gave status $status"
    continue
  fi
  added=$(sed -n 's/^Added \([0-9]*\) card.*/\1/p' "$work/out")
  [ "${added:-0}" -eq "$rows" ] || fail "run $run: the report says ${added:-none} added, the index holds $rows"
  for n in $(seq 1 "$rows"); do
    [ -f "$data/QCF$n.DAT" ] || fail "run $run: card $n has no card file"
    [ "$(wc -l <"$data/QCFRL$n.DAT" 2>/dev/null)" = 2 ] || fail "run $run: card $n went in without its whole log"
  done
  extra=$(cd "$data" && ls -A | grep -Ev '^QCF(RL)?[0-9]*\.DAT$')
  [ -z "$extra" ] || fail "run $run: left behind: $extra"
done
# The moments are spread so that most runs stop halfway; a machine so slow or fast that none
# did has tested nothing.
[ "$interrupted" -gt 0 ] || fail "no run was interrupted"

# SIGKILL, which no program can hold back, at moments spread over an import of 100 cards that
# each bring a UID and an e-mail for the companion file. Every card the index lists has its card
# file and its own companion file; a companion file left without a row by the kill never goes
# with the next card, one without a UID (key 2's way); and the import run again adds the rest
# without adding any card twice.
for i in $(seq 1 100); do
  printf 'BEGIN:VCARD\r\nVERSION:3.0\r\nN:Card%d;Pat\r\nEMAIL:card%d@example.com\r\nUID:card-%d\r\nEND:VCARD\r\n' \
    "$i" "$i" "$i"
done >"$work/100.vcf"
printf 'BEGIN:VCARD\r\nVERSION:3.0\r\nN:Stranger;Sam\r\nEND:VCARD\r\n' >"$work/stranger.vcf"

# listed DATA: fails unless every row names Card<i> with its card file and a companion file
# holding UID card-<i>; Stranger's card has none.
listed() {
  local data=$1 run=$2 n=0 number last
  while IFS=, read -r number last _; do
    n=$((n + 1))
    number=${number//\"/}
    last=${last//\"/}
    [ -f "$data/QCF$number.DAT" ] || fail "kill run $run: card $number has no card file"
    if [ "$last" = Stranger ]; then
      [ ! -e "$data/QCFX$number.DAT" ] || fail "kill run $run: Stranger (card $number) took a companion file: $(cat "$data/QCFX$number.DAT")"
    else
      grep -qx "UID:card-${last#Card}"$'\r' "$data/QCFX$number.DAT" 2>/dev/null ||
        fail "kill run $run: $last (card $number) is without its own UID"
    fi
  done <"$data/QCF.DAT"
}

killed=0
orphans=0
for run in $(seq 0 5); do
  data="$work/kill$run"
  mkdir "$data" && : >"$data/QCF.DAT"
  "$cards" --data "$data" import "$work/100.vcf" >/dev/null 2>&1 &
  pid=$!
  # Killed as soon as a card's companion file (even runs) or card file (odd runs) is in, moments
  # that a machine of any speed reaches: most often before the row that lists them.
  target=$((10 + run * 15))
  watch=$([ $((run % 2)) -eq 0 ] && echo "QCFX$target.DAT" || echo "QCF$target.DAT")
  while kill -0 "$pid" 2>/dev/null && [ ! -e "$data/$watch" ]; do :; done
  kill -KILL "$pid" 2>/dev/null
  wait "$pid" 2>/dev/null
  [ $? -eq 137 ] && killed=$((killed + 1))
  rows=$(wc -l <"$data/QCF.DAT")
  listed "$data" "$run"
  [ -e "$data/QCFX$((rows + 1)).DAT" ] && orphans=$((orphans + 1))
  "$cards" --data "$data" import "$work/stranger.vcf" >/dev/null || fail "kill run $run: Stranger was not added"
  "$cards" --data "$data" import "$work/100.vcf" >"$work/out" 2>&1 || fail "kill run $run: the import again failed: $(cat "$work/out")"
  [ "$(wc -l <"$data/QCF.DAT")" -eq 101 ] ||
    fail "kill run $run: $(wc -l <"$data/QCF.DAT") cards after the import again, not 101: $(tail -3 "$work/out")"
  listed "$data" "$run"
  # The hidden temporary of the file being written at the kill is the only other file; the
  # full-screen program's start removes it.
  extra=$(cd "$data" && ls -A | grep -Ev '^QCFX?[0-9]+\.DAT$|^QCF\.DAT$|^\.QCFX?[0-9]*\.DAT\.......$')
  [ -z "$extra" ] || fail "kill run $run: left behind: $extra"
done
[ "$killed" -gt 0 ] || fail "no import was killed"
[ "$failures" -eq 0 ] || exit 1
echo "$interrupted of 12 imports interrupted, every card whole"
echo "$killed of 6 imports killed ($orphans leaving a companion file without its row), no card twice, none with another's UID"
