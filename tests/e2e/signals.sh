#!/usr/bin/env bash
# Killed from outside while it waits at the menu or in a typed entry, qcf gives the terminal
# back first (its line settings, the ordinary screen, the cursor and its shape): ending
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

# The same in the middle of a typed entry in insert mode, where the cursor is shown in a shape
# of qcf's choosing: the terminal comes back with its own shape and its line settings.
reset=$(infocmp -x -1 tmux-256color | sed -n 's/^\tSe=\\E\(.*\),$/\1/p')
[[ -n $reset ]] || fail "tmux-256color has no Se in terminfo"
while read -r signal want; do
    run_qcf_recorded
    wait_for "Exit Quillonbrackhavenstead"
    pid=$(qcf_pid)
    send_key 2
    wait_for "FIRST NAME"
    tm send-keys -t "$E2E_PANE" -l "Gra"
    send_key IC
    wait_for_text_at 5 18 "Gra"
    deadline=$((SECONDS + E2E_TIMEOUT))
    until grep -aq $'\e\\[2 q' "$E2E_TMP/typescript"; do
        ((SECONDS < deadline)) || fail "no block cursor was asked for in insert mode"
        sleep 0.1
    done
    expect_flag cursor_flag 1
    kill -s "$signal" "$pid"
    status=$(wait_for_exit)
    [[ $status == "$want" ]] || fail "SIG$signal in an entry: exit status $status, expected $want"
    expect_restored
    shapes=$(grep -aoE $'\e\\[[0-9] q' "$E2E_TMP/typescript" | tr -d '\e' | tr '\n' ' ')
    [[ $shapes == *"$reset " ]] || fail "SIG$signal: the cursor shape was not reset to '$reset' (shapes: $shapes)"
    pass "SIG$signal in an entry in insert mode restores the terminal and its cursor (status $status)"
done <<'SIGNALS'
TERM 143
HUP 129
SIGNALS
