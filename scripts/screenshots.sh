#!/usr/bin/env bash
# Takes the README's screenshots from a real run: the stand-in service and the console on a
# virtual display, the demo operator signed in by typing into the sign-in window.
# Needs xvfb, xdotool and imagemagick (installed here when missing).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${ULMORA_BUILD_DIR:-$root/build}
shots=$root/docs/screenshots
"$root/scripts/install-deps.sh"
for tool in xdotool import; do
    command -v "$tool" >/dev/null || DEBIAN_FRONTEND=noninteractive apt-get install -y -qq xdotool imagemagick >/dev/null
done
"$root/scripts/build.sh" >/dev/null
mkdir -p "$shots"
# shellcheck source=lib/console-session.sh
source "$root/scripts/lib/console-session.sh"

work=$(mktemp -d)
trap 'kill $(jobs -p) 2>/dev/null || true; rm -rf "$work"' EXIT

export DISPLAY=:97
Xvfb "$DISPLAY" -screen 0 1280x800x24 -nolisten tcp &
until xdpyinfo -display "$DISPLAY" >/dev/null 2>&1 || xdotool getdisplaygeometry >/dev/null 2>&1; do sleep 0.1; done

simulate=()
"$build/devservice/ulmora-devservice" --help 2>/dev/null | grep -q -- '--simulate' && simulate=(--simulate --seed 7 --visitors 60)
"$build/devservice/ulmora-devservice" --port 0 --data-dir "$work/service" "${simulate[@]}" >"$work/service.out" &
until [[ $(wc -l <"$work/service.out") -ge 3 ]]; do sleep 0.1; done
export $(head -n 1 "$work/service.out")
demo=$(sed -n 3p "$work/service.out")
login=${demo#*ULMORA_DEMO_LOGIN=}
login=${login%% *}
password=${demo#*ULMORA_DEMO_PASSWORD=}

export XDG_CONFIG_HOME=$work/config XDG_DATA_HOME=$work/data
[[ $(id -u) -ne 0 ]] || export QTWEBENGINE_DISABLE_SANDBOX=1
"$build/src/app/ulmora" &

window=$(xdotool search --sync --name '^Ульмора$' | head -n 1)
sleep 2 # the automatic sign-in and the first paint
import -window "$window" "$shots/signin.png"

# Into the e-mail and password boxes of the sign-in window, then the sign-in button.
# The first click only activates the window.
xdotool mousemove --window "$window" 560 289 click 1 sleep 0.5 click 1 sleep 0.3 type --delay 20 "$login"
xdotool mousemove --window "$window" 560 317 click 1 type --delay 20 "$password"
xdotool mousemove --window "$window" 573 369 click 1
sleep 20 # the main window, the operator's picture, and visitors and requests coming in
main=$(session_main_window)
# Top left, clear of the notice in the bottom-right corner.
xdotool windowmove "$main" 0 0
sleep 0.5
# The left column's navigation: "Главная", "Операторы", "Посетители".
xdotool mousemove --window "$main" 75 148 click 1
sleep 1
import -window "$main" "$shots/main.png"
xdotool mousemove --window "$main" 75 176 click 1
sleep 2
import -window "$main" "$shots/operators.png"
xdotool mousemove --window "$main" 75 204 click 1
sleep 2
import -window "$main" "$shots/visitors.png"
# The notice sits in the bottom-right corner of the 1280 x 800 screen, raised by every newcomer.
import -window root -crop 235x123+1045+677 +repage "$shots/notice.png"
# The first dialog of the list, answered with the greeting the input holds; the visitor replies.
xdotool mousemove --window "$main" 100 355 click 1
sleep 1
xdotool mousemove --window "$main" 852 524 click 1
sleep 12
import -window "$main" "$shots/chat.png"
# "Передать диалог" opens the picker above it.
xdotool mousemove --window "$main" 1025 534 click 1
sleep 2
import -window root -crop 1133x631+0+0 +repage "$shots/picker.png"
# A click elsewhere puts the picker away; a visitor's row opens the card at the mouse.
xdotool mousemove --window "$main" 600 300 click 1
xdotool mousemove --window "$main" 75 204 click 1
sleep 1
xdotool mousemove --window "$main" 400 160 click 1
sleep 2
import -window root -crop 700x631+0+0 +repage "$shots/card.png"
echo "Screenshots in $shots"
