#!/usr/bin/env bash
# Runs a Windows test program under Wine: the emulator of the Windows cross
# builds' tests (see cross-tests.cmake).
#
#   wine_test.sh WINE PROGRAM [ARGS...]
#
# Wine's own loader now and then dies of SIGSEGV while a finished program's
# process is torn down (seen with 32-bit Wine 8.0 on a busy machine, a few
# test programs in a thousand): the program's whole output is there,
# "[  PASSED  ]" included, and the status is the Unix signal's, not a Windows
# exception's. Only such a run is made once more, and it says so; a failed
# test, a Windows exception or a crash before the end stands.
set -uo pipefail

output=$(mktemp)
trap 'rm -f "$output"' EXIT

"$@" 2>&1 | tee "$output"
status=${PIPESTATUS[0]}
readonly sigsegv_status=139
if [ "$status" -eq "$sigsegv_status" ] && grep -q '^\[  PASSED  \]' "$output" && ! grep -q '^\[  FAILED  \]' "$output"; then
  echo "wine_test.sh: Wine died of SIGSEGV after the program had passed; running it once more"
  "$@"
  status=$?
fi
exit "$status"
