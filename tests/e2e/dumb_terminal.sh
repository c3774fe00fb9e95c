#!/usr/bin/env bash
# A terminal that cannot move the cursor could never show a screen: qcf refuses to start, says
# why, and leaves the terminal as it was.
source "$(dirname "$0")/e2e_lib.bash"

data=$(make_data_dir)
start_shell "$data" dumb
remember_tty
run_qcf
status=$(wait_for_exit)
[[ $status != 0 ]] || fail "exit status 0 on a dumb terminal"
pane_text | grep -qF 'qcf: the terminal type "dumb" cannot move the cursor' || fail "no reason given"
expect_restored
pass "TERM=dumb: refused with status $status and a reason"
