# Shared by the packaging checks (sourced): `check DESCRIPTION COMMAND...` runs one check, counts
# it and, when it fails, prints its description and the end of its output; `finish NAME` prints the
# closing "NAME: N passed, N failed" line and returns the overall status.
passed=0
failed=0
check_log="$(mktemp)"

check() {
    local what="$1"
    shift
    if "$@" > "$check_log" 2>&1; then
        passed=$((passed + 1))
        [ -z "${CHECKS_VERBOSE:-}" ] || echo "ok: $what"
    else
        failed=$((failed + 1))
        echo "FAILED: $what"
        tail -20 "$check_log" | sed 's/^/    /'
    fi
}

finish() {
    rm -f "$check_log"
    echo "$1: $passed passed, $failed failed"
    [ "$failed" -eq 0 ]
}
