#!/usr/bin/env bash
# Key 2, a new card with every field typed through the real terminal: the names refused while all
# three are empty, a telephone number in brackets asked again, the formatting on the review
# screen, the log question with its first entry, the card as the browser shows it among the
# others, and the exact bytes it leaves in the index, card and log files.
source "$(dirname "$0")/e2e_lib.bash"

[[ -n $E2E_SAMPLE && -e $E2E_SAMPLE/QCF5.DAT ]] || { echo "the sample data are needed" >&2; exit 1; }


data=$(make_data_dir)
start_shell "$data"
remember_tty
day_before=$(today)
run_qcf
wait_for "Exit Quillonbrackhavenstead"
day_after=$(today)

send_key 2
wait_for "FIRST NAME"
wait_for_cursor 5 18
# The empty form: its bars, boxes, masks and the start date that is no entry.
expect_texts <<'FORM'
5|5| FIRST NAME 
5|40| LAST NAME 
7|5| COMPANY 
11|36| STATE      
11|56|     -
13|22|   -   -
15|30| ORIGINAL RECORD DATE 
17|25|  /  /
17|37| FLAG (Y/N)     
21|5| TITLE 
FORM
expect_colours <<'COLOURS'
5 5 12 15/1
5 17 17 15/2
7 14 52 15/2
11 55 12 15/2
17 66 10 15/2
21 12 32 15/2
COLOURS
expect_shadow 5 5 30
expect_shadow 21 5 40
pass "the empty form"

# All three names empty: the bell, and the same form again from its first entry.
heard=$(bells)
send_key Enter
wait_for_cursor 5 52
send_key Enter
wait_for_cursor 7 15
send_key Enter
wait_for_bells $((heard + 1))
wait_for_cursor 5 18
expect_text 5 5 " FIRST NAME "
pass "three empty names ring the bell and start the form again"

# text | cursor of the entry that follows
while IFS='|' read -r text row col; do
    enter_at "$text" "$row" "$col"
done <<'ENTRIES'
grace|5|52
hopper|7|15
"navy labs, inc."|9|15
1 pentagon way|11|12
arlington|11|44
va|11|56
22201|13|22
ENTRIES
# A business number in brackets: the bell, its box empty with its mask, asked again.
heard=$(bells)
enter_at "(703) 555-0100" 13 22
wait_for_bells $((heard + 1))
wait_for_text_at 13 21 "    -   -     "
pass "a telephone number in brackets is asked again"
while IFS='|' read -r text row col; do
    enter_at "$text" "$row" "$col"
done <<'ENTRIES'
703-555-0100|13|53
703-555-0199|15|11
703-555-0101|17|25
12/10/93|17|50
y|17|67
01-15-94|19|15
met at cobol meeting|21|13
ENTRIES
tm send-keys -t "$E2E_PANE" -l "rear admiral"
send_key Enter
wait_for " Press any key. "
pass "the form took its entries in order"

# The review screen: the card as it is stored, with the blanks shown by their placeholders.
expect_text 5 5 " RECORD NUMBER "
expect_text 5 20 "   6 "
expect_text 5 36 " Hopper, Grace"
while IFS='|' read -r row col text; do
    expect_text "$row" "$col" "$text"
done <<'REVIEW'
7|15|Navy labs, inc.
9|14| 1 pentagon way
11|12|Arlington
11|44|VA
11|56|22201-0000
13|22|703-555-0100
13|53|703-555-0199
15|11|703-555-0101
17|25|12/10/93
17|50|Y
17|67|01/15/94
19|15|met at cobol meeting
21|13|rear admiral
21|50| Press any key. 
REVIEW
review_date=$(pane_row 15)
review_date=${review_date:52:8}
started=""
for d in "$day_before" "$day_after"; do
    [[ $review_date == "${d:0:2}/${d:2:2}/${d:4:2}" ]] && started=$d
done
[[ -n $started ]] || fail "original record date '$review_date', expected the day qcf started ($day_before or $day_after)"
pass "review screen shows record 6 and the formatted values"

read_colours
while read -r row col len colours; do
    expect_colour "$row" "$col" "$len" "$colours"
done <<'COLOURS'
5 5 15 15/1
5 20 5 15/2
5 25 1 15/1
5 26 1 0/7
6 6 21 0/7
5 30 6 15/1
5 36 30 15/2
7 5 9 15/1
7 14 52 15/2
7 66 1 15/1
7 67 1 0/7
8 6 62 0/7
17 24 10 15/2
21 50 16 15/4
21 66 1 0/7
COLOURS
pass "review screen colours"

