#!/usr/bin/env bash
# Runs a Windows test program under Wine: the emulator of the Windows cross
# builds' tests (see cross-tests.cmake).
#
#   wine_test.sh WINE PROGRAM [ARGS...]
#
# Two failures of Wine itself, not of the program, make it run once more, and
# it says so:
# - Wine's own loader now and then dies of SIGSEGV while a finished program's
#   process is torn down (seen with 32-bit Wine 8.0 on a busy machine, a few
#   test programs in a thousand): the program's whole output is there,
#   "[  PASSED  ]" included, and the status is the Unix signal's, not a
#   Windows exception's.
# - Debian's Wine has no preloader to keep the address 0x7ffe0000 free for
#   the page every Windows process shares with the system; now and then
#   (64-bit Wine 8.0, one test program in several hundred) something of the
#   loader's own lies there, and Wine gives up with "failed to map the shared
#   user data" before the program starts: it printed nothing.
# A failed test, a Windows exception or a crash before the end stands.
set -uo pipefail

output=$(mktemp)
trap 'rm -f "$output"' EXIT

"$@" 2>&1 | tee "$output"
status=${PIPESTATUS[0]}
readonly sigsegv_status=139
again=""
if [ "$status" -eq "$sigsegv_status" ] && grep -q '^\[  PASSED  \]' "$output" && ! grep -q '^\[  FAILED  \]' "$output"; then
  again="Wine died of SIGSEGV after the program had passed"
elif [ "$status" -ne 0 ] && grep -q 'wine: failed to map the shared user data' "$output" &&
  ! grep -q '^\[==========\]' "$output"; then
  again="Wine could not set up the process, the program never ran"
fi
if [ -n "$again" ]; then
  echo "wine_test.sh: $again; running it once more"
  "$@"
  status=$?
fi
exit "$status"
