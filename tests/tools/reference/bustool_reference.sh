#!/usr/bin/env bash
# bustool run end to end against the simulated adapter library, with chips
# that answer the same way every run; what it prints, its exit status, the
# bytes on the wire (the transaction log) and the files it leaves are
# compared with the expected ones kept beside this script. The Linux build
# and the Windows build (under Wine) run the same cases against the same
# files, so both are held to the same bytes.
#
#   bustool_reference.sh CASE BUSTOOL SIM_DIR WORK_DIR [WINE]
#
# With BUSTOOL_REFERENCE_CHIP=ft232h (or another FTSIM_CHIP) the simulated
# adapter is that chip and the link runs its MPSSE: the same expected files
# hold, but for the polls of a write cycle, whose count follows the bus time
# of a probe: there a run of the same probe counts as one.
#
# SIM_DIR holds the simulated library (libftd2xx.so, or Ftd2xx.dll with
# WINE). With BUSTOOL_REFERENCE_UPDATE=1 (Linux only) the case's expected
# files are written from this run instead.
#
# Text goes to the console as each system writes it: on Windows every line
# ends in CR LF (the C runtime's text mode), so the expected text is compared
# there with each LF written as CR LF and nothing else changed. Files are
# bytes: identical on both, whatever they hold.
set -euo pipefail

case_name=$1 bustool=$(realpath "$2") sim_dir=$(realpath "$3") work=$4 wine=${5:-}
expected=$(cd "$(dirname "$0")" && pwd)/$case_name
work="$work/$case_name"
update=${BUSTOOL_REFERENCE_UPDATE:-0}
chip=${BUSTOOL_REFERENCE_CHIP:-}
[ -z "$chip" ] || [ "$update" != 1 ] || fail "expected files are written from the FT232R run only"

fail() {
  echo "FAIL ($case_name): $*" >&2
  [ ! -f "$work/status" ] || echo "bustool's exit status: $(cat "$work/status")" >&2
  [ ! -s "$work/stderr" ] || { echo "--- its stderr" >&2; cat -A "$work/stderr" >&2; }
  exit 1
}

[ -d "$expected" ] || [ "$update" = 1 ] || fail "no expected files in $expected"
[ -z "$wine" ] || [ "$update" != 1 ] || fail "expected files are written from the Linux build only"
rm -rf "$work"
mkdir -p "$work"
cd "$work"

# The EEPROM image the cases start from or load: byte i is (37 i + i / 256)
# modulo 256, every value on each 256-byte stretch, LF, CR and Ctrl+Z (0x1a)
# among them, which a file opened in text mode would change or stop at.
eeprom_bytes=2048
write_image() {
  local i escaped=""
  for ((i = 0; i < eeprom_bytes; i++)); do
    printf -v escaped '%s\\%03o' "$escaped" $(((37 * i + i / 256) % 256))
  done
  printf '%b' "$escaped" >"$1"
}

# File names in UTF-8, whatever the caller's locale.
export LC_ALL=C.UTF-8
# Only the case's own settings reach the simulated chips.
while read -r name; do
  unset "$name"
done < <(compgen -e | grep -E '^(FTSIM_|BUSTOOL_TEST_)' || true)
# The chip model at its defaults (1 ms per USB request, the latency timer as
# the link sets it); the chips' own waits (a conversion, the thermometer's
# copy of its configuration into its EEPROM, an EEPROM write cycle) counted
# in reads or polls, so that the transaction log is the same however fast
# the machine and its clock are.
export FTSIM_CONVERSION=2reads FTSIM_THERM_WRITE=2reads FTSIM_WRITE_CYCLE=2polls FTSIM_LOG=bus.log
[ -z "$chip" ] || export FTSIM_CHIP=$chip

