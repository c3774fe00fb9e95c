#!/usr/bin/env bash
# The title screen through a real terminal: glyphs, colours, no cursor, keys not offered, keys
# typed ahead, and the exit key giving the terminal back as it was.
source "$(dirname "$0")/e2e_lib.bash"

start_shell "$(make_data_dir)"
remember_tty
run_qcf_recorded
wait_for "Exit Quillonbrackhavenstead"

# The box, its shadow, the texts and the prompt, at their columns.
expect_text 6 16 "╔═══╤$(repeat ═ 44)╗▄"
for row in 7 9 11 13; do
    expect_text "$row" 16 "║"
    expect_text "$row" 20 "│"
    expect_text "$row" 65 "║"
done
for row in 8 10 12; do expect_text "$row" 16 "╟───┼$(repeat ─ 44)╢"; done
expect_text 14 16 "╠═══╧$(repeat ═ 44)╣"
expect_text 15 16 "║"
expect_text 15 65 "║"
expect_text 17 16 "╚$(repeat ═ 48)╝"
for ((row = 7; row <= 17; row++)); do expect_text "$row" 66 "█"; done
expect_text 18 17 "$(repeat ▀ 50)"
while IFS='|' read -r row key text; do
    expect_text "$row" 18 "$key"
    expect_text "$row" 22 "$text"
done <<'MENU'
7|1|Search Records
9|2|Add a New Record
11|3|View Records
13|4|Exit Quillonbrackhavenstead
MENU
expect_text 15 29 "QUILLONBRACKHAVENSTEAD"
expect_text 19 16 " Enter Option   ▄"
expect_text 20 17 "$(repeat ▀ 16)"
pass "title screen glyphs and texts"

read_colours
# row col length fg/bg
while read -r row col len colours; do
    expect_colour "$row" "$col" "$len" "$colours"
done <<'COLOURS'
1 1 80 1/7
5 1 80 1/7
6 1 15 1/7
6 16 50 15/1
7 16 2 15/1
7 18 1 14/1
7 22 14 14/1
9 22 16 14/1
11 18 1 14/1
13 22 27 14/1
12 16 50 15/1
15 29 22 10/1
16 18 1 12/1
17 16 50 15/1
6 66 1 0/7
7 66 1 0/7
17 66 1 0/7
7 1 15 0/7
18 17 50 0/7
19 16 16 15/1
19 32 1 0/7
20 17 16 0/7
COLOURS
pass "title screen colours"

# The menu waits for one key without showing a cursor.
expect_flag cursor_flag 0

# The bells qcf has sent; the pane merges bells that come together.
bells_sent() { tr -cd '\a' <"$E2E_TMP/typescript" | wc -c; }
wait_for_bells_sent() {
    local deadline=$((SECONDS + E2E_TIMEOUT))
    while ((SECONDS < deadline)); do
        (($(bells_sent) >= $1)) && return 0
        sleep 0.1
    done
    fail "expected $1 bells, qcf sent $(bells_sent)"
}

# Keys not offered: the bell, and the title screen stays.
heard=0
for key in x a F5 F12 Enter Left Escape M-a C-Left S-Left; do
    send_key "$key"
    # Alt+a arrives as Esc and a at once, which is read as the two keys: two bells.
    if [[ $key == M-a ]]; then heard=$((heard + 2)); else heard=$((heard + 1)); fi
    wait_for_bells_sent "$heard"
    wait_for "Exit Quillonbrackhavenstead"
    expect_text 6 16 "╔═══╤"
    expect_running
done
pass "keys not offered ring the bell and keep the menu"

# Typed ahead in one burst: a sequence the terminal description does not know is one key
# (one bell, no stray characters), the a is refused, and the 4 still answers the menu.
tm send-keys -t "$E2E_PANE" -l $'\e[99~a4'
status=$(wait_for_exit)
[[ $status == 0 ]] || fail "exit status $status after key 4"
sent=$(bells_sent)
((sent == heard + 2)) || fail "$((sent - heard)) bells for an unknown sequence and a letter"
expect_restored
pass "keys typed ahead answer in order; 4 ends with status 0 and the terminal restored"
