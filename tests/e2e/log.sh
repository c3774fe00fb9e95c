#!/usr/bin/env bash
# A card's log through the real terminal: six entries viewed over two pages from the
# single-record view, a seventh added from the edit menu while browsing and then found on the
# second page, and a card without a log whose question leads to its first entry. The log files
# afterwards hold exactly the entries typed, appended.
source "$(dirname "$0")/e2e_lib.bash"

[[ -n $E2E_SAMPLE && -e $E2E_SAMPLE/QCFRL1.DAT ]] || { echo "the sample data are needed" >&2; exit 1; }

data=$(make_data_dir)
# Card 1 gets three more entries: six in all.
printf '"%s","%s"\r\n' \
    "11/20/26 - 13:00: Fourth entry." "Second line of the fourth." \
    "11/21/26 - 13:05: Fifth entry." "" \
    "11/22/26 - 13:10: Sixth entry." "Second line of the sixth." >>"$data/QCFRL1.DAT"
cp "$data/QCFRL1.DAT" "$E2E_TMP/log1.before"

# Opens card NUMBER (found by LAST name) in the single-record view and answers Y to the log.
view_log() {
    local last=$1 number=$2
    send_key 1
    wait_for " Search by [L]ast name or [C]ompany name?"
    send_key l
    wait_for " Last Name "
    type_line "$last"
    wait_for " Enter [C]ontinue or [V]iew Record."
    send_key v
    wait_for " Which record number to view?"
    type_line "$number"
    wait_for " [E]dit, [P]rint or [M]enu "
    send_key m
    wait_for " Do you wish to view the record log [Y/N]? "
    expect_text 6 19 " Do you wish to view the record log [Y/N]? ▄"
    wait_for_hidden_cursor
    read_colours
    expect_colour 6 19 43 15/1
    local heard
    heard=$(bells)
    send_key q
    wait_for_bells $((heard + 1))
    wait_for " Do you wish to view the record log [Y/N]? "
    send_key y
}

# The frame of card 1 with four boxes.
expect_frame_of_1() {
    expect_texts <<'FRAME'
4|5| RECORD NUMBER    1 
4|30| NAME 
4|36| Abernathy, Clara
6|5| COMPANY 
6|15|Northwind Tool & Die
FRAME
    read_colours
    expect_shadow 4 5 21
    expect_shadow 4 30 37
    expect_shadow 6 5 62
    local a
    for a in 8 11 14 17; do
        expect_colour "$a" 5 1 15/1
        expect_colour "$a" 6 68 15/2
        expect_colour $((a + 1)) 6 68 15/2
        expect_colour "$a" 74 1 15/1
        expect_text "$a" 75 "▄"
        expect_text $((a + 1)) 75 "█"
        expect_text $((a + 2)) 6 "$(repeat ▀ 70)"
        expect_colour $((a + 2)) 6 70 0/7
    done
}

