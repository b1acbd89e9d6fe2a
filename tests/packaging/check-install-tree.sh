#!/usr/bin/env bash
# Installs a build into a staging DESTDIR with the prefix /usr and checks the tree: every plug-in
# bundle (and CLAP module, when the build has them), application, manual page, desktop entry and
# icon where Linux looks for it, the preset libraries when the build has them, nothing else and nothing outside the prefix. A second install
# under another prefix must follow that prefix.
#   check-install-tree.sh BUILD_DIR
set -uo pipefail
build="$1"
stage="$(mktemp -d)"
trap 'rm -rf "$stage"' EXIT

expected=()
source "$(dirname "$0")/checks.sh"
exports() { # exports FILE SYMBOL: a shared object (not a program) defining SYMBOL
    readelf -h "$1" 2> /dev/null | grep 'Type: *DYN' > /dev/null && ! readelf -l "$1" | grep INTERP > /dev/null &&
        nm -D --defined-only "$1" | grep " $2\$" > /dev/null
}
# (grep -q would stop reading early and, under pipefail, fail the pipeline with the writer's SIGPIPE.)
program() { [ -x "$1" ] && readelf -l "$1" 2> /dev/null | grep INTERP > /dev/null; }
png_size() { od -An -tu1 -j16 -N8 "$1" | awk '{ printf "%dx%d", $3 * 256 + $4, $7 * 256 + $8 }'; }
lines() { # lines FILE LINE...: FILE has each LINE exactly
    local file="$1" line
    shift
    for line; do grep -qxF "$line" "$file" || return 1; done
}
expect() { expected+=("$1"); }

if ! DESTDIR="$stage" cmake --install "$build" --prefix /usr > "$stage.log" 2>&1; then
    cat "$stage.log"
    failed=1
    finish package_install_tree
    exit 1
fi
usr="$stage/usr"
check "every file lands under DESTDIR/usr" \
    test -z "$(find "$stage" -mindepth 1 -maxdepth 1 ! -name usr)"
check "the install log names only staged paths" \
    test -z "$(grep -- '-- \(Installing\|Up-to-date\):' "$stage.log" | grep -v -- "$stage/usr/")"
rm -f "$stage.log"

# The three plug-ins: bundle names as the build makes them, commands in lower case.
for entry in Kivophon:kivophon KivophonFX:kivophonfx Kivohall:kivohall; do
    plugin="${entry%%:*}"
    command="${entry##*:}"

    vst3="lib/vst3/$plugin.vst3/Contents/x86_64-linux/$plugin.so"
    expect "$vst3"
    # Whatever else the framework puts in the bundle (JUCE 8 adds Contents/Resources/moduleinfo.json).
    for built in "$build"/plugin/"${plugin}"_artefacts/*/VST3/"$plugin.vst3"; do
        while IFS= read -r -d '' file; do
            expect "lib/vst3/$plugin.vst3/${file#"$built/"}"
        done < <(find "$built" -type f -print0)
    done
    check "$vst3 is a shared object exporting the VST3 factory" exports "$usr/$vst3" GetPluginFactory

    lv2="lib/lv2/$plugin.lv2"
    for file in manifest.ttl dsp.ttl ui.ttl "lib$plugin.so"; do expect "$lv2/$file"; done
    check "$lv2 has its description and binary" \
        test -s "$usr/$lv2/manifest.ttl" -a -s "$usr/$lv2/dsp.ttl" -a -s "$usr/$lv2/lib$plugin.so"
    check "$lv2/manifest.ttl names the binary beside it" grep -q "lv2:binary <lib$plugin.so>" "$usr/$lv2/manifest.ttl"
    check "$lv2/lib$plugin.so exports lv2_descriptor" exports "$usr/$lv2/lib$plugin.so" lv2_descriptor

    # The CLAP module, when the build makes it (with the CLAP tree).
    for built in "$build"/plugin/"${plugin}"_artefacts/*/CLAP/"$plugin.clap"; do
        [ -f "$built" ] || continue
        expect "lib/clap/$plugin.clap"
        check "lib/clap/$plugin.clap is a shared object exporting clap_entry" exports "$usr/lib/clap/$plugin.clap" clap_entry
    done

    expect "bin/$command"
    check "bin/$command is an executable program" program "$usr/bin/$command"

    expect "share/man/man1/$command.1"
    check "share/man/man1/$command.1 names the command" grep -q "^$command \\\\- " "$usr/share/man/man1/$command.1"

    desktop="share/applications/$command.desktop"
    expect "$desktop"
    check "$desktop validates" desktop-file-validate "$usr/$desktop"
    check "$desktop starts $command with its icon" lines "$usr/$desktop" "Exec=$command" "Icon=$command"

    for size in 16 24 32 48 64 128 256; do
        icon="share/icons/hicolor/${size}x${size}/apps/$command.png"
        expect "$icon"
        check "$icon is a ${size}x${size} PNG" test "$(png_size "$usr/$icon" 2> /dev/null)" = "${size}x${size}"
    done
done

expect bin/kivo-render
check "bin/kivo-render is an executable program" program "$usr/bin/kivo-render"
expect share/man/man1/kivo-render.1
check "share/man/man1/kivo-render.1 is a manual page" grep -q '^\.SH OPTIONS' "$usr/share/man/man1/kivo-render.1"
expect share/doc/kivo/copyright
check "share/doc/kivo/copyright is machine-readable and names the licence" lines "$usr/share/doc/kivo/copyright" \
    "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/" "License: GPL-3+"

# The preset libraries, when this build makes them: LV2 preset bundles beside the plug-ins, VST3
# presets in the shared preset folder.
presets="$build/presets"
for format in lv2 vst3; do
    [ -d "$presets/$format" ] || continue
    [ "$format" = lv2 ] && destination=lib/lv2 || destination=share/vst3/presets
    while IFS= read -r -d '' file; do
        relative="${file#"$presets/$format/"}"
        expect "$destination/$relative"
        check "preset $destination/$relative is installed as built" cmp -s "$file" "$usr/$destination/$relative"
    done < <(find "$presets/$format" -type f -print0)
done

# Exactly the expected files, and every one of them there.
missing="$(comm -23 <(printf '%s\n' "${expected[@]}" | sort -u) <(cd "$usr" && find . -type f | sed 's|^\./||' | sort))"
unexpected="$(comm -13 <(printf '%s\n' "${expected[@]}" | sort -u) <(cd "$usr" && find . -type f | sed 's|^\./||' | sort))"
check "no expected file is missing${missing:+: $missing}" test -z "$missing"
check "no unexpected file is installed${unexpected:+: $unexpected}" test -z "$unexpected"
check "files are 644 and programs 755" \
    test -z "$(find "$usr" -type f ! -perm 644 ! \( -path "$usr/bin/*" -perm 755 \))"

# Another prefix, as a distribution or a user with /opt would choose.
rm -rf "$stage"
mkdir -p "$stage"
DESTDIR="$stage" cmake --install "$build" --prefix /opt/kivo > /dev/null 2>&1
check "--prefix /opt/kivo installs under /opt/kivo" \
    test -x "$stage/opt/kivo/bin/kivo-render" -a -d "$stage/opt/kivo/lib/lv2/Kivohall.lv2" -a ! -e "$stage/usr"

finish package_install_tree
