# shellcheck shell=bash
# Sourced by the scripts in scripts/: the handling of their command line, and
# the compiler launcher of their builds.

# The usage of the running script: the comment at its top.
script_usage() {
  sed -n '2,/^[^#]/s/^# \{0,1\}//p' "$0"
}

# Says what was wrong with the command line and how to call the script, then
# ends it with status 2, before it has done anything.
script_refuse() {
  echo "$(basename "$0"): $1" >&2
  script_usage >&2
  exit 2
}

# script_arguments MIN MAX "$@": answers -h and --help with the usage (exit 0);
# refuses any other option and fewer than MIN or more than MAX arguments.
script_arguments() {
  local min=$1 max=$2 arg
  shift 2
  for arg in "$@"; do
    case "$arg" in -h | --help) script_usage; exit 0 ;; esac
  done
  for arg in "$@"; do
    case "$arg" in -*) script_refuse "unknown option: $arg" ;; esac
  done
  if [ "$max" -eq 0 ] && [ $# -gt 0 ]; then script_refuse "takes no arguments"; fi
  if [ $# -lt "$min" ] || [ $# -gt "$max" ]; then
    script_refuse "takes $min to $max arguments, not $#"
  fi
}

# The CMake option that compiles through ccache when it is installed, so that
# a build after a small change (or in a fresh build folder) reuses what an
# earlier one compiled. The cache is ccache's own (~/.cache/ccache). Without
# ccache the option clears a launcher left in the build folder's cache.
# Paths are hashed relative to the checkout, so a clone in another folder
# (each CI run has a fresh one) reuses the cache too.
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$(cd "$(dirname "$0")/.." && pwd)}"
export CCACHE_NOHASHDIR="${CCACHE_NOHASHDIR:-1}"
compiler_launcher() {
  local launcher=
  if command -v ccache >/dev/null 2>&1; then launcher=ccache; fi
  echo "-DCMAKE_CXX_COMPILER_LAUNCHER=$launcher"
}
