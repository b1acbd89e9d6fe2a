#!/usr/bin/env bash
# Runs one third-party validator on one plug-in bundle, as a CTest test:
#
#   third-party.sh pluginval BUNDLE        pluginval at strictness 10; a VST3 bundle with Steinberg's
#                                          validator inside, an LV2 bundle by its URI from a private home
#   third-party.sh vst3-validator BUNDLE   Steinberg's VST3 validator, extensive mode (-e)
#   third-party.sh lv2_validate BUNDLE     Debian's lv2_validate, then lilv's lv2info: no error, no warning
#
# pluginval and the VST3 validator are found through KIVO_PLUGINVAL and KIVO_VST3_VALIDATOR, read when
# the test runs. Without them the test exits 77, which CTest reports as skipped. KIVO_PLUGINVAL_SEED
# replaces pluginval's fixed random seed.
set -uo pipefail

skipped=77
kind=${1:?kind}
bundle=${2:?bundle}
bundle=$(cd "$bundle" && pwd) || exit 1

need_tool() { # VARIABLE: the executable it names, or skip the test saying why
    local path=${!1:-}
    if [ -z "$path" ]; then
        echo "skipped: $1 is not set (it names the tool's executable)"
        exit $skipped
    fi
    if [ ! -x "$path" ]; then
        echo "skipped: $1=$path is not an executable file"
        exit $skipped
    fi
}

# A private home: pluginval keeps its settings there, and JUCE's LV2 host finds in its .lv2 folder
# only the bundle under test, not an installed copy.
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
mkdir -p "$home/.lv2"

with_display() {
    if [ -z "${DISPLAY:-}" ] && command -v xvfb-run > /dev/null; then
        xvfb-run -a -s "-screen 0 1920x1080x24" "$@"
    else
        "$@"
    fi
}

lv2_uri() {
    ln -s "$bundle" "$home/.lv2/"
    LV2_PATH="$home/.lv2" lv2ls
}

# JUCE's LV2 host also looks in the system's folders, where an installed copy would be tested instead.
refuse_installed_copy() {
    if LV2_PATH=/usr/lib/lv2:/usr/local/lib/lv2 lv2ls 2> /dev/null | grep -qFx "$1"; then
        echo "FAILED: $1 is also installed in /usr/lib/lv2 or /usr/local/lib/lv2, which the host would load instead"
        exit 1
    fi
}

case "$kind:$bundle" in
    pluginval:*.vst3)
        need_tool KIVO_PLUGINVAL
        need_tool KIVO_VST3_VALIDATOR
        HOME="$home" with_display "$KIVO_PLUGINVAL" --strictness-level 10 --random-seed "${KIVO_PLUGINVAL_SEED:-0x4b69766f}" \
            --vst3validator "$KIVO_VST3_VALIDATOR" --validate "$bundle"
        ;;
    pluginval:*.lv2)
        need_tool KIVO_PLUGINVAL
        uri=$(lv2_uri) || exit 1
        [ -n "$uri" ] || { echo "lilv finds no plug-in in $bundle"; exit 1; }
        refuse_installed_copy "$uri"
        HOME="$home" with_display "$KIVO_PLUGINVAL" --strictness-level 10 --random-seed "${KIVO_PLUGINVAL_SEED:-0x4b69766f}" \
            --validate "$uri"
        ;;
    vst3-validator:*.vst3)
        need_tool KIVO_VST3_VALIDATOR
        "$KIVO_VST3_VALIDATOR" -e "$bundle"
        ;;
    lv2_validate:*.lv2)
        output=$(lv2_validate "$bundle"/*.ttl 2>&1)
        status=$?
        grep -v '^Skipping ' <<< "$output"
        if [ $status -ne 0 ] || grep -qE '^(error|warning)' <<< "$output"; then
            echo "FAILED: lv2_validate reports the messages above"
            exit 1
        fi
        # How a lilv-based host reads the bundle: no complaint, and every preset has a name.
        uri=$(lv2_uri) || exit 1
        info=$(LV2_PATH="$home/.lv2" lv2info "$uri" 2>&1)
        status=$?
        problems=$(grep -iE '\b(error|warning)\b|has no rdfs:label' <<< "$info")
        unnamed=$(sed -n '/^\tPresets:/,/^$/p' <<< "$info" | sed '1d;$d' | grep -cE '^\s*$')
        if [ $status -ne 0 ] || [ -z "$uri" ] || [ -n "$problems" ] || [ "$unnamed" -ne 0 ]; then
            echo "$info"
            echo "FAILED: lv2info on $uri: ${problems:-$unnamed unnamed presets}"
            exit 1
        fi
        echo "lv2info: $(grep -cP '^\tPort ' <<< "$info") ports, presets: $(sed -n '/^\tPresets:/,/^$/p' <<< "$info" | sed '1d;$d' | xargs)"
        ;;
    *)
        echo "usage: $0 pluginval|vst3-validator|lv2_validate BUNDLE (.vst3 or .lv2 as the tool takes)"
        exit 2
        ;;
esac
