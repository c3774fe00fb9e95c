#!/usr/bin/env bash
# Started where there is no index file, or reaching a card whose file is gone: the fatal stop,
# then after a key a failed exit with the terminal given back as it was.
source "$(dirname "$0")/e2e_lib.bash"

empty="$E2E_TMP/empty"
mkdir -p "$empty"
start_shell "$empty"
remember_tty
run_qcf
wait_for "Hit any key to return to system"
pane_text | grep -qF "File not found" || fail "no 'File not found'"
if pane_text | grep -qF "Quillonbrackhavenstead"; then fail "the title screen was drawn"; fi
expect_flag cursor_flag 0
expect_running
pass "fatal stop shown"

send_key x
status=$(wait_for_exit)
[[ $status != 0 ]] || fail "exit status 0 after the fatal stop"
expect_restored
# The screen that showed the error is gone; the shell's screen says it again.
pane_text | grep -qxF "qcf: File not found" || fail "the error was not repeated on the shell's screen"
[[ ! -e $empty/QCF.DAT ]] || fail "an index file was created"
pass "fatal stop ends with status $status and the terminal restored"

# A fatal stop in the middle of a run: card 2's file is gone when browsing reaches it. The stop
# is shown over the header, and after a key the terminal is given back the same way.
data=$(make_data_dir)
if [[ -e $data/QCF2.DAT ]]; then
    start_shell "$data"
    remember_tty
    run_qcf
    wait_for "Exit Quillonbrackhavenstead"
    send_key 3
    wait_for " Start with which record number"
    rm "$data/QCF2.DAT"
    type_line 2
    wait_for "Hit any key to return to system"
    pane_text | grep -qF "File not found" || fail "no 'File not found' for the missing card file"
    if pane_text | grep -qF "[M]enu?"; then fail "the browse menu was drawn"; fi
    expect_flag cursor_flag 0
    expect_running
    send_key x
    status=$(wait_for_exit)
    [[ $status != 0 ]] || fail "exit status 0 after the fatal stop"
    expect_restored
    pane_text | grep -qF "qcf: File not found" || fail "the error was not repeated on the shell's screen"
    pass "a card file gone while browsing: the fatal stop, status $status and the terminal restored"
fi
