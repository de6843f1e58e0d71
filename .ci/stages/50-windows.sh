# Windows builds with mingw-w64, tests under Wine. Sourced by .ci/run after
# the Linux tests (stage, quietly and install_packages come from there).
#
# windows-x86, the program's own platform, is always built with warnings as
# errors, its DLL exports and imports are checked, and its whole suite runs
# under 32-bit Wine:
# - where the kernel runs 32-bit x86 code: each test on its own;
# - otherwise 32-bit Wine runs through qemu-i386, registered with binfmt_misc
#   for i386 ELF programs. Every program then takes seconds to start (a start
#   for each test made the suite take 16 min on a 2-core machine), so each
#   test program runs once with all its tests, with time limits to match,
#   and the whole suite runs again test by test on windows-x64 under 64-bit
#   Wine.
# THERMO_CI_X86=emulated takes the second road on any machine (to try it).
# One Wine prefix and one Wine server serve the whole stage.

# True if this machine runs 32-bit x86 programs, natively or through a
# binfmt_misc handler. A minimal 32-bit ELF whose entry point is exit(0)
# through int 0x80 (93 bytes).
runs_32bit_code() {
  local probe status=0
  probe=$(mktemp)
  printf '\x7fELF\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\x03\x00\x01\x00\x00\x00\x54\x80\x04\x08\x34\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x34\x00\x20\x00\x01\x00\x00\x00\x00\x00\x00\x00\x01\x00\x00\x00\x00\x00\x00\x00\x00\x80\x04\x08\x00\x80\x04\x08\x5d\x00\x00\x00\x5d\x00\x00\x00\x05\x00\x00\x00\x00\x10\x00\x00\xb8\x01\x00\x00\x00\x31\xdb\xcd\x80' >"$probe"
  chmod +x "$probe"
  "$probe" 2>/dev/null || status=$?
  rm -f "$probe"
  [ "$status" -eq 0 ]
}

windows_binfmt=/proc/sys/fs/binfmt_misc
windows_binfmt_entry=$windows_binfmt/thermo-ci-i386
windows_binfmt_registered=0

# i386 ELF programs (executables and shared objects) through qemu-i386. The F
# flag opens the interpreter now, so it is found from any mount namespace.
register_qemu_i386() {
  install_packages qemu-user mount
  if [ ! -e "$windows_binfmt/register" ]; then
    mount -t binfmt_misc binfmt_misc "$windows_binfmt"
  fi
  if [ ! -e "$windows_binfmt_entry" ]; then
    printf '%s' ':thermo-ci-i386:M::\x7fELF\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\x03\x00:\xff\xff\xff\xff\xff\xfe\xfe\x00\xff\xff\xff\xff\xff\xff\xff\xff\xfe\xff\xff\xff:/usr/bin/qemu-i386:F' \
      >"$windows_binfmt/register"
    windows_binfmt_registered=1
  fi
  runs_32bit_code || { echo "32-bit x86 programs do not run, even through qemu-i386" >&2; return 1; }
}

# The handler goes with the stage: a machine that runs 32-bit code itself
# must not keep running it through the emulator.
unregister_qemu_i386() {
  if [ "$windows_binfmt_registered" -eq 1 ] && [ -e "$windows_binfmt_entry" ]; then
    echo -1 >"$windows_binfmt_entry"
  fi
  windows_binfmt_registered=0
}
# The Wine server started below is stopped however the stage ends: it holds
# the stage's output files open, and a caller waiting on them would wait
# for ever.
windows_wine_server=0
stop_wine_server() {
  [ "$windows_wine_server" -eq 1 ] || return 0
  windows_wine_server=0
  wineserver -k || echo "the Wine server had already gone"
}
windows_exit() {
  local status=$?
  stop_wine_server
  unregister_qemu_i386
  ci_exit "$status"
}
trap windows_exit EXIT

# binfmt_misc belongs to the kernel, not to the run: a run killed before its
# end leaves its handler registered, and every later 32-bit program, the
# probe above included, goes through qemu-i386 even on a kernel that runs
# them itself. Without the address-space limit below each Wine start then
# takes a minute (a new prefix 4 min, and GoogleTest's listing of a test
# program timed out). A handler of that name is always a leftover: it goes.
if [ -e "$windows_binfmt_entry" ]; then
  echo "removing the qemu-i386 handler that an earlier run left registered"
  echo -1 >"$windows_binfmt_entry"
fi

