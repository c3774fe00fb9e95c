#!/usr/bin/env bash
# Key 3 through the real terminal: the start-number prompt and its refusals, N through every card
# to the last and the last-record message, then from the last card B back to the first, where B
# rings the bell and keeps the card. Browsing writes nothing.
source "$(dirname "$0")/e2e_lib.bash"

[[ -n $E2E_SAMPLE && -e $E2E_SAMPLE/QCF5.DAT ]] || { echo "the sample data are needed" >&2; exit 1; }

# number | name strip from 4,36 | company from 6,15
CARDS=$(cat <<'CARDS'
1| Abernathy, Clara|Northwind Tool & Die
2| Delacroix, Martin|Harbor Light Insurance
3| Fenwick, Olivia|
4| Gutierrez, Ramon|Sunbelt Packaging Co.
5| Ishikawa, Naomi|Bluegate Software, Inc.
CARDS
)
MENU=" [E]dit, [P]rint, [N]ext, [B]ack one record or [M]enu? "

# The card of that number on screen, with the browse menu, its colours and shadows.
expect_card() {
    local line number name company
    line=$(grep "^$1|" <<<"$CARDS")
    IFS='|' read -r number name company <<<"$line"
    wait_for_text_at 4 36 "$name"
    expect_text 4 20 "$(printf '%4s ' "$number")"
    expect_text 6 15 "${company:-                    }"
    expect_text 22 5 "$MENU▄"
    expect_text 23 6 "$(repeat ▀ 55)"
    wait_for_hidden_cursor
    expect_colours <<'COLOURS'
4 5 15 15/1
4 20 5 15/2
4 25 1 15/1
4 30 6 15/1
4 36 30 15/2
6 14 52 15/2
22 5 55 15/4
COLOURS
    expect_shadow 4 5 21
    expect_shadow 22 5 55
}

start_at() {
    send_key 3
    wait_for " Start with which record number (1 - 5)? "
    wait_for_cursor 6 59
    type_line "$1"
}

data=$(make_data_dir)
start_shell "$data"
remember_tty
run_qcf
wait_for "Exit Quillonbrackhavenstead"

send_key 3
wait_for " Start with which record number (1 - 5)? "
expect_text 6 19 " Start with which record number (1 - 5)? ▄"
expect_text 7 20 "$(repeat ▀ 41)"
expect_colours <<'COLOURS'
6 19 41 15/2
6 60 1 0/7
COLOURS
wait_for_cursor 6 59
# Answers out of range ring the bell and bring the prompt back, empty.
for answer in 0 6 -3 abc ""; do
    heard=$(bells)
    type_line "$answer"
    wait_for_bells $((heard + 1))
    wait_for_cursor 6 59
    expect_text 6 59 " ▄"
done
pass "the start prompt refuses 0, 6, -3, abc and an empty line with the bell"

type_line 1
expect_card 1
for n in 2 3 4 5; do
    send_key n
    expect_card "$n"
done
pass "N steps from card 1 through card 5"

send_key N
wait_for " That was the last record.  Press any key... "
expect_text 6 18 " That was the last record.  Press any key... ▄"
read_colours
expect_colour 6 18 45 15/2
expect_shadow 6 18 45
send_key Space
wait_for "Exit Quillonbrackhavenstead"
expect_text 6 16 "╔═══╤"
expect_running
pass "N on the last card: the last-record message, then the title screen"

start_at 5
expect_card 5
for n in 4 3 2 1; do
    send_key b
    expect_card "$n"
done
heard=$(bells)
send_key B
wait_for_bells $((heard + 1))
expect_card 1
# A key the menu does not offer: the bell, the same card.
send_key x
wait_for_bells $((heard + 2))
expect_card 1
pass "from the last card B steps back to card 1, where B and other keys ring the bell"

send_key m
wait_for "Exit Quillonbrackhavenstead"
send_key 4
status=$(wait_for_exit)
[[ $status == 0 ]] || fail "exit status $status after key 4"
expect_restored
diff -r "$E2E_SAMPLE" "$data" >&2 || fail "browsing changed the data directory"
pass "M, then 4: status 0, the terminal restored, every data file as it was"
