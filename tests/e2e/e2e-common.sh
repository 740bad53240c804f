# Helpers shared by the end-to-end scripts (sourced, not run).

failures=0

fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

pass() {
    echo "ok: $*"
}

# The console output of a whole run, byte for byte.
expected_stdout() {
    printf 'Vorn software synthesizer\n  by Qorvid / QMZ\n\nNow playing: Ostrelle\n'
    printf '> Done rendering, going to sleep.\n'
}

# check_equal WHAT ACTUAL EXPECTED
check_equal() {
    if [ "$2" == "$3" ]; then
        pass "$1"
    else
        fail "$1: got '$2', expected '$3'"
    fi
}

# check_file_is WHAT FILE EXPECTED-FILE
check_file_is() {
    if cmp -s "$2" "$3"; then
        pass "$1"
    else
        fail "$1 differs:"
        diff <(od -c "$3") <(od -c "$2") | head -20 >&2 || true
    fi
}

# A little-endian unsigned 32-bit field of a file.
le32() {
    od -An -tu4 -j"$2" -N4 "$1" | tr -d ' '
}

# run_timed OUTDIR COMMAND...: runs the command with stdout, stderr, status and seconds taken
# saved in OUTDIR.
run_timed() {
    local dir=$1
    shift
    local start
    start=$(date +%s.%N)
    set +e
    "$@" >"$dir/stdout" 2>"$dir/stderr" </dev/null
    echo $? >"$dir/status"
    set -e
    awk -v a="$(date +%s.%N)" -v b="$start" 'BEGIN { printf "%.1f\n", a - b }' >"$dir/seconds"
}

# check_run WHAT OUTDIR: exit status 0, the exact console output, nothing on stderr, and the
# program ended no earlier than 165 s after it started rendering.
check_run() {
    local what=$1 dir=$2
    check_equal "$what: exit status" "$(cat "$dir/status")" 0
    check_file_is "$what: standard output" "$dir/stdout" <(expected_stdout)
    check_file_is "$what: standard error" "$dir/stderr" /dev/null
    check_waited "$what" "$dir"
}

check_waited() {
    local seconds
    seconds=$(cat "$2/seconds")
    if awk -v s="$seconds" 'BEGIN { exit !(s >= 165) }'; then
        pass "$1: ended after ${seconds}s"
    else
        fail "$1: ended after ${seconds}s, before 165 s"
    fi
}

# interrupt_when GLOB SIGNAL PID STATUSFILE: once a file matching GLOB has appeared (at most
# 30 s), and a moment more, sends SIGNAL to the background job PID, waits for it and writes its
# exit status to STATUSFILE.
interrupt_when() {
    for _ in $(seq 3000); do
        if compgen -G "$1" >/dev/null; then break; fi
        sleep 0.01
    done
    sleep 0.2
    kill -s "$2" "$3"
    set +e
    wait "$3"
    echo $? >"$4"
    set -e
}

finish() {
    if [ "$failures" -ne 0 ]; then
        echo "$failures check(s) failed" >&2
        exit 1
    fi
    echo "all checks passed"
}
