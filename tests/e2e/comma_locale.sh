#!/usr/bin/env bash
# Under a locale that writes a decimal comma, a record number typed with a point still reads as
# a decimal number: 3.7 at the start-number prompt is never card 3.
source "$(dirname "$0")/e2e_lib.bash"

[[ -n $E2E_SAMPLE && -e $E2E_SAMPLE/QCF4.DAT ]] || { echo "the sample data are needed" >&2; exit 1; }

# A German locale, compiled here when the system has none (tools/deps.sh installs locales).
locales="$E2E_TMP/locales"
mkdir -p "$locales"
if ! LC_ALL=de_DE.UTF-8 locale -k decimal_point 2>/dev/null | grep -qF '","'; then
    localedef -i de_DE -f UTF-8 "$locales/de_DE.UTF-8" >/dev/null 2>&1 ||
        fail "no de_DE.UTF-8 locale could be made"
fi

start_shell "$(make_data_dir)"
type_line "export LOCPATH='$locales' LC_ALL=de_DE.UTF-8"
type_line "locale -k decimal_point"
wait_for 'decimal_point=","'
run_qcf
wait_for "Exit Quillonbrackhavenstead"
pane_row 6 | grep -qF "╔═══╤════" || fail "no box corner on row 6: $(pane_row 6)"
send_key 3
wait_for " Start with which record number (1 - 5)? "
# Read as 3.7 the number is no card's and the prompt asks again, which the 4 typed after it
# answers; read as 3 (the comma locale's reading) it would open card 3.
type_line 3.7
type_line 4
wait_for "[M]enu?"
wait_for_text_at 4 20 "   4 "
expect_text 4 36 " Gutierrez, Ramon"
pass "3.7 is not read as 3 under a decimal-comma locale"
send_key m
wait_for "Exit Quillonbrackhavenstead"
send_key 4
status=$(wait_for_exit)
[[ $status == 0 ]] || fail "exit status $status after key 4"
