#!/usr/bin/env bash
# The manual pages: kivo-render's says what `kivo-render --help` says (every usage line, paragraph,
# option and option text, and no option that --help lacks), and every page renders without a
# warning from man.
#   check-manpages.sh KIVO_RENDER MAN_DIR
set -uo pipefail
render="$1"
mandir="$2"

source "$(dirname "$0")/checks.sh"
squeeze() { tr -s ' \t\n' ' ' | sed 's/^ //; s/ $//'; }
contains() { [[ "$1" == *"$2"* ]]; }

help="$("$render" --help)"
# The page as a reader sees it, on lines long enough that nothing wraps inside a sentence, in one
# line of single spaces.
page="$(MANWIDTH=2000 LC_ALL=C.UTF-8 man -l "$mandir/kivo-render.1" 2> /dev/null | col -b | squeeze)"
check "the page renders" test -n "$page"

# The help text in the pieces a reader would look for: usage lines, paragraphs, option names and
# option texts (an option's text continues on the more deeply indented lines below it).
pieces=()
piece=""
flush() {
    [ -n "$piece" ] && pieces+=("$(printf '%s' "$piece" | squeeze)")
    piece=""
}
while IFS= read -r line; do
    if [[ ! "$line" =~ ^\ \ - ]] && [[ "$line" =~ ^(usage:)?\ +(kivo-render\ .*)$ ]]; then
        flush
        pieces+=("$(printf '%s' "${BASH_REMATCH[2]}" | squeeze)")
    elif [[ "$line" =~ ^\ \ (-[^ ]+( [^ ]+)*)(\ \ +(.*))?$ ]]; then
        flush
        pieces+=("${BASH_REMATCH[1]}")
        piece="${BASH_REMATCH[4]}"
    elif [ -z "$line" ]; then
        flush
    else
        piece+=" ${line#Exit status: }"
    fi
done <<< "$help"
flush
check "--help has usage lines, paragraphs and options" test "${#pieces[@]}" -gt 20
for piece in "${pieces[@]}"; do
    check "the page says \"$piece\"" contains "$page" "$piece"
done

help_options="$(grep -oE '^  --[a-z-]+' <<< "$help" | tr -d ' ' | sort -u)"
page_options="$(MANWIDTH=2000 man -l "$mandir/kivo-render.1" 2> /dev/null | col -b | grep -oE '^ +--[a-z-]+' | tr -d ' ' | sort -u)"
check "the page lists the options of --help and no other" test "$help_options" = "$page_options"

for manpage in "$mandir"/*.1; do
    warnings="$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$manpage" 2>&1 > /dev/null)"
    check "$(basename "$manpage") renders without warnings${warnings:+: $warnings}" test -z "$warnings"
done

finish package_manpages
