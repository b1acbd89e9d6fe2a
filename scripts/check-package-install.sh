#!/usr/bin/env bash
# Installs the Debian package on this machine, checks that the system finds everything, removes it
# and checks that nothing of it is left. CI runs it after the tests; it needs root and a machine
# where the package `kivo` is not installed, and it touches no other package.
#
#   scripts/check-package-install.sh [PACKAGE.deb]
#
# Without an argument it makes the package first with scripts/package.sh (which reuses the build).
# Checks: dpkg -i; lv2ls lists the three plug-ins from /usr/lib/lv2; JUCE's VST3 host (kivo-validate,
# from the build) loads the three bundles from /usr/lib/vst3 and runs them; kivo-render --help and a
# render from PATH; man -w finds every manual page; the desktop entries validate and their commands
# start; dpkg -r; no file or folder of the package is left.
set -uo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${KIVO_BUILD_DIR:-$root/build}"

if [ "$(id -u)" -ne 0 ]; then
    echo "check-package-install.sh installs a package: run it as root" >&2
    exit 1
fi
if dpkg-query -W -f='${Status}' kivo 2> /dev/null | grep -q 'ok installed'; then
    echo "check-package-install.sh: kivo is already installed here; it checks a fresh install and removal only" >&2
    exit 1
fi

deb="${1:-}"
if [ -z "$deb" ]; then
    "$root/scripts/package.sh" || exit 1
    deb="$(ls -t "$root"/out/package/kivo_*.deb | head -1)"
fi

work="$(mktemp -d)"
installed=0
cleanup() {
    # Whatever failed, the machine is left without the package.
    if ((installed)); then dpkg -r kivo > /dev/null 2>&1; fi
    rm -rf "$work"
}
trap cleanup EXIT

source "$root/tests/packaging/checks.sh"
CHECKS_VERBOSE=1
none_exists() { # none_exists LIST_FILE: no path of the list exists
    local path left=0
    while IFS= read -r path; do
        if [ -e "$path" ] || [ -L "$path" ]; then
            echo "left: $path"
            left=1
        fi
    done < "$1"
    return "$left"
}

# What the package holds, and which of its folders exist before it comes.
dpkg-deb --contents "$deb" | sed -E 's/^([^ ]+ +){5}//; s|^\.||; s|/$||' | grep -v '^$' > "$work/paths"
while IFS= read -r path; do
    [ -e "$path" ] || echo "$path"
done < "$work/paths" > "$work/new-paths"
check "none of the package's files exists before it is installed" \
    none_exists <(while IFS= read -r p; do [ -d "$p" ] || echo "$p"; done < "$work/paths")

check "dpkg -i $(basename "$deb")" dpkg -i "$deb"
installed=1
check "dpkg lists kivo as installed" bash -c "dpkg-query -W -f='\${Status}' kivo | grep -qx 'install ok installed'"

# LV2: the plug-ins from the system folder only.
lv2ls_out="$(LV2_PATH=/usr/lib/lv2 lv2ls 2> /dev/null)"
for plugin in kivophon kivophonfx kivohall; do
    check "lv2ls lists $plugin from /usr/lib/lv2" grep -qE "/$plugin\$" <<< "$lv2ls_out"
done

# VST3: JUCE's host loads each system bundle, checks its identity and runs audio through it.
validate="$build/tools/kivo-validate/kivo-validate"
for plugin in Kivophon KivophonFX Kivohall; do
    check "JUCE's VST3 host loads and runs /usr/lib/vst3/$plugin.vst3" \
        xvfb-run -a -s "-screen 0 1280x800x24" "$validate" "/usr/lib/vst3/$plugin.vst3" \
        --strictness 1 --checks identity,processing,signalpath --no-editor
done

# The commands, from PATH, with a home of their own so that nothing is left in root's.
export HOME="$work/home"
mkdir -p "$HOME"
check "kivo-render --help" bash -c "kivo-render --help | grep -q '^usage: kivo-render'"
sox -n -r 48000 -c 1 "$work/tone.wav" synth 0.5 sine 220 > /dev/null 2>&1
check "kivo-render renders through Kivohall" \
    bash -c "kivo-render kivohall --in '$work/tone.wav' --out '$work/out.wav' --quiet && [ -s '$work/out.wav' ]"
for command in kivo-render kivophon kivophonfx kivohall; do
    check "man -w $command" bash -c "[ \"\$(man -w $command)\" = /usr/share/man/man1/$command.1.gz ]"
done
for command in kivophon kivophonfx kivohall; do
    desktop="/usr/share/applications/$command.desktop"
    check "desktop-file-validate $desktop" desktop-file-validate "$desktop"
    # The entry's command opens its window and keeps running (no audio device is needed for that):
    # still running after five seconds, it is stopped by the timeout (status 124).
    exec_line="$(sed -n 's/^Exec=//p' "$desktop")"
    check "$command (the entry's Exec) starts and keeps running" \
        bash -c "xvfb-run -a -s '-screen 0 1280x800x24' timeout -k 5 5 $exec_line; [ \$? -eq 124 ]"
done

# Removal.
check "dpkg -r kivo" dpkg -r kivo
installed=0
check "dpkg no longer lists kivo as installed" \
    bash -c "! dpkg-query -W -f='\${Status}' kivo 2> /dev/null | grep -q 'ok installed'"
check "no file or folder of the package is left" none_exists "$work/new-paths"

finish package-install