# The paging message at 22,2 in 15/5 with its shadow.
expect_pause() {
    wait_for_text_at 22 2 "$1▄"
    read_colours
    expect_colour 22 2 ${#1} 15/5
    expect_shadow 22 2 ${#1}
}

start_shell "$data"
remember_tty
run_qcf
wait_for "Exit Quillonbrackhavenstead"

view_log abernathy 1
expect_pause " More log entries on file. Press any key. "
expect_frame_of_1
expect_texts <<'PAGE'
8|7|03/02/26 - 10:15: Introductory call; wants a catalogue.
9|7|Catalogue mailed the same day.
11|7|05/11/26 - 14:40: Ordered 200 units of the B-7 clamp.
14|7|11/05/26 - 09:05: Asked about volume discounts.
15|7|Call back before December.
17|7|11/20/26 - 13:00: Fourth entry.
18|7|Second line of the fourth.
PAGE
pass "page 1: four entries, then the pause in 15/5"
send_key x
expect_pause " Press Any Key to Continue... "
expect_frame_of_1
expect_texts <<PAGE
8|7|11/21/26 - 13:05: Fifth entry.
9|7|$(repeat ' ' 67)
11|7|11/22/26 - 13:10: Sixth entry.
12|7|Second line of the sixth.
14|7|$(repeat ' ' 67)
17|7|$(repeat ' ' 67)
PAGE
pass "page 2: the fifth and sixth entries in boxes 1 and 2, the others empty, then the last prompt"
send_key x
wait_for "Exit Quillonbrackhavenstead"

# A seventh entry from the edit menu while browsing.
send_key 3
wait_for " Start with which record number"
type_line 1
wait_for_text_at 4 36 " Abernathy, Clara"
send_key e
wait_for " Edit [R]ecord, [L]og or [E]xit? "
send_key l
wait_for_cursor 8 25
expect_texts <<'FRAME'
4|5| RECORD NUMBER    1 
4|36| Abernathy, Clara
FRAME
pane_row 11 | grep -q '[^ ]' && fail "the entry form shows more than one box"
stamp=$(pane_row 8)
stamp=${stamp:6:18}
[[ $stamp =~ ^[0-9]{2}/[0-9]{2}/[0-9]{2}\ -\ [0-9]{2}:[0-9]{2}:\ $ ]] || fail "the stamp is '$stamp'"
[[ ${stamp:0:8} == "$(env -u TZ date +%m/%d/%y)" ]] || fail "the stamp's date ${stamp:0:8} is not today"
expect_flag cursor_flag 1
# An unquoted comma is refused: "Redo from start" below the entry, and a new attempt under it.
enter_at "Seventh entry, typed." 11 1
expect_text 10 1 "Redo from start"
enter_at '"Seventh entry, typed."' 9 7
type_line "  its second line  "
wait_for "Exit Quillonbrackhavenstead"
{
    cat "$E2E_TMP/log1.before"
    printf '"%s","%s"\r\n' "${stamp}Seventh entry, typed." "its second line"
} | expect_file "$data/QCFRL1.DAT" "QCFRL1.DAT is not the six entries and the new one appended"
pass "E, L: one entry with the form's stamp appended to QCFRL1.DAT"

view_log abernathy 1
expect_pause " More log entries on file. Press any key. "
send_key x
expect_pause " Press Any Key to Continue... "
expect_text 14 7 "${stamp}Seventh entry, typed."
expect_text 15 7 "its second line"
send_key x
wait_for "Exit Quillonbrackhavenstead"
pass "the new entry is the third on the second page"

# Card 3 has no log: the question, a key it does not offer (no bell), then Y and a first entry.
view_log fenwick 3
wait_for " No log for this record! "
expect_text 6 28 " No log for this record! ▄"
expect_text 8 23 " Do you wish to create one [Y/N]? ▄"
wait_for_hidden_cursor
read_colours
expect_colour 6 28 25 15/4
expect_colour 8 23 34 15/2
expect_shadow 8 23 34
heard=$(bells)
send_key x
sleep 0.3
wait_for " Do you wish to create one [Y/N]? "
wait_for_hidden_cursor
(($(bells) == heard)) || fail "the missing-log question rang the bell"
send_key y
wait_for_cursor 8 25
expect_text 4 36 " Fenwick, Olivia"
stamp=$(pane_row 8)
stamp=${stamp:6:18}
enter_at "" 9 7
type_line ""
wait_for "Exit Quillonbrackhavenstead"
printf '"%s",""\r\n' "$stamp" | expect_file "$data/QCFRL3.DAT" "QCFRL3.DAT is not one entry of the stamp alone"
pass "no log: X asks again without the bell, Y makes the first entry (the stamp alone)"

send_key 4
status=$(wait_for_exit)
[[ $status == 0 ]] || fail "exit status $status after key 4"
expect_restored
for f in QCF.DAT QCF1.DAT QCF3.DAT QCFRL2.DAT QCFRL4.DAT; do
    cmp -s "$E2E_SAMPLE/$f" "$data/$f" || fail "$f changed"
done
pass "4: status 0, the terminal restored, no other file changed"
