# shellcheck shell=bash
# Sourced by scripts/test-windows-installer: the installed ZQXWEB.exe as a
# person uses it, on a virtual desktop (Xvfb with openbox) under Wine, the
# reader on COM5. Uses what that script set up: $run, $dir, $dir_win,
# $WINEPREFIX, $testdata, $run/reader (the reader's end), fail, step, eventually,
# answer_text N (the text of the Nth answer the reader got) and answers (how
# many it got).
# shellcheck disable=SC2154 # run, dir and helpers are the sourcing script's

# Positions in the window's client area (pixels at 96 DPI), the middle of:
desktop_connect=(45 341)     # "連線" at (8, 329), 75 x 25
desktop_disconnect=(126 341) # "中斷" at (89, 329)
desktop_quit=(411 341)       # "結束" at (374, 329)
desktop_database_tab=(38 20) # the first page's tab, "資料庫"
desktop_excel_node=(87 146)  # the kind tree's node EXCEL on page "資料庫"
desktop_file_field=(366 103) # the file path field of page "資料庫"

desktop_visible() { xdotool search --onlyvisible --name "$1"; }
desktop_click() { xdotool mousemove --window "$desktop_window" "$1" "$2" click 1; }
# Clicks at X Y in the window every 2 s until a window titled TITLE shows, for
# at most a minute: a click that reaches Wine while it is busy can be lost.
desktop_click_until_shown() {
  local title=$1 x=$2 y=$3
  for _ in $(seq 30); do
    desktop_click "$x" "$y" || true
    for _ in $(seq 20); do
      desktop_visible "$title" >/dev/null 2>&1 && return 0
      sleep 0.1
    done
  done
  return 1
}
# Answers the box titled TITLE with Enter until the process PID ends, for at
# most 60 seconds; then the process must have ended with exit code 0. Enter is
# pressed on the keyboard (XTEST) only while the box is the active window: a
# key sent to the box's X window instead (XSendEvent) left Wine with a key
# that answered the next box of another program. A press the box missed is
# repeated once it has had 3 s to close.
desktop_answer_until_end() {
  local title=$1 pid=$2 box
  for _ in $(seq 120); do
    kill -0 "$pid" 2>/dev/null || break
    box=$(desktop_visible "$title" | head -n 1)
    if [ -n "$box" ] && timeout 5 xdotool windowactivate --sync "$box" >/dev/null 2>&1 &&
      [ "$(xdotool getactivewindow 2>/dev/null)" = "$box" ]; then
      xdotool key Return
      for _ in $(seq 30); do desktop_visible "$title" >/dev/null 2>&1 || break; sleep 0.1; done
    fi
    sleep 0.5
  done
  if kill -0 "$pid" 2>/dev/null; then
    kill "$pid" 2>/dev/null || true
    return 1
  fi
  wait "$pid"
}
desktop_answers_reach() { [ "$(answers)" -ge "$1" ]; }

