#!/usr/bin/env bash
# Installs every Debian 12 package the build, the tests and the benchmarks need.
# Idempotent: packages already present are left alone and nothing is fetched twice.
# Installing needs root (or sudo); when everything is present it only checks, as any user.
set -euo pipefail

# fonts-droid-fallback is a Japanese and Chinese font in a form the framework reads (.ttf): the
# tests of names in those scripts need one, and skip where none is installed.
# "a|b" accepts either package and installs the first when neither is present (another libcurl
# flavour already installed must not be replaced).
packages=(
    build-essential cmake ninja-build pkg-config ccache
    juce-modules-source juce-tools
    "libcurl4-gnutls-dev|libcurl4-openssl-dev|libcurl4-nss-dev" libpng-dev libjpeg-dev zlib1g-dev
    googletest libgtest-dev libgmock-dev libbenchmark-dev
    libfreetype-dev libfontconfig1-dev
    libasound2-dev libjack-jackd2-dev
    libx11-dev libxext-dev libxtst-dev libxinerama-dev libxrandr-dev libxcursor-dev libxcomposite-dev
    libgl-dev
    ladspa-sdk
    # openbox: the tests of the editor inside a host's window start it on the virtual display,
    # since a window manager moves the focus at every click there as desktops do.
    xvfb xauth openbox
    fonts-droid-fallback
    locales
    clang-14 libclang-rt-14-dev clang-format-14
)

installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"; }

missing=()
for p in "${packages[@]}"; do
    present=no
    IFS='|' read -r -a alternatives <<< "$p"
    for alternative in "${alternatives[@]}"; do
        if installed "$alternative"; then
            present=yes
            break
        fi
    done
    if [ "$present" = no ]; then
        missing+=("${alternatives[0]}")
    fi
done

# The number-entry tests also run under a locale with a decimal comma, as GTK hosts often set.
test_locale=de_DE.UTF-8
have_test_locale() { locale -a 2>/dev/null | grep -qi '^de_DE\.utf-\?8$'; }

if [ ${#missing[@]} -eq 0 ] && have_test_locale; then
    echo "setup: all ${#packages[@]} packages present"
    exit 0
fi

if [ "$(id -u)" -ne 0 ]; then
    if command -v sudo >/dev/null 2>&1; then
        SUDO=sudo
    else
        echo "setup: these packages are missing and installing them needs root: ${missing[*]}" >&2
        echo "setup: ask an administrator to run: bash scripts/setup-debian.sh (as root)" >&2
        exit 1
    fi
else
    SUDO=
fi

if [ ${#missing[@]} -gt 0 ]; then
    echo "setup: installing ${#missing[@]} packages: ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    $SUDO apt-get update -qq
    $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

if ! have_test_locale; then
    echo "setup: generating the $test_locale locale for the tests"
    $SUDO localedef -i de_DE -f UTF-8 "$test_locale" || echo "setup: could not generate $test_locale; those tests will be skipped" >&2
fi

echo "setup: done"
