#!/usr/bin/env bash
# The program as a person uses it, on a virtual desktop (Xvfb, with the
# openbox window manager and trayer as the tray), through the real ZQXWEB
# and the device simulator on a pseudo-terminal: start it, click "連線", the
# scans answered, the close box hiding the window, a second copy refused
# and the hidden window brought forward,
# "還原" and "結束" from the tray menu, the quit question answered OK, the
# close box once the tray has gone, and the end of the session.
# Usage: desktop_test.sh SOURCE_DIR BUILD_DIR. Exits 77 (skipped) when the
# desktop tools are missing; with CI=true it fails then.
set -euo pipefail
source_dir=$1
build_dir=$2
for tool in Xvfb openbox trayer xdotool wmctrl xdpyinfo; do
  if ! command -v "$tool" >/dev/null; then
    if [ "${CI:-}" = true ]; then
      echo "FAILED: CI=true, and the test cannot run: $tool is not installed" >&2
      exit 1
    fi
    echo "skipped: $tool is not installed"
    exit 77
  fi
done

work=$(mktemp -d "${TMPDIR:-/tmp}/zqx-desktop-XXXXXX")
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
# A failure shows what the desktop's programs said.
fail() {
  echo "FAILED: $*" >&2
  for log in "$work"/*.log; do [ -s "$log" ] && { echo "--- ${log##*/}" >&2; tail -n 20 "$log" >&2; }; done
  exit 1
}
# Every wait ends when what it waits for has happened; only the test as a
# whole has a time limit, below CTest's, so a busy machine makes the test
# slower but never fails a step that was merely slow.
deadline=$((SECONDS + 100))
# Waits for a command to succeed, up to the test's limit or, for a step that
# is tried again, up to the time (in SECONDS) given first.
waits_until() {
  local until=$1
  shift
  until "$@" >/dev/null 2>&1; do
    [ "$SECONDS" -lt "$until" ] && [ "$SECONDS" -lt "$deadline" ] || return 1
    sleep 0.1
  done
}
eventually() { waits_until "$deadline" "$@"; }
visible() { xdotool search --onlyvisible --name "$1"; }
ended() { ! kill -0 "$1" 2>/dev/null; }
# Presses Return in the box titled TITLE until the program PID ends: a key
# that came before the box took input is pressed again. The box goes away
# between the key press and its release: xdotool then complains.
answer_box() {
  local title=$1 pid=$2
  for _ in 1 2 3; do
    xdotool key --window "$(visible "$title" | head -n 1)" Return 2>/dev/null || true
    waits_until $((SECONDS + 10)) ended "$pid" && return 0
  done
  return 1
}

# Xvfb picks a free display itself and names it once it accepts
# connections, so no other server on this machine can be taken for ours.
# Without -noreset the server starts afresh each time its last client
# leaves, and refuses the clients that come in meanwhile.
exec {display_fd}<> <(:)
Xvfb -displayfd "$display_fd" -screen 0 800x500x24 -nolisten tcp -noreset >"$work/xvfb.log" 2>&1 &
pids+=($!)
read -r -t $((deadline - SECONDS)) -u "$display_fd" display_number || fail "Xvfb did not start"
exec {display_fd}<&-
export DISPLAY=:$display_number
eventually xdpyinfo || fail "Xvfb did not answer"
openbox >"$work/openbox.log" 2>&1 &
pids+=($!)
trayer --edge bottom --align right --widthtype request >"$work/trayer.log" 2>&1 &
tray=$!
pids+=($tray)
eventually xdotool search --class trayer || fail "no tray"

"$build_dir/tools/zqxdev" device --interval 300 "$work/scans.txt" >"$work/device.out" 2>&1 &
pids+=($!)
printf '%s\n' 4710001000011 9999999999999 >"$work/scans.txt"
eventually grep -q '^device: ' "$work/device.out" || fail "the simulator did not start"
device=$(sed -n 's/^device: //p' "$work/device.out")
"$source_dir/scripts/demo-folder" "$work/demo" "$build_dir" "$device"

(cd "$work/demo" && exec ./ZQXWEB) >"$work/zqxweb.log" 2>&1 &
program=$!
pids+=($program)
eventually visible ZQXR415KP-LM || fail "the window did not open"
window=$(visible ZQXR415KP-LM | head -n 1)

# "連線" at (8, 329), 75 x 25 pixels: the simulator's scans are answered. A
# click that came before the window took input is clicked again; once
# linked, the button is disabled and a second click does nothing.
linked() { grep -q ', COM PORT OPEN' "$work/demo/"ZQXWDB*.log; }
for _ in 1 2 3; do
  xdotool mousemove --sync --window "$window" 45 341 click 1
  waits_until $((SECONDS + 10)) linked && break
