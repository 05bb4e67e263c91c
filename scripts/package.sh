#!/usr/bin/env bash
# Builds the console's Debian package: build/ulmora_VERSION_ARCH.deb. Configures build/ when
# it is not yet; ULMORA_CMAKE_ARGS adds configuration options, for example the deployment's
# service base: ULMORA_CMAKE_ARGS="-DULMORA_SERVICE_BASE=https://HOST:PORT" (a configured
# build/ keeps what it was given until told otherwise).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${ULMORA_BUILD_DIR:-$root/build}
"$root/scripts/install-deps.sh"
read -r -a extra <<<"${ULMORA_CMAKE_ARGS:-}"
# Debian's own build flags, every hardening on, for a tree configured here (CMake takes them from
# the environment when it first configures; the project adds the same hardening itself).
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
eval "$(dpkg-buildflags --export=sh)"
export CXXFLAGS="$CPPFLAGS $CXXFLAGS" CFLAGS="$CPPFLAGS $CFLAGS"
if [[ ! -f "$build/build.ninja" ]]; then
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${extra[@]}"
elif ((${#extra[@]})); then
    cmake -S "$root" -B "$build" "${extra[@]}" >/dev/null
fi
cmake --build "$build" -j "$(nproc)" --target package_contents
(cd "$build" && cpack >/dev/null)
version=$(sed -n 's/^set(CPACK_PACKAGE_VERSION "\(.*\)")$/\1/p' "$build/CPackConfig.cmake")
echo "$build/ulmora_${version}_$(dpkg --print-architecture).deb"
