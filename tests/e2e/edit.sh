#!/usr/bin/env bash
# A card opened from a search listing and edited through the real terminal: the edit menu, the
# form over the card with the shown values, the typed changes and their rules, the card shown
# again with the menu it came from, and the index row and card file afterwards. Then a card from
# browsing saved with Enter in every entry: its placeholders are stored, the index is untouched
# and browsing goes on.
source "$(dirname "$0")/e2e_lib.bash"

[[ -n $E2E_SAMPLE && -e $E2E_SAMPLE/QCF5.DAT ]] || { echo "the sample data are needed" >&2; exit 1; }

# The edit menu over the card, a refused key, then R and the form's first entry.
edit_record() {
    send_key e
    wait_for " Edit [R]ecord, [L]og or [E]xit? "
    expect_text 22 5 " Edit [R]ecord, [L]og or [E]xit? ▄"
    wait_for_hidden_cursor
    read_colours
    expect_colour 22 5 33 15/4
    expect_shadow 22 5 33
    local heard
    heard=$(bells)
    send_key z
    wait_for_bells $((heard + 1))
    wait_for_hidden_cursor
    send_key r
    wait_for_cursor 4 18
    # The menu is gone: rows 22 and 23 blank.
    expect_text 22 1 "$(repeat ' ' 77)"
    expect_text 23 1 "$(repeat ' ' 77)"
}

data=$(make_data_dir)
start_shell "$data"
remember_tty
run_qcf
wait_for "Exit Quillonbrackhavenstead"

send_key 1
wait_for " Search by [L]ast name or [C]ompany name?"
send_key c
wait_for " Company Name "
type_line "northwind Tool & Die"
wait_for " Enter [C]ontinue or [V]iew Record."
expect_text 4 4 " Record Number    1 "
send_key v
wait_for " Which record number to view?"
type_line 1
wait_for " [E]dit, [P]rint or [M]enu "
wait_for_text_at 4 36 " Abernathy, Clara"
pass "card 1 opened from the company listing"

edit_record
expect_texts <<'FORM'
4|5| FIRST NAME 
4|18|Clara
4|40| LAST NAME 
4|52|Abernathy
6|15|Northwind Tool & Die
10|44|NY
16|50|Y
16|67|12/01/26
20|5| TITLE 
20|13|Purchasing Manager
FORM
expect_colours <<'COLOURS'
4 5 12 15/1
4 17 17 15/2
4 40 11 15/1
4 51 17 15/2
20 12 32 15/2
COLOURS
expect_shadow 4 5 30
expect_shadow 4 40 29
pass "the edit form over the card shows the current values"

# value typed (empty: Enter only) | cursor of the entry that follows
while IFS='|' read -r text row col; do
    enter_at "$text" "$row" "$col"
done <<'ENTRIES'
|4|52
abernethy-cole|6|15
|8|15
|10|12
|10|44
ct|10|56
|12|22
|12|53
|14|11
|16|25
12/10/93|16|50
n|16|67
|18|15
call after lunch|20|13
ENTRIES
send_key Enter
wait_for " [E]dit, [P]rint or [M]enu "
wait_for_text_at 4 36 " abernethy-cole, Clara"
expect_texts <<'CARD'
4|20|   1 
6|15|Northwind Tool & Die
10|44|CT
16|25|12/10/93
16|50|N
16|67|12/01/26
18|15|call after lunch
20|13|Purchasing Manager
22|5| [E]dit, [P]rint or [M]enu ▄
CARD
wait_for_hidden_cursor
pass "saved: card 1 shown again from its file, with the single-record menu"

{
    printf '"1","abernethy-cole","Clara","Northwind Tool & Die"\r\n'
    tail -n +2 "$E2E_SAMPLE/QCF.DAT"
} | expect_file "$data/QCF.DAT" "the index does not hold the new last name in row 1 alone"
printf '"abernethy-cole","Clara","Northwind Tool & Die","118 Foundry Lane","Millbrook","ct","12545-0000","914-555-0142","914-555-0187","914-555-0143","121093","N","120126","030126","call after lunch","Purchasing Manager"\r\n' |
    expect_file "$data/QCF1.DAT" "QCF1.DAT does not hold the edited card"
pass "QCF.DAT and QCF1.DAT hold the changes as typed"

send_key m
wait_for " Do you wish to view the record log [Y/N]? "
send_key n
wait_for "Exit Quillonbrackhavenstead"

# Card 3 from browsing, Enter in all fifteen entries.
cp "$data/QCF.DAT" "$E2E_TMP/index.before"
send_key 3
wait_for " Start with which record number"
type_line 3
wait_for_text_at 4 36 " Fenwick, Olivia"
expect_texts <<'CARD'
8|14| No address on file.
12|22|000-000-0000
14|11|000-000-0000
16|25|00/00/00
CARD
edit_record
for ((i = 0; i < 15; i++)); do send_key Enter; done
wait_for " [E]dit, [P]rint, [N]ext, [B]ack one record or [M]enu? "
wait_for_text_at 4 36 " Fenwick, Olivia"
expect_text 8 15 "No address on file."
pass "Enter in every entry: card 3 shown again with the browse menu"
send_key n
wait_for_text_at 4 36 " Gutierrez, Ramon"
pass "browsing goes on from card 3 to card 4"

cmp -s "$E2E_TMP/index.before" "$data/QCF.DAT" || fail "an edit without typed names wrote the index"
printf '"Fenwick","Olivia","","No address on file.","Cedar Falls","IA","50613-0000","000-000-0000","319-555-0175","000-000-0000","","N","000000","041526","Met at the spring trade fair.","Consultant"\r\n' |
    expect_file "$data/QCF3.DAT" "QCF3.DAT does not hold the placeholders the display put in"
for n in 2 4 5; do
    cmp -s "$E2E_SAMPLE/QCF$n.DAT" "$data/QCF$n.DAT" || fail "QCF$n.DAT changed"
done
pass "the index untouched; QCF3.DAT stores the placeholders; the other cards as they were"

send_key m
wait_for "Exit Quillonbrackhavenstead"
send_key 4
status=$(wait_for_exit)
[[ $status == 0 ]] || fail "exit status $status after key 4"
expect_restored
pass "4: status 0 and the terminal restored"