send_key x
wait_for "Do you wish to create a log file for this record [Y/N]?"
expect_text 6 12 " Do you wish to create a log file for this record [Y/N]? ▄"
expect_text 7 13 "$(repeat ▀ 57)"
expect_colours <<'COLOURS'
6 12 57 15/2
6 69 1 0/7
COLOURS
wait_for_hidden_cursor
# A key it does not offer: the bell and the question again.
heard=$(bells)
send_key q
wait_for_bells $((heard + 1))
wait_for "Do you wish to create a log file for this record [Y/N]?"
expect_running
send_key y
# The log entry: the frame with the new card's number, name and company, then the stamp.
wait_for_cursor 8 25
stamp_at=$(env -u TZ date '+%m/%d/%y - %H:%M: ')
expect_texts <<'FRAME'
4|5| RECORD NUMBER 
4|20|   6 
4|30| NAME 
4|36| Hopper, Grace
6|5| COMPANY 
6|15|Navy labs, inc.
FRAME
stamp=$(pane_row 8)
stamp=${stamp:6:18}
[[ $stamp =~ ^[0-9]{2}/[0-9]{2}/[0-9]{2}\ -\ [0-9]{2}:[0-9]{2}:\ $ ]] || fail "the log stamp is '$stamp'"
expect_colours <<'COLOURS'
4 5 15 15/1
4 20 5 15/2
8 5 1 15/1
8 6 68 15/2
9 6 68 15/2
8 74 1 15/1
8 75 1 0/7
9 75 1 0/7
10 6 70 0/7
COLOURS
expect_text 9 75 "█"
enter_at "first meeting at the pentagon" 9 7
tm send-keys -t "$E2E_PANE" -l "send the cobol report"
send_key Enter
wait_for "Exit Quillonbrackhavenstead"
expect_running
pass "the log question: a wrong key asks again, Y makes the first log entry and the title screen follows"

# Browsing from the new card.
send_key 3
wait_for " Start with which record number (1 - 6)? "
expect_text 6 19 " Start with which record number (1 - 6)? "
wait_for_cursor 6 59
type_line 6
wait_for "[M]enu?"

expect_card_6() {
    wait_for_text_at 4 36 " Hopper, Grace"
    while IFS='|' read -r row col text; do
        expect_text "$row" "$col" "$text"
    done <<CARD
4|20|   6 
6|15|Navy labs, inc.
8|14| 1 pentagon way
10|12|Arlington
10|44|VA
10|56|22201-0000
12|22|703-555-0100
12|53|703-555-0199
14|11|703-555-0101
14|53|${started:0:2}/${started:2:2}/${started:4:2}
16|25|12/10/93
16|50|Y
16|67|01/15/94
18|15|met at cobol meeting
20|13|rear admiral
22|5| [E]dit, [P]rint, [N]ext, [B]ack one record or [M]enu? 
CARD
}
expect_card_6
read_colours
while read -r row col len colours; do
    expect_colour "$row" "$col" "$len" "$colours"
done <<'COLOURS'
4 20 5 15/2
6 5 9 15/1
6 14 52 15/2
22 5 55 15/4
22 60 1 0/7
23 6 55 0/7
COLOURS
pass "the new card in the browser"

send_key b
wait_for_text_at 4 36 " Ishikawa, Naomi"
while IFS='|' read -r row col text; do
    expect_text "$row" "$col" "$text"
done <<'CARD'
4|20|   5 
6|15|Bluegate Software, Inc.
8|14| 77 Market Square
10|12|Burlington
10|44|VT
10|56|05401-0000
12|22|802-555-0123
14|53|08/18/26
16|25|11/20/26
18|15|Newsletter, monthly.
20|13|Chief Technology Officer
22|5| [E]dit, [P]rint, [N]ext, [B]ack one record or [M]enu? 
CARD
pass "B shows card 5"

send_key n
expect_card_6
pass "N shows card 6 again"

send_key n
wait_for " That was the last record.  Press any key... "
expect_text 6 18 " That was the last record.  Press any key... "
send_key x
wait_for "Exit Quillonbrackhavenstead"
expect_running
send_key 4
status=$(wait_for_exit)
[[ $status == 0 ]] || fail "exit status $status after key 4"
expect_restored
pass "the last-record message, then 4 ends with status 0 and the terminal restored"

# The files, byte for byte.
{
    cat "$E2E_SAMPLE/QCF.DAT"
    printf '"6","Hopper","Grace","Navy labs, inc."\r\n'
} >"$E2E_TMP/index.want"
if ! cmp "$E2E_TMP/index.want" "$data/QCF.DAT" >&2; then
    od -c "$data/QCF.DAT" | tail -n 5 >&2
    fail "QCF.DAT is not the sample's five lines and the new card's line"
fi
printf '"Hopper","Grace","Navy labs, inc.","1 pentagon way","Arlington","VA","22201-0000","703-555-0100","703-555-0199","703-555-0101","121093","Y","011594","%s","met at cobol meeting","rear admiral"\r\n' \
    "$started" >"$E2E_TMP/card.want"
if ! cmp "$E2E_TMP/card.want" "$data/QCF6.DAT" >&2; then
    od -c "$data/QCF6.DAT" >&2
    fail "QCF6.DAT differs from the expected line"
fi
printf '"%s","send the cobol report"\r\n' "${stamp}first meeting at the pentagon" |
    expect_file "$data/QCFRL6.DAT" "QCFRL6.DAT is not the one entry typed"
[[ $stamp == "$stamp_at" || $stamp == "${stamp_at:0:10}"* ]] || fail "the stamp $stamp is not the time the form showed ($stamp_at)"
for n in 1 2 3 4 5; do
    cmp -s "$E2E_SAMPLE/QCF$n.DAT" "$data/QCF$n.DAT" || fail "QCF$n.DAT changed"
done
# Nothing else is left behind: no temporary or lock files.
want_files=$( (cd "$E2E_SAMPLE" && ls -A; echo QCF6.DAT; echo QCFRL6.DAT) | sort)
got_files=$(cd "$data" && ls -A | sort)
[[ $want_files == "$got_files" ]] || fail "the data directory holds: $(echo $got_files)"
pass "QCF.DAT, QCF6.DAT and QCFRL6.DAT hold exactly the new card and its entry"
