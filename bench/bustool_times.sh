#!/usr/bin/env bash
# bustool's commands timed as a user runs them, whole processes, on the
# simulated adapter at its default timing (no FTSIM_LATENCY_US: 1 ms per
# adapter call, pin states at 16 x the baud setting, samples back in the
# driver's read requests, a request its packets do not fill held for the
# latency timer, the EEPROM's 5 ms write cycle):
#
#   bench/bustool_times.sh             Release build in build/ev, then time it
#   bench/bustool_times.sh BUILD_DIR   time the bustool already built there
#
# RUNS (default 5) runs of each command; the median is shown, in seconds.
# PACING=irregular:100%-150% (any FTSIM_PACING value) runs them with the pin
# states long and irregular; irregular:150%-150% is that bound's worst case.
# CHIP=ft232h (any FTSIM_CHIP value) times them on that chip (its MPSSE where
# it has one); SPEED=400k runs the bus commands with that --speed.
# `--help` opens no bus: what starting the process costs. The bus time of
# each command alone (no process start, no I2C_Open) is bursts_bench's
# "bus/..." (bench/run.sh). With BUILD_DIR holding calls_bench, the reading
# cycle's adapter calls are shown too.
#
# What each figure holds. On the simulated D2XX library: bustool's process
# from the shell's fork to its exit (exec, the dynamic loader, the library,
# the command's adapter calls). Where the build has ftsim_usbfs (umockdev
# installed) and the libftdi adapter library, the same commands are timed on
# that library through the real libusb and libftdi, against the same
# simulated chip behind umockdev's usbfs emulation (docs/libftdi.md), in two
# columns: "bustool alone", its process from ftsim_usbfs's fork to its exit,
# as ftsim_usbfs measures it (FTSIM_USB_CHILD_TIME): the same span as on the
# D2XX library, with umockdev's library preloaded in it; and "whole run",
# ftsim_usbfs as the shell sees it, its own start and the testbed's making
# and removal added. LIBFTDI_DIR=<folder of a libftd2xx.so> times
# another build of that library (an older commit's, say) the same way.
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${RUNS:-5}
pacing=${PACING:-exact}
chip=${CHIP:-}
speed=${SPEED:-}
if [ $# -eq 0 ]; then
  build=build/ev
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTHERMO_BENCH=ON >/dev/null
  cmake --build "$build" --target bustool ftd2xx_sim calls_bench >/dev/null
  cmake --build "$build" --target ftsim_usbfs ftd2xx_libftdi >/dev/null 2>&1 || true
else
  build=$1
fi
tool=$build/bin/bustool
[ -x "$tool" ] || { echo "no bustool in $build/bin" >&2; exit 1; }

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
# Only the variables named below: the default bus and the default timing.
for name in $(env | sed -n 's/^\(FTSIM_[A-Z_]*\)=.*/\1/p'); do unset "$name"; done
case $build in
  /*) export LD_LIBRARY_PATH=$build/sim/lib ;;
  *) export LD_LIBRARY_PATH=$PWD/$build/sim/lib ;;
esac
head -c 2048 /dev/urandom >"$tmp/image.bin"

# What bustool runs under: nothing for the simulated D2XX library, ftsim_usbfs
# for the libftdi path.
runner=()

# median_seconds VAR=VALUE... -- ARGS...: runs bustool ARGS `runs` times and
# prints the median wall time; under ftsim_usbfs, then the median of the
# times it reports for bustool alone.
median_seconds() {
  local settings=()
  while [ "$1" != "--" ]; do settings+=("$1"); shift; done
  shift
  local times=() own=()
  for _ in $(seq "$runs"); do
    local start end
    rm -f "$tmp/child_us"
    start=${EPOCHREALTIME/[.,]/}
    if ! (export FTSIM_PACING="$pacing" FTSIM_USB_CHILD_TIME="$tmp/child_us" ${chip:+FTSIM_CHIP="$chip"} ${settings[@]+"${settings[@]}"}
      exec ${runner[@]+"${runner[@]}"} "$tool" ${speed:+--speed "$speed"} "$@") >"$tmp/out" 2>"$tmp/err"; then
      echo "bustool $* failed:" >&2
      cat "$tmp/err" >&2
      exit 1
    fi
    end=${EPOCHREALTIME/[.,]/}
    times+=($((end - start)))
    if [ -s "$tmp/child_us" ]; then
      own+=("$(cat "$tmp/child_us")")
    fi
  done
  median "${times[@]}"
  if [ ${#own[@]} -gt 0 ]; then
    printf ' '
    median "${own[@]}"
  fi
}

# median MICROSECONDS...: their median, in seconds.
median() {
  printf '%s\n' "$@" | sort -n | sed -n "$((($# + 1) / 2))p" | awk '{ printf "%.3f", $1 / 1e6 }'
}

row() {
  local label=$1 seconds
  shift
  seconds=$(median_seconds "$@") || exit 1
  printf '| %-40s | %8s |\n' "$label" "$seconds"
}

# The libftdi path's row: bustool alone, then the whole run under the harness.
row2() {
  local label=$1 medians whole own
  shift
  medians=$(median_seconds "$@") || exit 1
  read -r whole own <<<"$medians"
  printf '| %-40s | %8s | %8s |\n' "$label" "${own:-?}" "$whole"
}

echo "bustool on the simulated adapter${chip:+ ($chip)}, default timing, pacing $pacing${speed:+, --speed $speed}; median of $runs runs, seconds"
echo "machine load at the start: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores"
printf '| %-40s | %8s |\n|---|---:|\n' command seconds
row '`bustool --help` (process start, no bus)' -- --help
row '`bustool eeprom save` (2 KB)' -- eeprom save "$tmp/saved.bin"
row '`bustool -y eeprom load` (2 KB, verified)' -- -y eeprom load "$tmp/image.bin"
row '`bustool scan`' -- scan
row '`bustool rtc get`' FTSIM_DEVICES=therm,clock -- rtc get

libftdi_dir=${LIBFTDI_DIR:-$build/adapters/libftdi/lib}
case $libftdi_dir in
  /*) ;;
  *) libftdi_dir=$PWD/$libftdi_dir ;;
esac
if [ -x "$build/bin/ftsim_usbfs" ] && [ -e "$libftdi_dir/libftd2xx.so" ]; then
  echo
  echo "the same on the libftdi adapter ($libftdi_dir), real libusb and libftdi, usbfs emulated by umockdev"
  echo "(bustool alone: its process from ftsim_usbfs's fork to its exit, umockdev's preload in it; whole run: ftsim_usbfs as the shell sees it)"
  printf '| %-40s | %8s | %8s |\n|---|---:|---:|\n' command 'bustool alone' 'whole run'
  runner=("$build/bin/ftsim_usbfs")
  d2xx_dir=$LD_LIBRARY_PATH
  export LD_LIBRARY_PATH=$libftdi_dir
  row2 '`bustool --help` (process start, no bus)' -- --help
  row2 '`bustool eeprom save` (2 KB)' -- eeprom save "$tmp/saved.bin"
  row2 '`bustool -y eeprom load` (2 KB, verified)' -- -y eeprom load "$tmp/image.bin"
  row2 '`bustool scan`' -- scan
  row2 '`bustool rtc get`' FTSIM_DEVICES=therm,clock -- rtc get
  runner=()
  export LD_LIBRARY_PATH=$d2xx_dir
fi
echo "machine load at the end: $(cut -d' ' -f1-3 /proc/loadavg)"

if [ -x "$build/bin/calls_bench" ]; then
  echo
  echo "thermo's reading cycle (calls_bench):"
  "$build/bin/calls_bench" --benchmark_filter='reading cycle' --benchmark_color=false 2>/dev/null |
    grep -o 'pin_reads=[0-9.k]*\|[^_]writes=[0-9.k]*' | tr '\n' ' '
  echo
fi
