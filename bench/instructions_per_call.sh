#!/usr/bin/env bash
# Instructions per call of the fixed-waveform primitives and the device
# operations built on them, and of the counting adapter's two entry points,
# counted by callgrind through overhead_bench. Unlike its times, the counts
# repeat exactly on a loaded machine.
#   bench/instructions_per_call.sh [build dir with overhead_bench, default build/ev]
# Each count is inclusive: the library's own instructions and those of the
# adapter calls it makes (the FT_Write and FT_GetBitMode rows).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/ev}
out=$(mktemp)
trap 'rm -f "$out"' EXIT
valgrind --tool=callgrind --callgrind-out-file="$out" "$build/bin/overhead_bench" --benchmark_repetitions=1 \
  --benchmark_min_time=0.2 >/dev/null 2>&1
functions="I2C_Start I2C_Stop I2C_WriteByte I2C_SendAck I2C_ReadBit I2C_ReadByte TEMP_StartConversion TEMP_IsDone \
TEMP_Read TEMP_ReadPrecise EEP_ReadByte EEP_WriteByte RTC_GetTime FT_Write FT_GetBitMode"
# callgrind's file: "cfn=(id) name" names a callee (later just "cfn=(id)"),
# "calls=N ..." then a line whose last field is the inclusive cost of those N.
awk -v functions="$functions" '
function resolve(text,   id, rest) {
    if (match(text, /^\([0-9]+\)/)) {
        id = substr(text, 2, RLENGTH - 2)
        rest = substr(text, RLENGTH + 2)
        if (rest != "") names[id] = rest
        return names[id]
    }
    return text
}
/^c?fn=/ { name = resolve(substr($0, index($0, "=") + 1)); if ($0 ~ /^cfn=/) callee = name; next }
/^calls=/ { split(substr($0, 7), field, " "); pending = field[1]; next }
pending != "" && /^[0-9+*-]/ { calls[callee] += pending; cost[callee] += $NF; pending = ""; next }
END {
    printf "%-22s %10s %12s\n", "function", "calls", "Ir per call"
    n = split(functions, wanted, " ")
    for (i = 1; i <= n; ++i) {
        f = wanted[i]
        if (calls[f] > 0) printf "%-22s %10d %12.1f\n", f, calls[f], cost[f] / calls[f]
    }
}' "$out"