done
eventually linked || fail "no run log"
eventually grep -q 'status 04 03 text 錯誤' "$work/device.out" || { cat "$work/device.out"; fail "no answers"; }
grep -q 'status 00 01 text 品名:烏龍茶⏎價格:25⏎' "$work/device.out" || fail "no found answer"

# The close box hides the window; the program and the link go on.
wmctrl -c ZQXR415KP-LM
eventually bash -c "! xdotool search --onlyvisible --name ZQXR415KP-LM" || fail "close did not hide"
kill -0 "$program" || fail "close ended the program"

# A second copy (another folder, the same session) is refused and writes
# nothing; once its box is answered the hidden first window comes forward.
mkdir "$work/second"
cp "$work/demo/ZQXWEB" "$work/second/"
(cd "$work/second" && exec ./ZQXWEB) >"$work/second.log" 2>&1 &
second=$!
eventually visible '警告' || fail "no refusal box"
answer_box '警告' "$second" || fail "the refused copy did not end"
wait "$second" || fail "the refused copy did not end with exit code 0"
[ "$(ls "$work/second")" = ZQXWEB ] || fail "the refused copy wrote files: $(ls "$work/second")"
kill -0 "$program" || fail "the first copy ended"

eventually visible ZQXR415KP-LM || fail "the refused copy did not bring the first window forward"
wmctrl -c ZQXR415KP-LM
eventually bash -c "! xdotool search --onlyvisible --name ZQXR415KP-LM" || fail "close did not hide"

# The tray menu: "還原", a separator, "結束".
read -r tray_x tray_y < <(xdotool search --class trayer | while read -r id; do
  xdotool getwindowgeometry --shell "$id"; done |
  awk -F= '/^X=/{x=$2} /^Y=/{y=$2} /^WIDTH=/{w=$2} /^HEIGHT=/{if (w > 12) print x + w / 2, y + $2 / 2}' | tail -n 1)
# The program's visible windows, one id a line; the tray menu is the one
# that was not there before the right click.
program_windows() { xdotool search --onlyvisible --pid "$program" 2>/dev/null | sort; }
menu_open() { comm -13 <(printf '%s\n' "$windows_before") <(program_windows) | grep -q .; }
# Chooses an entry of the tray menu with KEYS until WINDOW shows. The keys
# go only to a menu that is open; a menu that did not take them is closed
# and opened again.
tray_menu() {
  local keys=$1 window=$2
  for _ in 1 2 3; do
    windows_before=$(program_windows)
    xdotool mousemove --sync "$tray_x" "$tray_y" click 3
    if waits_until $((SECONDS + 10)) menu_open; then
      xdotool key $keys
      waits_until $((SECONDS + 10)) visible "$window" && return 0
    fi
    xdotool key Escape
  done
  return 1
}
tray_menu "Down Return" ZQXR415KP-LM || fail "還原 did not bring the window back"
tray_menu "Up Return" Zqxweb || fail "no quit question"
answer_box Zqxweb "$program" || fail "OK to the quit question did not end the program"
wait "$program" || fail "the program did not end with exit code 0"
iconv -f CP950 -t UTF-8 "$work/demo/ConFig.INI" | grep -q '^LineSpace=0' || fail "the settings were not saved"

# The end of the session (SIGTERM at log-out) ends it without a question and
# without saving.
cp "$work/demo/ConFig.INI" "$work/saved.INI"
(cd "$work/demo" && exec ./ZQXWEB) >"$work/zqxweb2.log" 2>&1 &
program=$!
eventually visible ZQXR415KP-LM || fail "the window did not open again"

# The tray goes away: closing then minimises (the window stays on the
# desktop's list), so that it can be brought back.
kill "$tray"
eventually bash -c "! xdotool search --class trayer" || fail "the tray did not go"
wmctrl -c ZQXR415KP-LM
eventually bash -c "! xdotool search --onlyvisible --name ZQXR415KP-LM" || fail "close did nothing"
wmctrl -l | grep -q ZQXR415KP-LM || fail "close hid the window with no tray to bring it back"
kill -0 "$program" || fail "close ended the program"

kill -TERM "$program"
eventually ended "$program" || fail "SIGTERM did not end the program"
wait "$program" || fail "SIGTERM did not end the program with exit code 0"
cmp -s "$work/demo/ConFig.INI" "$work/saved.INI" || fail "the end of the session saved the settings"
echo "desktop test passed"
