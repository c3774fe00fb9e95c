#!/usr/bin/env bash
# P where the page cannot go out: a spooler (lp) that never ends, and an LPT1.PRN that is a FIFO
# nobody reads, with a page larger than the pipe. Neither may hold the program: Esc gives the
# spooler up within seconds (it is stopped, the page is kept in LPT1.PRN), the FIFO is refused by
# name with nothing written, and the main menu answers afterwards.
source "$(dirname "$0")/e2e_lib.bash"

[[ -n $E2E_SAMPLE && -e $E2E_SAMPLE/QCFRL1.DAT ]] || { echo "the sample data are needed" >&2; exit 1; }
if [[ -e /dev/lp0 ]]; then
    echo "skip: /dev/lp0 exists here and would be tried before the spooler"
    exit 0
fi

data=$(make_data_dir)
# Card 1's log made long enough that its page (some 140 KB) does not fit in a pipe (64 KiB).
for ((i = 1; i <= 1500; i++)); do
    printf '"11/06/26 - 09:%02d: Follow-up call number %d about the B-7 clamp order.","Notes %d."\r\n' \
        $((i % 60)) "$i" "$i"
done >>"$data/QCFRL1.DAT"

# The spooler: first on an absolute PATH directory of its own; notes its process id, reads
# nothing, never ends.
lpbin="$E2E_TMP/lpbin"
mkdir -p "$lpbin" "$E2E_TMP/nobin"
cat >"$lpbin/lp" <<EOF
#!/bin/sh
echo \$\$ >"$E2E_TMP/lp.pid.part" && mv "$E2E_TMP/lp.pid.part" "$E2E_TMP/lp.pid"
exec sleep 1000
EOF
chmod +x "$lpbin/lp"

# Should the journey fail, the spooler must not outlive it.
stop_spooler() {
    if [[ -s $E2E_TMP/lp.pid ]]; then kill -9 "$(cat "$E2E_TMP/lp.pid")" 2>/dev/null || true; fi
    e2e_cleanup
}
trap stop_spooler EXIT

now_ms() { date +%s%3N; }

start_shell "$data"

# P on the shown card, any key to begin; sets lp_pid to the spooler that then hangs.
print_to_stuck_spooler() {
    local deadline
    rm -f "$E2E_TMP/lp.pid"
    send_key p
    wait_for " Put printer On-Line and press any key to begin printing. "
    send_key x
    deadline=$((SECONDS + E2E_TIMEOUT))
    while [[ ! -s $E2E_TMP/lp.pid ]] && ((SECONDS < deadline)); do sleep 0.1; done
    [[ -s $E2E_TMP/lp.pid ]] || fail "the spooler was not started"
    lp_pid=$(cat "$E2E_TMP/lp.pid")
}

# P on the shown card with the spooler stuck; KEY (Escape or C-c) a second later gives it up.
# Leaves the page kept in $E2E_TMP/cancelled-KEY.prn, the time KEY took in $took, and qcf on
# the title screen.
give_up_stuck_spooler() {
    local key=$1 escaped
    print_to_stuck_spooler
    # The spooler has the page and does not end: the screen waits on it.
    sleep 1
    expect_text 12 11 " Put printer On-Line and press any key to begin printing. "
    [[ -e /proc/$lp_pid ]] || fail "the spooler ended by itself"
    escaped=$(now_ms)
    send_key "$key"
    wait_for " Printing cancelled. Page kept in LPT1.PRN. "
    took=$(($(now_ms) - escaped))
    ((took < 5000)) || fail "$key took $took ms to give the spooler up"
    expect_text 12 11 " Printing cancelled. Page kept in LPT1.PRN. ▄"
    expect_text 15 11 " Press any key. ▄"
    read_colours
    expect_colour 12 11 44 15/4
    # Stopped and reaped: not even a zombie is left.
    [[ ! -e /proc/$lp_pid ]] || fail "the spooler (process $lp_pid) is still there"
    [[ -s $data/LPT1.PRN ]] || fail "LPT1.PRN does not hold the page"
    mv "$data/LPT1.PRN" "$E2E_TMP/cancelled-$key.prn"
    send_key x
    wait_for "Exit Quillonbrackhavenstead"
    expect_running
}