# Scans LINES (one a line) and checks that the answers are TEXTS, in order.
desktop_scan() {
  local lines=$1 first
  shift
  first=$(($(answers) + 1))
  printf '%s\r\n' "${lines//$'\n'/$'\r\n'}" >"$run/reader"
  eventually desktop_answers_reach $((first + $# - 1)) || fail "ZQXWEB.exe gave no answers to $lines"
  local n=$first text
  for text in "$@"; do
    [ "$(answer_text "$n")" = "$text" ] || fail "answer $n to '$lines' is '$(answer_text "$n")', not '$text'"
    n=$((n + 1))
  done
}

desktop_test() {
  local tool
  for tool in Xvfb openbox xdotool xdpyinfo; do
    command -v "$tool" >/dev/null || fail "the desktop test needs $tool (scripts/install-windows-deps)"
  done
  local mdb=$testdata/testodbc.mdb
  [ -s "$mdb" ] || fail "the desktop test needs testodbc.mdb (scripts/fetch-test-data)"
  # The workbook's sheet has the Access table's name and columns, so that
  # changing the kind is all it takes to look up in the other file.
  /usr/bin/python3 - "$run/book.xls" <<'PY' || fail "cannot write the workbook (python3-xlwt)"
import sys, xlwt
wb = xlwt.Workbook()
sheet = wb.add_sheet("FPdev")
for col, value in enumerate(["id", "UserName"]):
    sheet.write(0, col, value)
sheet.write(1, 0, "77")
sheet.write(1, 1, "excel user")
wb.save(sys.argv[1])
PY
  local mdb_win="Z:${mdb//\//\\}" xls_win="Z:${run//\//\\}\\book.xls"
  printf '%s\r\n' '[COM]' 'COM=COM5' '[database]' 'dbType=2' "dbfileName=$mdb_win" 'comp=1' \
    'cmptable=FPdev' 'cmpfield=UserName' 'compret1=1' 'filedName1==' 'cmpretfield1=id' \
    '[Message]' 'AUTO=1' 'AUTOClose=3' >"$dir/ConFig.INI"

  exec {display_fd}<> <(:)
  Xvfb -displayfd "$display_fd" -screen 0 800x500x24 -nolisten tcp -noreset >"$run/xvfb.log" 2>&1 &
  helpers+=($!)
  local display_number
  read -r -t 20 -u "$display_fd" display_number || fail "Xvfb did not start"
  exec {display_fd}<&-
  export DISPLAY=:$display_number
  eventually xdpyinfo || fail "Xvfb did not answer"
  # Wine's desktop process belongs to the wineserver that started it: one
  # started by the earlier steps, without a display, would keep the window
  # off this one. A new wineserver starts a desktop on this display.
  wineserver -k 2>/dev/null || true
  wineserver -w 2>/dev/null || true
  wineserver -p >>"$run/wineserver.log" 2>&1
  openbox >"$run/openbox.log" 2>&1 &
  helpers+=($!)

  step "ZQXWEB.exe: 連線, scans answered from the Access file"
  wine "$dir/ZQXWEB.exe" >"$run/zqxweb.log" 2>&1 &
  local program=$!
  helpers+=("$program")
  # Wine's first window in a new prefix starts its display driver and desktop:
  # on a loaded machine that takes a while.
  local waited
  for waited in $(seq 240); do desktop_visible ZQXR415KP-LM >/dev/null 2>&1 && break; sleep 0.5; done
  if ! desktop_visible ZQXR415KP-LM >/dev/null 2>&1; then
    echo "--- ZQXWEB.exe's output:" >&2
    cat "$run/zqxweb.log" >&2 || true
    echo "--- windows shown: $(xdotool search --onlyvisible --name . getwindowname %@ 2>/dev/null | tr '\n' '|')" >&2
    echo "--- running: $(wine tasklist 2>/dev/null | tr -d '\r' | awk '{print $1}' | tr '\n' ' ')" >&2
    fail "the window did not open in $((waited / 2)) s"
  fi
  desktop_window=$(desktop_visible ZQXR415KP-LM | head -n 1)
  desktop_click "${desktop_connect[@]}"
  desktop_scan $'jonas maebe\nexcel user' '=6' '錯誤'
  eventually grep -q ', COM PORT OPEN' "$dir"/ZQXWDB*.log || fail "no run log"

  step "ZQXWEB.exe: the kind changed to EXCEL in the window, scans answered from the workbook"
  desktop_click "${desktop_disconnect[@]}"
  sleep 1
  desktop_click "${desktop_database_tab[@]}"
  sleep 1
  desktop_click "${desktop_excel_node[@]}"
  desktop_click "${desktop_file_field[@]}"
  xdotool key --window "$desktop_window" End shift+Home BackSpace
  xdotool type --window "$desktop_window" --delay 30 "$xls_win"
  desktop_click "${desktop_connect[@]}"
  desktop_scan $'excel user\njonas maebe' '=77' '錯誤'

  step "ZQXWEB.exe: a second copy is refused"
  ls -l --time-style=full-iso "$dir" >"$run/before-second"
  wine "$dir/ZQXWEB.exe" >"$run/second.log" 2>&1 &
  local second=$!
  eventually desktop_visible '警告' || fail "no refusal box"
  desktop_answer_until_end '警告' "$second" || fail "the refused copy did not end with exit code 0"
  [ "$(ls -l --time-style=full-iso "$dir")" = "$(cat "$run/before-second")" ] || fail "the refused copy wrote files"
  kill -0 "$program" || fail "the first copy ended"

  step "ZQXWEB.exe: 結束 answered OK saves the settings"
  desktop_click_until_shown Zqxweb "${desktop_quit[@]}" || fail "no quit question"
  desktop_answer_until_end Zqxweb "$program" || fail "ZQXWEB.exe did not end with exit code 0 after the quit question"
  local saved
  saved=$(iconv -f CP950 -t UTF-8 "$dir/ConFig.INI" | tr -d '\r')
  grep -qx 'dbType=3' <<<"$saved" || fail "the kind was not saved: $saved"
  grep -qxF "dbfileName=$xls_win" <<<"$saved" || fail "the workbook's path was not saved: $saved"
  unset DISPLAY
}
