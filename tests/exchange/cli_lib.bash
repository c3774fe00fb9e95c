# The command-line tests' common part: sourced after `cards` (qcf-cards) and `work` (a scratch
# directory) are set, and `failures=0`.

fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

# expect STATUS STREAM TEXT -- ARGS...: runs qcf-cards, checks the status and that the stream
# (out or err) holds the text.
expect() {
  local status=$1 stream=$2 text=$3
  shift 4
  "$cards" "$@" >"$work/out" 2>"$work/err"
  local got=$?
  [ "$got" -eq "$status" ] || fail "qcf-cards $* gave status $got, not $status ($(head -c 300 "$work/err"))"
  grep -qF -- "$text" "$work/$stream" || fail "qcf-cards $* did not say '$text' on std$stream: $(head -c 300 "$work/$stream")"
}

# A listing with a checksum of every file, to see that nothing was written.
state() { (cd "$1" && find . -type f | sort | xargs -r sha256sum); }
