#!/usr/bin/env bash
# Ctrl+C arrives as a key, not as a signal: at a typed entry it shows the break stop, and after
# one more key the program ends with the terminal given back and the data untouched. What qcf
# sends is recorded, to see the cursor shapes it asks the terminal for.
source "$(dirname "$0")/e2e_lib.bash"

data=$(make_data_dir)
start_shell "$data"
remember_tty
run_qcf_recorded
wait_for "Exit Quillonbrackhavenstead"
send_key 2
wait_for "FIRST NAME"
# A typed entry shows the cursor where the text goes.
expect_flag cursor_flag 1
tm send-keys -t "$E2E_PANE" -l "Smith"
wait_for "Smith"
send_key C-c
wait_for "*Break*"
wait_for "Hit any key to return to system"
expect_flag cursor_flag 0
expect_running
pass "Ctrl+C at an entry shows the break stop"

send_key x
status=$(wait_for_exit)
expect_restored
pane_text | grep -qxF "qcf: *Break*" || fail "the break was not repeated on the shell's screen"
if [[ -n $E2E_SAMPLE && -e $E2E_SAMPLE/QCF.DAT ]]; then
    cmp -s "$E2E_SAMPLE/QCF.DAT" "$data/QCF.DAT" || fail "the index file changed"
fi
# DECSCUSR: an underline for the entry, and the terminal's own shape (its Se) at the end.
shapes=$(grep -aoE $'\e\\[[0-9] q' "$E2E_TMP/typescript" | tr -d '\e' | tr '\n' ' ')
[[ $shapes == *"[4 q"* ]] || fail "no underline cursor was asked for (shapes: $shapes)"
reset=$(infocmp -x -1 tmux-256color | sed -n 's/^\tSe=\\E\(.*\),$/\1/p')
[[ -n $reset ]] || fail "tmux-256color has no Se in terminfo"
[[ $shapes == *"$reset " ]] || fail "the cursor shape was not reset to '$reset' (shapes: $shapes)"
pass "cursor shapes: $shapes"
pass "the break ends the program (status $status) with the terminal restored"
