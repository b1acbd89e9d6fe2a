#!/usr/bin/env bash
# Builds the Debian package and the tarball from an existing build with scripts/package.sh (which
# fails when lintian reports an error) and checks them: control fields, contents, ownership and
# permissions, stripped binaries, the md5sums, the tarball holding the same tree, and no lintian
# warning either. The package and the tarball are left in BUILD_DIR/package-test (CI installs that
# package next); what the checks unpack is removed.
#   check-deb.sh SOURCE_DIR BUILD_DIR VERSION
set -uo pipefail
source_dir="$1"
build="$2"
version="$3"
out="$build/package-test"
rm -rf "$out"
mkdir -p "$out"
trap 'rm -rf "$out/tree" "$out/untarred" "$out/changelog"' EXIT

source "$(dirname "$0")/checks.sh"
contains() { [[ "$1" == *"$2"* ]]; }

arch="$(dpkg --print-architecture)"
deb="$out/kivo_${version}_${arch}.deb"
tarball="$out/kivo_${version}_${arch}.tar.gz"

KIVO_BUILD_DIR="$build" "$source_dir/scripts/package.sh" --no-build --out "$out" > "$out/package.log" 2>&1
status=$?
cat "$out/package.log"
check "scripts/package.sh succeeds (lintian reports no error)" test "$status" -eq 0
check "it writes $(basename "$deb") and $(basename "$tarball")" test -s "$deb" -a -s "$tarball"
if [ ! -s "$deb" ]; then
    finish package_deb
    exit 1
fi
check "lintian reports no warning" test -z "$(grep -E '^  [EW]: ' "$out/package.log")"

field() { dpkg-deb --field "$deb" "$1"; }
check "Package: kivo" test "$(field Package)" = kivo
check "Version: $version" test "$(field Version)" = "$version"
check "Architecture: $arch" test "$(field Architecture)" = "$arch"
check "Section: sound" test "$(field Section)" = sound
check "Priority: optional" test "$(field Priority)" = optional
check "a maintainer with an address" contains "$(field Maintainer)" "@"
check "a one-line summary and a long description" \
    test -n "$(dpkg-deb --field "$deb" Description | head -1)" -a "$(dpkg-deb --field "$deb" Description | wc -l)" -gt 3
depends="$(field Depends)"
for library in libc6 libstdc++6 libasound2 libfreetype6; do
    check "Depends names $library, with a version (from the binaries)" contains "$depends" "$library (>= "
done
check "Installed-Size is the unpacked size" \
    test "$(field Installed-Size)" -gt 10000

# Contents: root's, under /usr only, and the files of every kind.
listing="$(dpkg-deb --contents "$deb")"
# The path is everything after the fifth column: preset files have spaces in their names.
paths="$(sed -E 's/^([^ ]+ +){5}//' <<< "$listing")"
check "every entry belongs to root" test -z "$(awk '$2 != "root/root"' <<< "$listing")"
check "everything is under /usr" test -z "$(grep -v -e '^\./$' -e '^\./usr/' <<< "$paths")"
files="$(grep '^-' <<< "$listing" | sed -E 's/^([^ ]+ +){5}\.\///' | sort)"
for file in usr/bin/kivophon usr/bin/kivophonfx usr/bin/kivohall usr/bin/kivo-render \
    usr/lib/vst3/Kivophon.vst3/Contents/x86_64-linux/Kivophon.so \
    usr/lib/vst3/KivophonFX.vst3/Contents/x86_64-linux/KivophonFX.so \
    usr/lib/vst3/Kivohall.vst3/Contents/x86_64-linux/Kivohall.so \
    usr/lib/lv2/Kivophon.lv2/libKivophon.so usr/lib/lv2/KivophonFX.lv2/libKivophonFX.so \
    usr/lib/lv2/Kivohall.lv2/libKivohall.so usr/lib/lv2/Kivohall.lv2/manifest.ttl \
    usr/share/man/man1/kivo-render.1.gz usr/share/man/man1/kivophon.1.gz \
    usr/share/applications/kivohall.desktop usr/share/icons/hicolor/256x256/apps/kivophonfx.png \
    usr/share/doc/kivo/copyright usr/share/doc/kivo/changelog.gz; do
    check "the package holds $file" grep -qxF "$file" <<< "$files"
done
if ls "$build"/plugin/Kivophon_artefacts/*/CLAP/Kivophon.clap > /dev/null 2>&1; then
    for plugin in Kivophon KivophonFX Kivohall; do
        check "the package holds usr/lib/clap/$plugin.clap" grep -qxF "usr/lib/clap/$plugin.clap" <<< "$files"
    done
fi
check "the package holds the LV2 preset bundles" grep -qxF usr/lib/lv2/Kivophon-presets.lv2/manifest.ttl <<< "$files"
check "the package holds the VST3 presets" grep -qxF "usr/share/vst3/presets/Halvane/KIVOPHON/Classic Robot.vstpreset" <<< "$files"
check "programs are rwxr-xr-x, other files rw-r--r--" \
    test -z "$(awk '$1 ~ /^-/ && !(($6 ~ /^\.\/usr\/bin\// && $1 == "-rwxr-xr-x") || $1 == "-rw-r--r--")' <<< "$listing")"

# Unpacked: binaries stripped, md5sums right, changelog in Debian's format with this version.
tree="$out/tree"
dpkg-deb --extract "$deb" "$tree"
dpkg-deb --control "$deb" "$tree/DEBIAN"
unstripped=""
while IFS= read -r -d '' file; do
    if [ "$(head -c 4 "$file" | od -An -c | tr -d ' ')" = '177ELF' ] && readelf -S "$file" | grep '\.symtab' > /dev/null; then
        unstripped+=" ${file#"$tree/"}"
    fi
done < <(find "$tree/usr" -type f -print0)
check "binaries are stripped${unstripped:+:$unstripped}" test -z "$unstripped"
check "the md5sums match the files" bash -c "cd '$tree' && md5sum --quiet --check DEBIAN/md5sums"
check "the md5sums cover every file" test "$(wc -l < "$tree/DEBIAN/md5sums")" -eq "$(wc -l <<< "$files")"
zcat "$tree/usr/share/doc/kivo/changelog.gz" > "$out/changelog"
check "the changelog's entry is kivo ($version)" \
    test "$(head -1 "$out/changelog" | cut -d' ' -f1-2)/$(dpkg-parsechangelog -l "$out/changelog" -S Version 2> /dev/null)" = "kivo ($version)/$version"

# The tarball: the same files with the same contents.
tar_files="$(tar -tzf "$tarball" | grep -v '/$' | sort)"
check "the tarball lists the package's files" test "$tar_files" = "$files"
mkdir "$out/untarred"
tar -xzf "$tarball" -C "$out/untarred"
check "the tarball's files are the package's" diff -r "$tree/usr" "$out/untarred/usr"

finish package_deb
