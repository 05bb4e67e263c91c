#!/usr/bin/env bash
# Builds the Debian package from a built tree into a temporary folder, unpacks it and checks
# what an operator's machine gets: the files and nothing else, the control fields, the unpacked
# program answering --version and --help without a display, the desktop entry and the manual
# pages; then the desktop entry and metainfo validators and lintian, where they are installed.
# Usage: package-test.sh BUILD_DIR APPLICATION_ID VERSION
set -euo pipefail
build=$1
id=$2
version=$3

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

if ! cpack --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1; then
    cat "$work/cpack.log" >&2
    echo "FAIL: cpack did not build the package" >&2
    exit 1
fi
deb=$work/out/ulmora_${version}_$(dpkg --print-architecture).deb
if [[ ! -f $deb ]]; then
    ls -l "$work/out" >&2
    echo "FAIL: no package $deb" >&2
    exit 1
fi
echo "package: $(basename "$deb"), $(stat -c %s "$deb") bytes"

# Control fields: the dependencies come from dpkg-shlibdeps (libc6 and Qt with versions).
field() { dpkg-deb -f "$deb" "$1"; }
[[ $(field Package) == ulmora ]] || fail "Package is '$(field Package)'"
[[ $(field Version) == "$version" ]] || fail "Version is '$(field Version)', not $version"
[[ $(field Maintainer) =~ ^[^\<]+\ \<[^@\>]+@[^\>]+\>$ ]] || fail "Maintainer '$(field Maintainer)'"
depends=$(field Depends)
for library in 'libc6 (>= ' 'libqt6core6 (>= ' 'libqt6widgets6 (>= ' 'libcurl4 (>= ' \
    'libqt6webenginecore6-bin' 'libqt6svg6' 'libproxy1v5'; do
    [[ $depends == *"$library"* ]] || fail "Depends lacks '$library': $depends"
done
[[ $(field Recommends) == *qt6-wayland* ]] ||
    fail "Recommends lacks Qt's Wayland plugin: $(field Recommends)"
# libproxy's modules for the desktop's proxy settings and PAC files.
recommends=$(field Recommends)
for module in libproxy1-plugin-gsettings libproxy1-plugin-kconfig libproxy1-plugin-webkit; do
    [[ $recommends == *"$module"* ]] || fail "Recommends lacks '$module': $recommends"
done
description=$(field Description)
[[ $(head -n1 <<<"$description") == *"Ulmora"* && $(wc -l <<<"$description") -gt 1 ]] ||
    fail "Description has no summary and extended text: $description"

# The files: exactly these, so nothing of the stand-in service, the tests or the benchmarks.
root=$work/root
dpkg-deb -x "$deb" "$root"
sizes=(16 22 24 32 48 64 128 256 512)
expected=(
    usr/bin/ulmora
    "usr/share/applications/$id.desktop"
    "usr/share/metainfo/$id.metainfo.xml"
    "usr/share/icons/hicolor/scalable/apps/$id.svg"
    usr/share/man/man1/ulmora.1.gz
    usr/share/man/ru/man1/ulmora.1.gz
    usr/share/doc/ulmora/copyright
    usr/share/doc/ulmora/changelog.gz
)
for size in "${sizes[@]}"; do
    expected+=("usr/share/icons/hicolor/${size}x$size/apps/$id.png")
done
actual=$(cd "$root" && find . ! -type d | sed 's|^\./||' | sort)
wanted=$(printf '%s\n' "${expected[@]}" | sort)
if [[ $actual != "$wanted" ]]; then
    fail "the package's files differ from the expected ones (< expected, > in the package):"
    diff <(echo "$wanted") <(echo "$actual") >&2 || true
fi
grep -iE 'devservice|test|bench|fuzz' <<<"$actual" && fail "a development file is in the package"
[[ $(stat -c %a "$root/usr/bin/ulmora") == 755 ]] || fail "the program is not mode 755"

