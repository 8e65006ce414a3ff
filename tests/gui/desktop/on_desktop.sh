#!/usr/bin/env bash
# Runs one test program on a real X display: Xvfb, the openbox window manager and, unless
# LUMPORT_TEST_NO_TRAY=1, a notification area (trayer). Exit code 77 (skipped) when one of them is
# missing, except under CI, where a missing tool is a failure.
# Usage: on_desktop.sh <test program> [arguments]
set -u
missing=""
for tool in xvfb-run xauth openbox trayer xdotool xprop; do
    command -v "$tool" >/dev/null || missing="$missing $tool"
done
if [ -n "$missing" ]; then
    echo "desktop test needs:$missing (scripts/deps.sh installs them)" >&2
    [ "${CI:-}" = "true" ] && exit 1
    exit 77
fi

if [ "${1:-}" != "--inner" ]; then
    exec xvfb-run -a -s "-screen 0 1280x800x24" "$0" --inner "$@"
fi
shift

work=$(mktemp -d)
pids=()
cleanup() {
    for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

# openbox runs its start-up command once it manages the screen.
openbox --sm-disable --startup "touch $work/wm-ready" >/dev/null 2>&1 & pids+=($!)
for _ in $(seq 100); do [ -e "$work/wm-ready" ] && break; sleep 0.1; done
[ -e "$work/wm-ready" ] || { echo "openbox did not start" >&2; exit 1; }

if [ "${LUMPORT_TEST_NO_TRAY:-}" != "1" ]; then
    # The test waits for the notification area itself (QSystemTrayIcon::isSystemTrayAvailable).
    trayer --edge top --align right --widthtype pixel --width 120 --height 32 --SetDockType true \
        >/dev/null 2>&1 & pids+=($!)
fi

# Without a session bus Qt docks its icon the X11 way, which trayer hosts.
unset DBUS_SESSION_BUS_ADDRESS
QT_QPA_PLATFORM=xcb "$@"
