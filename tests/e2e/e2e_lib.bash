# Helpers for the journeys through the real binary: a private tmux server with one 80x25 pane
# running a plain shell, polling what the pane shows, reading the colours of its cells, and
# checking that the terminal was given back as it was found.
# Sourced by the scripts, which are run as: bash SCRIPT <path of qcf> <sample data directory>.

set -euo pipefail
# Substrings below count characters, not bytes.
export LC_ALL=C.UTF-8

if [[ $# -lt 1 ]]; then
    echo "usage: bash $0 <path of qcf> [<sample data directory>]" >&2
    exit 2
fi
unset TMUX
command -v tmux >/dev/null || { echo "tmux is needed for this test" >&2; exit 1; }

E2E_QCF=$(realpath "$1")
E2E_SAMPLE=${2:-}
E2E_SOCKET="qcf-e2e-$$"
E2E_TMP=$(mktemp -d)
E2E_PANE="e2e:0"
E2E_TIMEOUT=10

tm() { tmux -L "$E2E_SOCKET" "$@"; }

e2e_cleanup() {
    tm kill-server 2>/dev/null || true
    # The pane's shell may still be writing there for a moment after the server is gone.
    rm -rf "$E2E_TMP" 2>/dev/null || { sleep 0.5; rm -rf "$E2E_TMP"; }
}
trap e2e_cleanup EXIT

pane_text() { tm capture-pane -p -N -t "$E2E_PANE"; }

fail() {
    echo "FAIL: $*" >&2
    echo "--- the pane shows ---" >&2
    pane_text >&2 2>/dev/null || true
    exit 1
}

pass() { echo "ok: $*"; }

# A directory holding a copy of the sample data; an empty index when there is no sample.
make_data_dir() {
    local dir="$E2E_TMP/data"
    mkdir -p "$dir"
    if [[ -n $E2E_SAMPLE && -d $E2E_SAMPLE ]]; then
        cp -R "$E2E_SAMPLE"/. "$dir"/
    fi
    [[ -e $dir/QCF.DAT ]] || : >"$dir/QCF.DAT"
    echo "$dir"
}

wait_for() {
    local text=$1 deadline=$((SECONDS + E2E_TIMEOUT))
    while ((SECONDS < deadline)); do
        if pane_text | grep -qF -- "$text"; then return 0; fi
        sleep 0.1
    done
    fail "timed out waiting for: $text"
}

# Starts a plain shell in an 80x25 pane, in the given directory, with the given TERM
# (tmux-256color by default), and counts the pane's bells. A shell started before is ended.
start_shell() {
    local dir=$1 term=${2:-tmux-256color}
    if tm has-session 2>/dev/null; then
        tm kill-server 2>/dev/null || true
        # A new session must not reach the old server while it is still going away.
        local deadline=$((SECONDS + E2E_TIMEOUT))
        while tm has-session 2>/dev/null && ((SECONDS < deadline)); do sleep 0.1; done
        sleep 0.2
    fi
    : >"$E2E_TMP/bells"
    tm -f /dev/null new-session -d -x 80 -y 25 -s e2e -c "$dir" \
        env -i PATH="$PATH" HOME="$E2E_TMP" TERM="$term" LANG=C.UTF-8 PS1='e2e$ ' \
        bash --norc --noprofile
    tm set-hook -g alert-bell "run-shell 'echo bell >>$E2E_TMP/bells'"
    wait_for 'e2e$'
    # No core files from the crash-signal journeys.
    type_line "ulimit -c 0"
}

type_line() {
    # "--": a line may begin with a minus sign.
    tm send-keys -t "$E2E_PANE" -l -- "$1"
    tm send-keys -t "$E2E_PANE" Enter
}

send_key() { tm send-keys -t "$E2E_PANE" "$1"; }

# E2E_QCF_PATH, when set, is the PATH qcf runs with (to keep it from finding a program).
write_launcher() {
    cat >"$E2E_TMP/run_qcf" <<EOF
echo \$\$ >"$E2E_TMP/qcf.pid"
${E2E_QCF_PATH:+PATH='$E2E_QCF_PATH' }exec "$E2E_QCF"
EOF
    rm -f "$E2E_TMP/qcf.pid"
}

# Runs qcf in the pane through a launcher that leaves qcf's process id in a file, then prints
# the exit status.
run_qcf() {
    write_launcher
    type_line "clear; sh '$E2E_TMP/run_qcf'; echo EXIT=\$?"
}

# The same, with all that qcf sends to the terminal recorded in $E2E_TMP/typescript.
run_qcf_recorded() {
    write_launcher
    type_line "clear; script -q -f -e -c 'sh $E2E_TMP/run_qcf' '$E2E_TMP/typescript'; echo EXIT=\$?"
}

qcf_pid() {
    local deadline=$((SECONDS + E2E_TIMEOUT))
    while ((SECONDS < deadline)); do
        if [[ -s $E2E_TMP/qcf.pid ]]; then cat "$E2E_TMP/qcf.pid"; return 0; fi
        sleep 0.1
    done
    fail "qcf did not start"
}

# Prints qcf's exit status once the pane shows it.
wait_for_exit() {
    local deadline=$((SECONDS + E2E_TIMEOUT)) status
    while ((SECONDS < deadline)); do
        status=$(pane_text | grep -oE 'EXIT=[0-9]+' | tail -n 1 | cut -d= -f2) || true
        if [[ -n $status ]]; then echo "$status"; return 0; fi
        sleep 0.1
    done
    fail "qcf did not end"
}

expect_running() {
    if pane_text | grep -qE 'EXIT=[0-9]+'; then fail "qcf ended"; fi
}

bells() { wc -l <"$E2E_TMP/bells"; }

wait_for_bells() {
    local want=$1 deadline=$((SECONDS + E2E_TIMEOUT))
    while ((SECONDS < deadline)); do
        if (($(bells) >= want)); then return 0; fi
        sleep 0.1
    done
    fail "expected $want bells, heard $(bells)"
}

pane_row() { pane_text | sed -n "${1}p"; }

repeat() {
    local out="" i
    for ((i = 0; i < $2; i++)); do out+=$1; done
    echo "$out"
}

# The text at (row, col), both counted from 1.
expect_text() {
    local row=$1 col=$2 want=$3 line got
    line=$(pane_row "$row")
    got=${line:col-1:${#want}}
    [[ $got == "$want" ]] || fail "row $row, column $col: expected '$want', got '$got'"
}

wait_for_text_at() {
    local row=$1 col=$2 want=$3 line deadline=$((SECONDS + E2E_TIMEOUT))
    while ((SECONDS < deadline)); do
        line=$(pane_row "$row")
        if [[ ${line:col-1:${#want}} == "$want" ]]; then return 0; fi
        sleep 0.1
    done
    expect_text "$row" "$col" "$want"
}

expect_flag() {
    local name=$1 want=$2 got
    got=$(tm display -p -t "$E2E_PANE" "#{$name}")
    [[ $got == "$want" ]] || fail "$name is $got, expected $want"
}

# Colours of the pane's cells, keyed "row,col", as curses colour numbers ("d" for the default).
declare -gA CELL_FG=() CELL_BG=()

apply_sgr() {
    local -a p
    local k=0 n
    IFS=';' read -ra p <<<"${1:-0}"
    ((${#p[@]})) || p=(0)
    while ((k < ${#p[@]})); do
        n=${p[k]:-0}
        case $n in
            0) fg=d bg=d ;;
            3[0-7]) fg=$((n - 30)) ;;
            9[0-7]) fg=$((n - 90 + 8)) ;;
            39) fg=d ;;
            4[0-7]) bg=$((n - 40)) ;;
            10[0-7]) bg=$((n - 100 + 8)) ;;
            49) bg=d ;;
            38 | 48)
                if [[ ${p[k + 1]:-} == 5 ]]; then
                    if [[ $n == 38 ]]; then fg=${p[k + 2]}; else bg=${p[k + 2]}; fi
                    k=$((k + 2))
                elif [[ ${p[k + 1]:-} == 2 ]]; then
                    k=$((k + 4))
                fi
                ;;
        esac
        k=$((k + 1))
    done
}

# Reads the pane with its attributes; tmux carries the colours over from one row to the next.
read_colours() {
    local fg=d bg=d row=0 col i line c params rest
    CELL_FG=() CELL_BG=()
    while IFS= read -r line; do
        row=$((row + 1))
        col=0
        i=0
        while ((i < ${#line})); do
            c=${line:i:1}
            if [[ $c == $'\e' ]]; then
                rest=${line:i+2}
                params=${rest%%m*}
                i=$((i + 3 + ${#params}))
                apply_sgr "$params"
                continue
            fi
            col=$((col + 1))
            CELL_FG[$row,$col]=$fg
            CELL_BG[$row,$col]=$bg
            i=$((i + 1))
        done
    done < <(tm capture-pane -p -e -N -t "$E2E_PANE")
}

# PC text palette number to curses colour number (PC 1 is blue, curses 1 is red).
pc_to_curses() {
    local -a base=(0 4 2 6 1 5 3 7)
    echo $((base[$1 & 7] + ($1 & 8)))
}

# expect_colour ROW COL LEN FG/BG, in PC palette numbers, after read_colours.
expect_colour() {
    local row=$1 col=$2 len=$3 fg bg c
    fg=$(pc_to_curses "${4%/*}")
    bg=$(pc_to_curses "${4#*/}")
    for ((c = col; c < col + len; c++)); do
        if [[ ${CELL_FG[$row,$c]:-none} != "$fg" || ${CELL_BG[$row,$c]:-none} != "$bg" ]]; then
            fail "row $row, column $c: expected colours $4 (curses $fg/$bg)," \
                "got curses ${CELL_FG[$row,$c]:-none}/${CELL_BG[$row,$c]:-none}"
        fi
    done
}

# Writes the pane's terminal settings to a file, from inside the pane.
tty_settings() {
    local file="$E2E_TMP/$1" deadline=$((SECONDS + E2E_TIMEOUT))
    rm -f "$file"
    type_line "stty -a >'$file.part' && mv '$file.part' '$file'"
    while ((SECONDS < deadline)); do
        if [[ -s $file ]]; then return 0; fi
        sleep 0.1
    done
    fail "the shell did not answer"
}

remember_tty() { tty_settings tty.before; }

# The terminal as qcf found it: ordinary screen, cursor shown, the same line settings.
expect_restored() {
    expect_flag alternate_on 0
    expect_flag cursor_flag 1
    tty_settings tty.after
    if ! diff "$E2E_TMP/tty.before" "$E2E_TMP/tty.after" >&2; then
        fail "the terminal settings differ from before qcf ran"
    fi
    grep -qwE -- '-icanon|-echo' "$E2E_TMP/tty.after" && fail "the terminal is left raw"
    return 0
}

# Waits until the pane's cursor shows at ROW COL (both from 1). A hidden cursor does not count:
# qcf leaves it wherever its last glyph went, which may by chance be the place waited for.
wait_for_cursor() {
    local want="$1,$2,1" got deadline=$((SECONDS + E2E_TIMEOUT))
    while ((SECONDS < deadline)); do
        got=$(tm display -p -t "$E2E_PANE" '#{e|+:#{cursor_y},1},#{e|+:#{cursor_x},1},#{cursor_flag}')
        [[ $got == "$want" ]] && return 0
        sleep 0.1
    done
    fail "the cursor is at ${got%,*} (shown: ${got##*,}), expected $1,$2 shown"
}

# A question answered by one key: the cursor hidden. Where it stands is nobody's business, so
# this is no sync of its own; wait for the question's text first.
wait_for_hidden_cursor() {
    local got deadline=$((SECONDS + E2E_TIMEOUT))
    while ((SECONDS < deadline)); do
        got=$(tm display -p -t "$E2E_PANE" '#{cursor_flag}')
        [[ $got == 0 ]] && return 0
        sleep 0.1
    done
    fail "the cursor is shown where a key is awaited"
}

# The date as qcf sees it (MMDDYY): the pane's environment has no TZ.
today() { env -u TZ date +%m%d%y; }

# Types one entry and waits for the cursor to reach the next entry's first cell.
enter_at() {
    local text=$1 next_row=$2 next_col=$3
    [[ -z $text ]] || tm send-keys -t "$E2E_PANE" -l "$text"
    send_key Enter
    wait_for_cursor "$next_row" "$next_col"
}

# From the title screen: key 3, card NUMBER, Edit, Record; returns with the edit form waiting
# at its first entry.
open_edit_form() {
    send_key 3
    wait_for "Start with which record number"
    type_line "$1"
    wait_for "[E]dit, [P]rint, [N]ext, [B]ack one record or [M]enu?"
    send_key e
    wait_for "Edit [R]ecord, [L]og or [E]xit?"
    send_key r
    wait_for_cursor 4 18
}

# Checks the texts of stdin's lines "row|col|text" on the pane.
expect_texts() {
    local row col text
    while IFS='|' read -r row col text; do
        expect_text "$row" "$col" "$text"
    done
}

# Reads the pane's colours and checks stdin's lines "row col length fg/bg" (PC palette).
expect_colours() {
    local row col len colours
    read_colours
    while read -r row col len colours; do
        expect_colour "$row" "$col" "$len" "$colours"
    done
}

# A ShadowedPrompt's shadow for a bar at ROW, COL, WIDTH: ▄ right of it, ▀ under it, both 0/7
# (read_colours first).
expect_shadow() {
    local row=$1 col=$2 width=$3
    expect_text "$row" $((col + width)) "▄"
    expect_text $((row + 1)) $((col + 1)) "$(repeat ▀ "$width")"
    expect_colour "$row" $((col + width)) 1 0/7
    expect_colour $((row + 1)) $((col + 1)) "$width" 0/7
}

# Compares a data file with the bytes on stdin, showing both when they differ.
expect_file() {
    local file=$1 what=$2
    cat >"$E2E_TMP/want"
    if ! cmp -s "$E2E_TMP/want" "$file"; then
        echo "--- expected" >&2; od -c "$E2E_TMP/want" | tail -n 12 >&2
        echo "--- got" >&2; od -c "$file" 2>&1 | tail -n 12 >&2
        fail "$what"
    fi
}
