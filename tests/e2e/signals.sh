#!/usr/bin/env bash
# Killed from outside while it waits at the menu, qcf gives the terminal back first: ending
# signals end it with 128 + the signal, crash signals kill it with the same signal.
source "$(dirname "$0")/e2e_lib.bash"

start_shell "$(make_data_dir)"
remember_tty
# signal expected-exit-status
while read -r signal want; do
    run_qcf
    wait_for "Exit Quillonbrackhavenstead"
    pid=$(qcf_pid)
    expect_flag alternate_on 1
    kill -s "$signal" "$pid"
    status=$(wait_for_exit)
    [[ $status == "$want" ]] || fail "SIG$signal: exit status $status, expected $want"
    expect_restored
    pass "SIG$signal restores the terminal (status $status)"
done <<'SIGNALS'
TERM 143
HUP 129
INT 130
QUIT 131
SEGV 139
ABRT 134
SIGNALS
