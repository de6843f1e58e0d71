# The fuzz harnesses: a clang build, then one minute of fuzzing from the
# kept corpus for each build of the driver harness: driver_fuzz (the link's
# transfers one condition at a time) and burst_fuzz (as synchronous bursts);
# then one minute of the i2c-dev core's harness, i2cdev_fuzz, from nothing.
# New inputs go to a scratch folder, not into the tree. A crash, a sanitizer report or a
# broken invariant fails the stage and leaves the input as
# build/fuzz/crash-*. Sourced by .ci/run.
install_packages clang libclang-rt-14-dev
cmake --preset fuzz
cmake --build --preset fuzz
for harness in driver_fuzz burst_fuzz; do
  fuzz_scratch="$(mktemp -d)"
  (cd build/fuzz && "bin/${harness}" -max_total_time=60 -timeout=10 -print_final_stats=1 \
    "$fuzz_scratch" ../../fuzz/corpus)
  rm -rf "$fuzz_scratch"
done
fuzz_scratch="$(mktemp -d)"
(cd build/fuzz && bin/i2cdev_fuzz -max_total_time=60 -timeout=10 -print_final_stats=1 "$fuzz_scratch")
rm -rf "$fuzz_scratch"