show_card_1() {
    send_key 3
    wait_for " Start with which record number"
    type_line 1
    wait_for_text_at 4 36 " Abernathy, Clara"
}

# --- a spooler that never ends ---
export E2E_QCF_PATH="$lpbin:/usr/bin:/bin"
run_qcf
wait_for "Exit Quillonbrackhavenstead"
show_card_1
give_up_stuck_spooler Escape
show_card_1
pass "a spooler that never ends: Esc after a second, the spooler stopped within $took ms, the page kept, the menu answers"
give_up_stuck_spooler C-c
show_card_1
pass "the same with Ctrl+C ($took ms), and the program goes on"
send_key m
wait_for "Exit Quillonbrackhavenstead"
send_key 4
status=$(wait_for_exit)
[[ $status == 0 ]] || fail "exit status $status after key 4"

# --- the program ended by a signal while it waits on the spooler ---
# The spooler runs in a group of its own, out of reach of the terminal's hang-up: the program
# must take it along.
for sig in TERM HUP; do
    run_qcf
    wait_for "Exit Quillonbrackhavenstead"
    pid=$(qcf_pid)
    show_card_1
    print_to_stuck_spooler
    kill "-$sig" "$pid"
    status=$(wait_for_exit)
    [[ $status == $((128 + $(kill -l "$sig"))) ]] || fail "exit status $status after SIG$sig"
    deadline=$((SECONDS + E2E_TIMEOUT))
    while [[ -e /proc/$lp_pid && $(awk '{print $3}' "/proc/$lp_pid/stat" 2>/dev/null) != Z ]] && ((SECONDS < deadline)); do
        sleep 0.1
    done
    [[ -e /proc/$lp_pid && $(awk '{print $3}' "/proc/$lp_pid/stat" 2>/dev/null) != Z ]] &&
        fail "the spooler (process $lp_pid) outlived the program ended by SIG$sig"
    type_line "clear"
done
pass "SIGTERM and SIGHUP while the spooler waits: the program ends, and the spooler with it"

# --- LPT1.PRN a FIFO, no spooler ---
mkfifo "$data/LPT1.PRN"
export E2E_QCF_PATH="$E2E_TMP/nobin"
run_qcf
wait_for "Exit Quillonbrackhavenstead"
show_card_1
send_key p
wait_for " Put printer On-Line and press any key to begin printing. "
send_key x
wait_for " Not printed: LPT1.PRN is not a regular file "
expect_text 15 11 " Press any key. ▄"
send_key Escape
wait_for "Exit Quillonbrackhavenstead"
expect_running
[[ -p $data/LPT1.PRN ]] || fail "LPT1.PRN is no longer the FIFO"
pass "LPT1.PRN a FIFO: refused by name at once, Esc leaves the message, the title screen is back"

# The same page, now that LPT1.PRN can be written, is the one the cancelled print kept.
rm "$data/LPT1.PRN"
show_card_1
send_key p
wait_for " Put printer On-Line and press any key to begin printing. "
send_key x
wait_for " No printer found; the page is in LPT1.PRN. "
send_key x
wait_for "Exit Quillonbrackhavenstead"
send_key 4
status=$(wait_for_exit)
[[ $status == 0 ]] || fail "exit status $status after key 4"
for key in Escape C-c; do
    expect_file "$data/LPT1.PRN" "the page kept by the print given up with $key differs" <"$E2E_TMP/cancelled-$key.prn"
done
size=$(stat -c %s "$data/LPT1.PRN")
((size > 65536)) || fail "the page is only $size bytes, not larger than a pipe"
pass "the prints given up kept the whole page ($size bytes) in LPT1.PRN"
