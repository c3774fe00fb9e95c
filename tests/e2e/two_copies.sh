#!/usr/bin/env bash
# Two copies of qcf on one data directory, each adding a card. Copy A starts its form first but
# is still at the company when copy B stores a whole card; A's card must then take the next
# number instead of overwriting B's row.
source "$(dirname "$0")/e2e_lib.bash"

[[ -n $E2E_SAMPLE && -e $E2E_SAMPLE/QCF5.DAT ]] || { echo "the sample data are needed" >&2; exit 1; }

today() { env -u TZ date +%m%d%y; }

PANE_A="e2e:0"
PANE_B="e2e:1"
use() { E2E_PANE=$1; }

type_entry() {
    [[ -z $1 ]] || tm send-keys -t "$E2E_PANE" -l "$1"
    send_key Enter
}

lines_of() { tr -cd '\n' <"$1" | wc -c; }

# From the address to the title with nothing typed: eleven entries (no flag date, as the
# empty flag counts as N).
enter_the_rest() {
    local i
    for ((i = 0; i < 11; i++)); do send_key Enter; done
    wait_for " Press any key. "
}

data=$(make_data_dir)
day_before=$(today)
start_shell "$data"
tm new-window -d -t "$PANE_B" -c "$data" \
    env -i PATH="$PATH" HOME="$E2E_TMP" TERM=tmux-256color LANG=C.UTF-8 PS1='e2e$ ' \
    bash --norc --noprofile
size=$(tm display -p -t "$PANE_B" '#{pane_width}x#{pane_height}')
[[ $size == 80x25 ]] || fail "the second pane is $size"

use "$PANE_A"
run_qcf
wait_for "Exit Quillonbrackhavenstead"
use "$PANE_B"
wait_for 'e2e$'
type_line "clear; '$E2E_QCF'; echo EXIT=\$?"
wait_for "Exit Quillonbrackhavenstead"
day_after=$(today)

# Copy A: the form, the two names, and a stop before the company.
use "$PANE_A"
send_key 2
wait_for "FIRST NAME"
wait_for_cursor 5 18
type_entry ada
wait_for_cursor 5 52
type_entry lovelace
wait_for_cursor 7 15
cmp -s "$E2E_SAMPLE/QCF.DAT" "$data/QCF.DAT" || fail "the index changed before the company was typed"
pass "copy A waits at the company; the index is untouched"

# Copy B: a whole card.
use "$PANE_B"
send_key 2
wait_for "FIRST NAME"
wait_for_cursor 5 18
type_entry bob
wait_for_cursor 5 52
type_entry babbage
wait_for_cursor 7 15
type_entry "analytical engines"
wait_for_cursor 9 15
enter_the_rest
expect_text 5 20 "   6 "
expect_text 5 36 " Babbage, Bob"
send_key x
wait_for "Do you wish to create a log file for this record [Y/N]?"
send_key n
wait_for "Exit Quillonbrackhavenstead"
(($(lines_of "$data/QCF.DAT") == 6)) || fail "QCF.DAT has $(lines_of "$data/QCF.DAT") lines after copy B's card"
[[ -e $data/QCF6.DAT ]] || fail "copy B wrote no QCF6.DAT"
pass "copy B stored card 6 while copy A's form was open"

# Copy A goes on.
use "$PANE_A"
expect_running
type_entry "difference ltd"
wait_for_cursor 9 15
enter_the_rest
expect_text 5 20 "   7 "
expect_text 5 36 " Lovelace, Ada"
expect_text 7 15 "Difference ltd"
send_key x
wait_for "Do you wish to create a log file for this record [Y/N]?"
send_key n
wait_for "Exit Quillonbrackhavenstead"
pass "copy A's review shows record 7"

for pane in "$PANE_A" "$PANE_B"; do
    use "$pane"
    send_key 4
    status=$(wait_for_exit)
    [[ $status == 0 ]] || fail "exit status $status after key 4"
done
pass "both copies end with status 0"

{
    cat "$E2E_SAMPLE/QCF.DAT"
    printf '"6","Babbage","Bob","Analytical engines"\r\n'
    printf '"7","Lovelace","Ada","Difference ltd"\r\n'
} >"$E2E_TMP/index.want"
if ! cmp "$E2E_TMP/index.want" "$data/QCF.DAT" >&2; then
    od -c "$data/QCF.DAT" | tail -n 8 >&2
    fail "QCF.DAT does not hold the sample's rows, B's card as row 6 and A's as row 7"
fi

# A card with only names and company, made on the day the copy started.
card_matches() {
    local file=$1 last=$2 first=$3 company=$4 d
    for d in "$day_before" "$day_after"; do
        printf '"%s","%s","%s","","","","00000-0000","","","","","N","000000","%s","",""\r\n' \
            "$last" "$first" "$company" "$d" >"$E2E_TMP/card.want"
        cmp -s "$E2E_TMP/card.want" "$file" && return 0
    done
    od -c "$file" >&2
    fail "$(basename "$file") is not the card of $first $last"
}
card_matches "$data/QCF6.DAT" Babbage Bob "Analytical engines"
card_matches "$data/QCF7.DAT" Lovelace Ada "Difference ltd"
pass "QCF6.DAT holds B's card, QCF7.DAT holds A's card"