arguments=()
made=()  # files the command makes
case $case_name in
  # The grid of a bus with two thermometers and the EEPROM's eight blocks.
  scan)
    export FTSIM_DEVICES=therm:0,therm:3,eeprom
    arguments=(scan)
    ;;
  # The thermometer at 0x96, below zero: -5.00 and, from its counters, -4.65.
  temp)
    export FTSIM_DEVICES=therm:3 FTSIM_TEMP_RAW=0xFB,0,40,100
    arguments=(temp 3)
    ;;
  # A clock stopped at a known time.
  rtc_get)
    export FTSIM_DEVICES=clock FTSIM_CLOCK="2026-12-12 13:23:30 frozen"
    arguments=(rtc get)
    ;;
  # Nothing answers at the clock's address: a message and status 2.
  rtc_get_no_clock)
    export FTSIM_DEVICES=therm
    arguments=(rtc get)
    ;;
  # The whole chip into a file that exists already: it is replaced, and no
  # temporary file is left beside it.
  eeprom_save)
    export FTSIM_DEVICES=therm,eeprom FTSIM_EEPROM=chip.bin
    write_image chip.bin
    printf 'older\n' >saved.bin
    arguments=(eeprom save saved.bin)
    ;;
  # A new file whose name has an accent: made under that name (Wine hands
  # the program its command line in the ANSI code page, 1252 under
  # LC_ALL=C.UTF-8, and names the Linux file in UTF-8).
  eeprom_save_accented_name)
    export FTSIM_DEVICES=therm,eeprom FTSIM_EEPROM=chip.bin
    write_image chip.bin
    arguments=(eeprom save "relevé.bin")
    made=("relevé.bin")
    ;;
  # A temperature log as temp watch writes it on Windows (CR LF), with a
  # failed row, drawn as a chart: the same bytes on both.
  plot)
    printf '%s\r\n' time,address,temp_c,temp_hr_c,tl_c,th_c,thf,tlf,error \
      2026-12-12T14:39:03.839+01:00,0x90,-5.00,-5.00,10.00,15.00,0,1, \
      2026-12-12T14:39:03.839+01:00,0x96,21.50,21.50,10.00,15.00,1,0, \
      "2026-12-12T14:39:04.839+01:00,0x90,,,10.00,15.00,,,pas de reponse au lancement de la conversion" \
      2026-12-12T14:39:04.839+01:00,0x96,21.50,21.50,10.00,15.00,1,0, \
      2026-12-12T14:39:05.840+01:00,0x90,-5.00,-5.00,10.00,15.00,0,1, \
      2026-12-12T14:39:05.840+01:00,0x96,21.50,21.50,10.00,15.00,1,0, >log.csv
    arguments=(plot log.csv chart.svg)
    made=(chart.svg)
    ;;
  # The image into an erased chip, verified by the command's read-back; the
  # chip's contents are what the simulated library writes back at exit.
  eeprom_load)
    export FTSIM_DEVICES=therm,eeprom FTSIM_EEPROM=chip.bin
    write_image image.bin
    arguments=(-y eeprom load image.bin)
    ;;
  *)
    fail "unknown case"
    ;;
esac
files_before=$(ls)

# Wine under user-mode emulation starts programs this many times slower.
limit=$((120 * ${THERMO_WINE_SLOWDOWN:-1}))
status=0
if [ -n "$wine" ]; then
  # Wine's own diagnostics would land in the program's standard error.
  WINEPATH="Z:${sim_dir//\//\\}" WINEDEBUG=-all timeout "$limit" "$wine" "$bustool" "${arguments[@]}" \
    </dev/null >stdout 2>stderr || status=$?
else
  LD_LIBRARY_PATH="$sim_dir" timeout "$limit" "$bustool" "${arguments[@]}" \
    </dev/null >stdout 2>stderr || status=$?
fi
[ "$status" -ne 124 ] || fail "bustool still running after $limit s"
echo "$status" >status
# A command that never opens the adapter leaves no log: nothing was sent.
[ -f bus.log ] || : >bus.log

case $case_name in
  eeprom_save)
    write_image image.bin
    cmp image.bin saved.bin || fail "saved.bin is not the chip's image"
    cmp image.bin chip.bin || fail "the chip changed while it was read"
    rm image.bin
    ;;
  eeprom_save_accented_name)
    cmp chip.bin "relevé.bin" || fail "relevé.bin is not the chip's image"
    ;;
  eeprom_load)
    cmp image.bin chip.bin || fail "the chip does not hold the image it was loaded with"
    ;;
esac
# Besides what the case and the command made: the outputs, and the chip's
# file, written back by the simulated library at exit.
files_after=$(ls)
files_kept=$({
  [ -z "$files_before" ] || echo "$files_before"
  printf '%s\n' "${made[@]}" bus.log status stderr stdout ${FTSIM_EEPROM:+"$FTSIM_EEPROM"}
} | sort -u)
[ "$files_after" = "$files_kept" ] || fail "files left: ${files_after//$'\n'/ }"

if [ "$update" = 1 ]; then
  mkdir -p "$expected"
  cp stdout stderr status bus.log "$expected/"
  [ "$case_name" != plot ] || cp chart.svg "$expected/"
  echo "expected files of $case_name written"
  exit 0
fi

# compare NAME: the run's NAME against the expected one; text with CR LF line
# ends under Wine.
compare() {
  local name=$1 want="$expected/$1"
  if [ -n "$wine" ]; then
    sed -z 's/\n/\r\n/g' "$want" >"$name.expected"
    want="$name.expected"
  fi
  if [ -n "$chip" ] && [ "$name" = bus.log ]; then
    uniq "$want" >"$name.expected"
    want="$name.expected"
    uniq bus.log >bus.log.runs
    mv bus.log.runs bus.log
  fi
  if ! cmp -s "$want" "$name"; then
    diff -a <(cat -A "$want") <(cat -A "$name") >&2 || true
    fail "$name differs from $expected/$name"
  fi
}
compare stdout
compare stderr
compare bus.log
[ "$case_name" != plot ] || cmp "$expected/chart.svg" chart.svg || fail "chart.svg differs from $expected/chart.svg"
# The status is a number, not console text.
[ "$status" = "$(cat "$expected/status")" ] || fail "exit status $status, expected $(cat "$expected/status")"
echo "ok ($case_name)"
