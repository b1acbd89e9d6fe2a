#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the demo need; skips what is present.
# `setup.sh docs` adds what scripts/docs.sh needs to draw the user guide's pictures; `setup.sh bench`
# adds the peer plug-ins the block benchmark compares against and the tools to profile the engines
# (not needed by the tests).
set -euo pipefail

packages=(
    g++ cmake ninja-build ccache pkg-config git
    juce-modules-source                      # JUCE 7 modules and its CMake package
    libflac-dev libvorbis-dev libogg-dev     # the codecs the packaged JUCE links from the system
    libgtest-dev                             # unit tests
    lv2-dev sordi                            # lv2_validate and the sord_validate it calls
    lilv-utils                               # lv2ls and lv2info: the plug-ins and presets lilv-based hosts find
    xvfb xauth fonts-dejavu-core             # editors rendered off screen
    espeak-ng sox                            # the demo voice and listening checks
    libjack-jackd2-dev                       # JACK in the standalone applications (headers; libjack is loaded at run time)
    jackd2                                   # the standalone tests: a dummy JACK server, jack_midiseq, jack_lsp, jack_connect
    jalv                                     # an LV2 host's generic view of the plug-ins, checked by hand (docs/developers.md)
    dpkg-dev lintian                         # the Debian package: dpkg-shlibdeps, dpkg-deb, its checker
    desktop-file-utils man-db lilv-utils     # checks of the installed package: desktop files, man, lv2ls
    clang libclang-rt-dev llvm               # the fuzz targets: clang, its libFuzzer and sanitizer runtimes, llvm-symbolizer
    qemu-user                                # the baseline and AVX2 vector variants, checked on an emulated CPU
)
if [ "${1:-}" = "docs" ]; then
    packages+=(graphviz pngquant)            # signal-flow diagrams; smaller PNGs
fi
if [ "${1:-}" = "bench" ]; then
    packages+=(
        calf-plugins dragonfly-reverb-lv2    # the LV2 plug-ins block_bench measures the engines against
        valgrind                             # instruction counts and profiles (callgrind), whatever the load
    )
fi

missing=()
for package in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$package")
    fi
done

if ((${#missing[@]} > 0)); then
    sudo=""
    if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
    echo "Installing: ${missing[*]}"
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get -o DPkg::Lock::Timeout=600 install -y -qq --no-install-recommends "${missing[@]}"
fi