file -b "$root/usr/bin/ulmora" | grep -q ', stripped' || fail "the program is not stripped"
# Built hardened: the stack protector's and the fortified C library calls' checks are in it.
imports=$(nm -D --undefined-only "$root/usr/bin/ulmora" | awk '{print $NF}')
grep -q '^__stack_chk_fail@' <<<"$imports" || fail "the program has no stack protector"
# The fortified calls are the C library's checked variants: __memcpy_chk, __openat_2 and the like.
grep -qE '^__[a-z0-9_]+_(chk|2)@' <<<"$imports" || fail "the program calls no fortified function"
for size in "${sizes[@]}"; do
    png="$root/usr/share/icons/hicolor/${size}x$size/apps/$id.png"
    file -b "$png" | grep -q "^PNG image data, $size x $size," ||
        fail "icon ${size}x$size: $(file -b "$png")"
done

# The unpacked program answers without a display: no window system is asked for.
program() { env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$root/usr/bin/ulmora" "$@"; }
[[ $(program --version) == "ulmora $version" ]] || fail "--version says '$(program --version)'"
help=$(program --help) || fail "--help did not end well"
[[ $help == "Использование: ulmora [параметр]"* && $help == *"--quit"* ]] ||
    fail "--help says: $help"
status=0
program --no-such-option 2>/dev/null || status=$?
[[ $status == 2 ]] || fail "an unknown option ends with $status, not 2"

# The desktop entry starts the installed command, and names the icon and window class.
entry=$root/usr/share/applications/$id.desktop
for line in 'Exec=ulmora' 'TryExec=ulmora' "Icon=$id" 'StartupWMClass=ulmora' \
    'Categories=Network;Chat;InstantMessaging;Qt;' 'Actions=Quit;' 'Exec=ulmora --quit'; do
    grep -qxF "$line" "$entry" || fail "the desktop entry lacks '$line'"
done
grep -q '^Keywords=' "$entry" || fail "the desktop entry has no Keywords"
metainfo=$root/usr/share/metainfo/$id.metainfo.xml
grep -qF "<id>$id</id>" "$metainfo" || fail "the metainfo's id is not $id"
grep -qF "<launchable type=\"desktop-id\">$id.desktop</launchable>" "$metainfo" ||
    fail "the metainfo does not launch $id.desktop"
grep -qF "<release version=\"$version\"" "$metainfo" || fail "no metainfo release $version"
zcat "$root/usr/share/doc/ulmora/changelog.gz" | head -n1 | grep -qF "ulmora ($version)" ||
    fail "the changelog does not start with version $version"

# Manual pages: they render, and without a warning from groff.
for page in man1 ru/man1; do
    rendered=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l \
        "$root/usr/share/man/$page/ulmora.1.gz" 2>"$work/man.err") || fail "man $page failed"
    [[ ! -s $work/man.err ]] || fail "man $page warns: $(cat "$work/man.err")"
    grep -q -- '--quit' <<<"$rendered" || fail "man $page does not describe --quit"
done

if command -v desktop-file-validate >/dev/null; then
    desktop-file-validate "$entry" || fail "desktop-file-validate"
else
    echo "SKIP: desktop-file-validate is not installed"
fi
if command -v appstreamcli >/dev/null; then
    appstreamcli validate --no-net "$metainfo" || fail "appstreamcli validate"
else
    echo "SKIP: appstreamcli is not installed"
fi
if command -v lintian >/dev/null; then
    # As root (CI) lintian warns about running with root privileges; it is told that is meant.
    as_root=()
    [[ $(id -u) -ne 0 ]] || as_root=(--allow-root)
    told=$(lintian "${as_root[@]}" --fail-on error,warning --info "$deb") ||
        fail "lintian reports errors or warnings: $told"
    # Hardening shows as information only, which would not fail the run by itself.
    ! grep -q 'hardening-' <<<"$told" || fail "lintian finds the build not hardened: $told"
else
    echo "SKIP: lintian is not installed"
fi

if ((failures)); then
    echo "$failures check(s) failed" >&2
    exit 1
fi
echo "the package is sound"
