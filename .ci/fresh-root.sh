#!/usr/bin/env bash
# A fresh Debian 12 machine, as a new user has it: a debootstrap root with
# only the packages the README's first command needs, a clone of this
# checkout's HEAD in /root/thermo, and a command run there (by default the
# README's two commands, without CI set). Each stage prints its time. Run as
# root; not part of .ci/run (the root alone takes minutes to make).
#
#   .ci/fresh-root.sh ROOT                      make ROOT if need be, run the README's commands
#   .ci/fresh-root.sh --optional ROOT           the same with the optional packages installed
#   .ci/fresh-root.sh [--optional] ROOT -- CMD  run CMD (bash) in /root/thermo instead
#   .ci/fresh-root.sh --remove ROOT             unmount and delete ROOT
#
# ROOT stays between runs (a run only adds packages and renews the clone).
# The root gets its own /proc, devpts and /dev/shm and a read-only /sys (as
# every machine has one), never the host's /dev,
# and everything mounted is unmounted when the script ends, however it ends.
set -Eeuo pipefail

required=(cmake ninja-build g++ pkg-config libgtest-dev libgmock-dev libbenchmark-dev)
# The README's "Quick start" list less the above: each leaves a part out.
optional=(libcli11-dev libftdi1-dev sigrok-cli librsvg2-bin libpng-dev)
mirror=http://deb.debian.org/debian

usage() {
  sed -n '2,15p' "$0" | sed 's/^# \{0,1\}//' >&2
  exit 1
}

with_optional=false remove=false
while [ $# -gt 0 ]; do
  case $1 in
    --optional) with_optional=true ;;
    --remove) remove=true ;;
    -h | --help) usage ;;
    *) break ;;
  esac
  shift
done
[ $# -ge 1 ] || usage
root=$(realpath -m "$1")
shift
if [ $# -gt 0 ]; then
  [ "$1" = "--" ] || usage
  shift
fi
[ "$(id -u)" -eq 0 ] || { echo "fresh-root: run as root" >&2; exit 1; }
case $root in
  / | /dev* | /proc* | /sys*) echo "fresh-root: refusing $root" >&2; exit 1 ;;
esac
checkout=$(git -C "$(dirname "$0")/.." rev-parse --show-toplevel)
if git -C "$(dirname "$root")" rev-parse --git-dir >/dev/null 2>&1; then
  echo "fresh-root: $root is inside a git tree; put it elsewhere" >&2
  exit 1
fi

start=$SECONDS stage_name="" stage_start=$SECONDS
stage() {
  stage_end
  stage_name=$1 stage_start=$SECONDS
  echo "=== $stage_name"
}
stage_end() {
  [ -n "$stage_name" ] || return 0
  echo "=== $stage_name: $((SECONDS - stage_start)) s"
  stage_name=""
}

# Every mount under ROOT, deepest first.
mounts_under_root() {
  awk -v root="$root" '$2 == root || index($2, root "/") == 1 { print $2 }' /proc/self/mounts | sort -r
}
unmount_all() {
  local m
  for m in $(mounts_under_root); do
    umount "$m" 2>/dev/null || umount -l "$m"
  done
}
finish() {
  local status=$?
  stage_end
  unmount_all
  echo "=== all: $((SECONDS - start)) s, exit status $status"
}
trap finish EXIT

if $remove; then
  stage "remove $root"
  unmount_all
  if [ -n "$(mounts_under_root)" ]; then
    echo "fresh-root: still mounted under $root:" $(mounts_under_root) >&2
    exit 1
  fi
  # Never past a file system boundary, whatever is left in there.
  rm -rf --one-file-system "$root"
  exit 0
fi

if [ ! -e "$root/etc/debian_version" ]; then
  stage "debootstrap bookworm (minbase) into $root"
  mkdir -p "$root"
  debootstrap --variant=minbase bookworm "$root" "$mirror" >"$root.debootstrap.log" 2>&1 || {
    tail -n 30 "$root.debootstrap.log" >&2
    exit 1
  }
fi

stage "mount /proc, /sys, devpts, /dev/shm"
unmount_all
mount -t proc proc "$root/proc"
# Every machine has /sys; umockdev's uevents (the libftdi tests) read it.
mount -t sysfs -o ro sysfs "$root/sys"
mkdir -p "$root/dev/pts" "$root/dev/shm"
mount -t devpts -o newinstance,ptmxmode=0666,mode=0620 devpts "$root/dev/pts"
mount -t tmpfs -o mode=1777 tmpfs "$root/dev/shm"
# Pseudo-terminals from the root's own devpts, whatever debootstrap made.
ln -sfn pts/ptmx "$root/dev/ptmx"
cp /etc/resolv.conf "$root/etc/resolv.conf"

in_root() {
  chroot "$root" /usr/bin/env -i HOME=/root PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
    LANG=C.UTF-8 DEBIAN_FRONTEND=noninteractive CMAKE_BUILD_PARALLEL_LEVEL=2 "$@"
}

packages=("${required[@]}")
if $with_optional; then
  packages+=("${optional[@]}")
fi
stage "apt-get install ${packages[*]}"
in_root apt-get update -q >/dev/null
in_root apt-get install -y -q --no-install-recommends "${packages[@]}" >"$root.apt.log" 2>&1 || {
  tail -n 30 "$root.apt.log" >&2
  exit 1
}
for p in "${optional[@]}"; do
  printf '  %-14s %s\n' "$p" "$(in_root dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'ok installed' &&
    echo installed || echo absent)"
done

stage "clone $(git -C "$checkout" rev-parse --short HEAD) into /root/thermo"
rm -rf --one-file-system "$root/root/thermo"
git clone -q --no-hardlinks "$checkout" "$root/root/thermo"
git -C "$root/root/thermo" checkout -q "$(git -C "$checkout" rev-parse HEAD)"

if [ $# -gt 0 ]; then
  stage "run: $*"
  in_root /bin/bash -c "cd /root/thermo && $*"
  exit 0
fi

# The README's first command measures until it is stopped: without a
# terminal it runs on, so it gets a few seconds and must have printed readings.
stage "README: build thermo and run it on the simulated adapter"
in_root /bin/bash -c 'cd /root/thermo &&
  cmake --preset dev >/tmp/dev-configure.log &&
  cmake --build --preset dev --target thermo ftd2xx_sim >/tmp/dev-build.log &&
  LD_LIBRARY_PATH=build/dev/sim/lib setsid timeout -s INT 5 build/dev/bin/thermo </dev/null >/tmp/thermo.out 2>&1;
  cat /tmp/thermo.out; grep -q "^Temp1=" /tmp/thermo.out'

stage "README: cmake --workflow --preset ci"
in_root /bin/bash -c 'cd /root/thermo && unset CI && cmake --workflow --preset ci >/tmp/ci.log 2>&1; status=$?
  grep -E "not found|not added" /tmp/ci.log | sed "s/^/  configure: /"
  grep -E "% tests passed|\*\*\*" /tmp/ci.log | sed "s/^ *[0-9]*\/[0-9]* /  /; s/ \.\.\.*/ /"
  [ $status -eq 0 ] || tail -n 40 /tmp/ci.log
  exit $status'
