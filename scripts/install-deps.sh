#!/usr/bin/env bash
# Installs every Debian package the project needs that is not installed yet.
set -euo pipefail

packages=(
    build-essential cmake ninja-build pkg-config clang-format clang libclang-rt-14-dev
    qt6-base-dev qt6-base-dev-tools qt6-base-private-dev qt6-svg-dev qt6-webengine-dev qt6-multimedia-dev
    libcurl4-openssl-dev libssl-dev openssl libsimdjson-dev libsecret-1-dev libcpp-httplib-dev
    libproxy-dev libproxy1-plugin-gsettings libproxy1-plugin-webkit
    libhunspell-dev hunspell-ru hunspell-en-us
    qcoro-qt6-dev libgtest-dev libgmock-dev libbenchmark-dev zlib1g-dev
    libbrotli-dev libzstd-dev
    libxcb-screensaver0-dev libwayland-dev wayland-protocols plasma-wayland-protocols
    fonts-liberation fonts-dejavu-core fonts-wine xvfb xauth xdotool x11-utils dbus-x11 dbus-bin dbus-daemon gnome-keyring libglib2.0-bin tzdata
    at-spi2-core python3-gi gir1.2-atspi-2.0 python3-pyatspi
    weston xwayland qt6-wayland
    dpkg-dev file desktop-file-utils appstream lintian man-db groff-base
)

missing=()
for package in "${packages[@]}"; do
    status=$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null || true)
    [[ "$status" == "install ok installed" ]] || missing+=("$package")
done

if ((${#missing[@]})); then
    echo "Installing: ${missing[*]}"
    sudo_cmd=()
    [[ $(id -u) -eq 0 ]] || sudo_cmd=(sudo)
    "${sudo_cmd[@]}" apt-get update -qq
    DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends \
        "${missing[@]}" >/dev/null
fi
