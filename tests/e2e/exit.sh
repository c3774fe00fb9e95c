#!/usr/bin/env bash
# Key 4 through the real terminal, after a function has come back to the title screen: the
# screen cleared to black before the hand-off, an ordinary end (no desk program here), the
# terminal and the shell's directory as they were, and no data file touched. The last screen
# qcf drew is seen by playing what it sent into a fresh pane, stopping where it gives the
# terminal back.
source "$(dirname "$0")/e2e_lib.bash"

data=$(make_data_dir)
cp -R "$data" "$E2E_TMP/before"
[[ ! -e /VESKARO ]] || { echo "skip: /VESKARO exists here, so key 4 would hand over to it"; exit 0; }

start_shell "$data"
remember_tty
run_qcf_recorded
wait_for "Exit Quillonbrackhavenstead"
# Into browsing and straight back: the title screen whole again.
send_key 3
wait_for " Start with which record number"
type_line 1
wait_for " [E]dit, [P]rint, [N]ext, [B]ack one record or [M]enu? "
send_key m
wait_for "Exit Quillonbrackhavenstead"
expect_text 6 16 "╔═══╤$(repeat ═ 44)╗▄"
expect_text 18 17 "$(repeat ▀ 50)"
expect_text 19 16 " Enter Option   ▄"
pass "M in browsing: the whole title screen again"

send_key 4
status=$(wait_for_exit)
[[ $status == 0 ]] || fail "exit status $status after key 4"
expect_restored
type_line "pwd >'$E2E_TMP/pwd'"
deadline=$((SECONDS + E2E_TIMEOUT))
until [[ -s $E2E_TMP/pwd ]]; do ((SECONDS < deadline)) || fail "the shell did not answer"; sleep 0.1; done
[[ $(cat "$E2E_TMP/pwd") == "$data" ]] || fail "the shell is in $(cat "$E2E_TMP/pwd"), not $data"
diff -r "$E2E_TMP/before" "$data" >&2 || fail "the data directory changed"
pass "4: status 0, the terminal restored, the shell where it was, the data as they were"

# What qcf sent up to the moment it left its screen (the last "\e[?1049l"), played in a new pane.
recorded="$E2E_TMP/typescript"
cut=$(grep -abo $'\e\\[?1049l' "$recorded" | tail -n 1 | cut -d: -f1)
[[ -n $cut ]] || fail "qcf never left the alternate screen"
head -c "$cut" "$recorded" >"$E2E_TMP/last_screen"
tm new-window -d -t e2e:1 "cat '$E2E_TMP/last_screen'; sleep 60"
E2E_PANE="e2e:1"
sleep 0.5
for ((row = 1; row <= 24; row++)); do
    [[ $(pane_row "$row") =~ ^\ *$ ]] || fail "row $row of the last screen is not blank"
done
read_colours
for ((row = 1; row <= 24; row++)); do expect_colour "$row" 1 80 3/0; done
pass "the last screen before the hand-off: rows 1 to 24 blank in cyan on black"