# Another enabled binfmt_misc handler for i386 ELF programs (the system's
# qemu-user-binfmt, say): 32-bit programs are emulated whatever the kernel
# can do. Prints its name.
other_i386_handler() {
  local entry
  [ -d "$windows_binfmt" ] || return 1
  for entry in "$windows_binfmt"/*; do
    case ${entry##*/} in register | status) continue ;; esac
    # e_machine (bytes 18 and 19 of the ELF header) 3 is i386.
    if [ "$(head -n 1 "$entry")" = enabled ] &&
      awk '$1 == "offset" && $2 != 0 { exit 1 } $1 == "magic" { m = $2 } END { exit !(substr(m, 1, 10) == "7f454c4601" && substr(m, 37, 4) == "0300") }' "$entry"; then
      echo "${entry##*/}"
      return 0
    fi
  done
  return 1
}

if [ "${THERMO_CI_X86:-}" = emulated ]; then
  windows_x86_why="THERMO_CI_X86=emulated"
elif windows_other_handler=$(other_i386_handler); then
  windows_x86_why="the binfmt_misc handler '$windows_other_handler' runs i386 programs"
elif ! runs_32bit_code; then
  windows_x86_why="the kernel runs no 32-bit code"
else
  windows_x86_why=""
fi
if [ -n "$windows_x86_why" ]; then
  windows_x86=emulated
  echo "32-bit x86 programs run through qemu-i386: $windows_x86_why"
  register_qemu_i386
  # Debian's 32-bit Wine has no preloader: at each start it reserves the
  # address space it keeps for Windows in ever smaller pieces, and qemu-i386
  # (7.2) answers each of the 65 000 requests with a slow search of the
  # whole 4 GB. With a guest address space of 2 GB (a 32-bit Windows
  # program's own) and 16 MB above it, a program starts in 2 s instead of
  # 55 s and a new prefix takes 25 s instead of 8 min (measured on a 2-core
  # machine).
  export QEMU_RESERVED_VA=0x81000000
  windows_x86_options=(-DTHERMO_WINE_ONE_RUN=ON -DTHERMO_WINE_SLOWDOWN=10)
else
  windows_x86=native
  windows_x86_options=(-DTHERMO_WINE_ONE_RUN=OFF -DTHERMO_WINE_SLOWDOWN=1)
fi
echo "32-bit x86 code runs here: $windows_x86"

export WINEDEBUG=fixme-all,err-winediag,err-systray,err-ole
export WINEPREFIX=${WINEPREFIX:-$HOME/.wine}

stage "windows-x86 build"
cmake --preset windows-x86 "${windows_x86_options[@]}"
cmake --build --preset windows-x86

# The build has checked each Ftd2xx.dll's exports against the entry points
# of adapters/d2xx_api.h (cmake/d2xx-entry-points.cmake). The programs need
# nothing beyond the system's own DLLs.
windows_imports=$(i686-w64-mingw32-objdump -p build/win/bin/thermo.exe | sed -n 's/^\s*DLL Name: //p' | sort -f | tr '\n' ' ')
[ "${windows_imports,,}" = "kernel32.dll msvcrt.dll " ] || { echo "thermo.exe imports: $windows_imports" >&2; false; }

# A Wine prefix, and one Wine server kept up for the whole stage (without it
# every test program pays the server's start-up). wineboot leaves a server
# with a short lifetime: wait for it to go, then start one that stays.
stage "wine prefix ($windows_x86 x86)"
quietly /tmp/ci-wineboot.log wine wineboot -i
wineserver -w
windows_wine_server=1
quietly /tmp/ci-wineserver.log wineserver -p
quietly /tmp/ci-wineboot.log wine wineboot

# A failing suite does not stop the next one from running; the stage fails
# at its end, naming each.
windows_failed=()
stage "windows-x86 tests ($windows_x86)"
ctest --preset windows-x86 || windows_failed+=("windows-x86 ($windows_x86, 32-bit Wine)")

if [ "$windows_x86" = emulated ]; then
  stage "windows-x64 build and tests"
  cmake --preset windows-x64
  cmake --build --preset windows-x64
  ctest --preset windows-x64 || windows_failed+=("windows-x64 (64-bit Wine)")
fi

stop_wine_server
unregister_qemu_i386
if [ ${#windows_failed[@]} -gt 0 ]; then
  printf 'Windows tests failed: %s\n' "${windows_failed[@]}" >&2
  false
fi
