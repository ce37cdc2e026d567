#!/usr/bin/env bash
# The command lines of the scripts, on a scratch copy of scripts/ and .ci/:
# every script answers -h and --help with its usage and refuses an unknown
# option with status 2, in both cases without writing a file or running a
# tool; .ci/run ends at the first step that fails, with its failure; and
# scripts/run builds the window without a display, showing the build.
# Usage: scripts_test.sh SOURCE_DIR
set -euo pipefail
source_dir=$1
work=$(mktemp -d "${TMPDIR:-/tmp}/zqx-scripts-XXXXXX")
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAILED: $*" >&2; failures=$((failures + 1)); }

copy=$work/repo
mkdir -p "$copy" "$work/home" "$work/tmp" "$work/bin"
cp -r "$source_dir/scripts" "$source_dir/.ci" "$copy/"

# Stand-ins for the tools that would change this machine or run for long:
# each notes that it ran, and fails.
for tool in apt-get apt-cache sudo cmake ctest make locale-gen dpkg-deb Xvfb openbox \
  wine wineserver wineboot socat sqlite3 clang++ runuser initdb pg_ctl iconv import; do
  printf '#!/bin/sh\necho "%s $*" >>"%s/ran"\nexit 1\n' "$tool" "$work" >"$work/bin/$tool"
  chmod +x "$work/bin/$tool"
done

# Every file and folder a script could write: the copy, its home, its
# temporary folder.
snapshot() { find "$copy" "$work/home" "$work/tmp" -printf '%p %s %T@\n' | sort; }

# Runs a script of the copy from the copy's top, in an environment whose
# writable places are all in the snapshot.
run_script() {
  (cd "$copy" && env -u DISPLAY -u WAYLAND_DISPLAY HOME="$work/home" TMPDIR="$work/tmp" \
    PATH="$work/bin:$PATH" ZQX_PG_STATE="$work/tmp/pg" ZQX_DEMO_DIR="$work/home/demo" \
    timeout 30 "$@" </dev/null >"$work/out" 2>"$work/err")
}

before=$(snapshot)
for script in "$copy"/scripts/*; do
  [ -f "$script" ] && [ -x "$script" ] || continue
  name=scripts/$(basename "$script")
  for args in --help -h --no-such-option; do
    status=0
    run_script "$name" "$args" || status=$?
    case "$args" in
      --no-such-option)
        [ "$status" = 2 ] || fail "$name $args: exit $status, not 2"
        grep -q 'Usage:' "$work/err" || fail "$name $args: no usage on standard error"
        ;;
      *)
        [ "$status" = 0 ] || fail "$name $args: exit $status, not 0"
        grep -q 'Usage:' "$work/out" || fail "$name $args: no usage on standard output"
        ;;
    esac
    if [ -e "$work/ran" ]; then
      fail "$name $args ran: $(cat "$work/ran")"
      rm -f "$work/ran"
    fi
    after=$(snapshot)
    if [ "$after" != "$before" ]; then
      fail "$name $args wrote: $(diff <(echo "$before") <(echo "$after") | grep '^[<>]' | head -n 5)"
      rm -rf "${work:?}/repo" "${work:?}/home" "${work:?}/tmp"
      mkdir -p "$copy" "$work/home" "$work/tmp"
      cp -r "$source_dir/scripts" "$source_dir/.ci" "$copy/"
      before=$(snapshot)
    fi
  done
done

# .ci/run with every script replaced by one that notes its name and fails
# when it is the step named in FAIL_STEP.
ci=$work/ci
mkdir -p "$ci/scripts"
cp -r "$source_dir/.ci" "$ci/"
for script in "$source_dir"/scripts/*; do
  [ -f "$script" ] && [ -x "$script" ] || continue
  printf '#!/bin/sh\nbasename "$0" >>"$CI_LOG"\n[ "$(basename "$0")" != "$FAIL_STEP" ]\n' \
    >"$ci/scripts/$(basename "$script")"
  chmod +x "$ci/scripts/$(basename "$script")"
done
ci_run() {  # FAIL_STEP: prints the steps run, then the status
  local status=0
  rm -f "$work/ci.log"
  CI_LOG=$work/ci.log FAIL_STEP=$1 PATH="$work/bin:$PATH" timeout 30 "$ci/.ci/run" >/dev/null 2>&1 ||
    status=$?
  [ -f "$work/ci.log" ] && tr '\n' ' ' <"$work/ci.log"
  echo "status $status"
}

all=$(ci_run none)
steps=${all% status *}
[ "${all##* status }" = 0 ] || fail ".ci/run with every step passing: $all"
echo "$steps" | grep -q 'install-deps test .*install-windows-deps test-windows' ||
  fail ".ci/run does not run the tests after installing: $steps"
expected=
for step in $steps; do
  expected+="$step "
  got=$(ci_run "$step")
  [ "$got" != "${expected}status 0" ] && [ "${got% status *}" = "${expected% }" ] ||
    fail ".ci/run with $step failing ran: $got (expected ${expected}and a failure)"
done

# scripts/run without a display builds the window too, where the build has
# it, and shows the build's progress. A stand-in cmake notes its arguments
# and prints a progress line; the run ends at the demo folder's database
# (the stand-in sqlite3 fails), after the build.
demo=$work/demo
mkdir -p "$demo/build" "$demo/bin"
cp -r "$source_dir/scripts" "$demo/"
echo 'ZQX_BUILD_WINDOW:BOOL=ON' >"$demo/build/CMakeCache.txt"
printf '#!/bin/sh
echo "$*" >>"%s/cmake.log"
echo "[ 50%%] Building CXX object"
' "$work" \
  >"$demo/bin/cmake"
chmod +x "$demo/bin/cmake"
(cd "$demo" && env -u DISPLAY -u WAYLAND_DISPLAY HOME="$work/home" ZQX_DEMO_DIR="$work/home/demo" \
  PATH="$demo/bin:$work/bin:$PATH" timeout 30 scripts/run --headless </dev/null >"$work/out" 2>&1) || true
grep -q -- '--build .*--target .*ZQXWEB' "$work/cmake.log" ||
  fail "scripts/run without a display does not build ZQXWEB: $(cat "$work/cmake.log")"
grep -q 'Building CXX object' "$work/out" || fail "scripts/run hides the build's progress"

[ "$failures" = 0 ] || { echo "$failures failures" >&2; exit 1; }
echo "all scripts answer --help and -h and refuse unknown options; .ci/run stops at a failure; scripts/run builds the window"
