#!/usr/bin/env bash
# Makes the Debian package kivo_<version>_<arch>.deb and a tarball of the same tree
# (kivo_<version>_<arch>.tar.gz, paths from usr/) for other distributions, then runs lintian on the
# package: any error fails the script.
#
#   scripts/package.sh [--no-build] [--out DIR]
#
# Sets up and builds first (the build is reused: nothing is compiled twice) unless --no-build is
# given. The build folder is ./build or $KIVO_BUILD_DIR; the output goes to out/package or DIR.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${KIVO_BUILD_DIR:-$root/build}"
out="$root/out/package"
build_first=1

while (($# > 0)); do
    case "$1" in
        --no-build) build_first=0 ;;
        --out) out="$2"; shift ;;
        *) echo "usage: $0 [--no-build] [--out DIR]" >&2; exit 2 ;;
    esac
    shift
done

if ((build_first)); then
    "$root/scripts/setup.sh"
    "$root/scripts/build.sh"
fi
if [ ! -f "$build/packaging/debian/control.in" ]; then
    echo "package.sh: $build is not a configured build with the plug-ins" >&2
    exit 1
fi

version="$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")"
arch="$(dpkg --print-architecture)"
name="kivo_${version}_${arch}"
# Timestamps of the package's files and of its changelog entry: the last commit's, so that the same
# sources give the same package.
export SOURCE_DATE_EPOCH="${SOURCE_DATE_EPOCH:-$(git -C "$root" log -1 --format=%ct 2> /dev/null || date +%s)}"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
tree="$work/tree"

DESTDIR="$tree" cmake --install "$build" --prefix /usr > /dev/null

# Debian's conventions for the files, as debhelper applies them: binaries stripped of symbols and
# notes, manual pages and the changelog compressed without a timestamp.
elves=()
while IFS= read -r -d '' file; do
    [ "$(head -c 4 "$file" | od -An -c | tr -d ' ')" = '177ELF' ] && elves+=("$file")
done < <(find "$tree" -type f -print0)
strip --remove-section=.comment --remove-section=.note --strip-unneeded "${elves[@]}"
doc="$tree/usr/share/doc/kivo"
cat > "$doc/changelog" << EOF
kivo ($version) unstable; urgency=medium

  * Release $version.

 -- $(sed -n 's/^Maintainer: //p' "$build/packaging/debian/control.in")  $(date -u -R -d "@$SOURCE_DATE_EPOCH")
EOF
find "$tree/usr/share/man" "$doc" -type f ! -name '*.gz' ! -name copyright -exec gzip -9n {} +

# The dependencies, from the libraries the binaries link (dpkg-shlibdeps reads the package's name
# from a debian/control beside it).
mkdir -p "$work/src/debian"
printf 'Source: kivo\n\nPackage: kivo\nArchitecture: any\n' > "$work/src/debian/control"
depends="$(cd "$work/src" && dpkg-shlibdeps -O "${elves[@]}" 2> "$work/shlibdeps.log" | sed -n 's/^shlibs:Depends=//p')" || {
    cat "$work/shlibdeps.log" >&2
    exit 1
}

mkdir -p "$tree/DEBIAN"
sed -e "s/@ARCHITECTURE@/$arch/" \
    -e "s/@INSTALLED_SIZE@/$(du -sk --apparent-size "$tree/usr" | cut -f1)/" \
    -e "s/@DEPENDS@/$depends/" \
    "$build/packaging/debian/control.in" > "$tree/DEBIAN/control"
(cd "$tree" && find usr -type f -print0 | sort -z | xargs -0 md5sum) > "$tree/DEBIAN/md5sums"
chmod 644 "$tree/DEBIAN/control" "$tree/DEBIAN/md5sums"

mkdir -p "$out"
rm -f "$out/$name.deb" "$out/$name.tar.gz"
dpkg-deb --root-owner-group -Zxz --build "$tree" "$out/$name.deb" > /dev/null
tar --sort=name --owner=0 --group=0 --numeric-owner --mtime="@$SOURCE_DATE_EPOCH" \
    -C "$tree" -czf "$out/$name.tar.gz" usr

echo "$out/$name.deb ($(du -k "$out/$name.deb" | cut -f1) KiB, installed $(sed -n 's/^Installed-Size: //p' "$tree/DEBIAN/control") KiB)"
echo "$out/$name.tar.gz ($(du -k "$out/$name.tar.gz" | cut -f1) KiB)"

# Debian's package checker: every tag is printed, informational ones included; an error fails the
# package.
echo "lintian:"
lintian --fail-on error --display-info "$out/$name.deb" | sed 's/^/  /'
