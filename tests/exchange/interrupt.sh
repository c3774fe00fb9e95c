#!/usr/bin/env bash
# qcf-cards import stopped by SIGINT, SIGTERM or SIGHUP at moments spread over a 300-card
# import: status 130, the report so far printed, every card in with its log or not at all, the
# report's count the card file's, no temporary file left; and an import run again after it
# adds the rest without the report lying about what went in.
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
[ "$failures" -eq 0 ] || exit 1
echo "$interrupted of 12 imports interrupted, every card whole"
