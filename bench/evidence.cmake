# Evidence benchmarks (bench/run.sh runs every benchmark):
#   calls_bench     adapter calls per primitive, operation and reading cycle,
#                   counted by the simulated adapter, beside the waveform figures
#   overhead_bench  the library's own cost: each operation through the library
#                   against the same adapter calls replayed into an adapter that
#                   only counts
# Both walk the operation table that the robustness tests walk (evidence/).

thermo_benchmark(calls_bench calls_bench.cpp)
target_link_libraries(calls_bench PRIVATE evidence_sim)

# The counting adapter as libftd2xx.so in a folder of its own; the overhead
# benchmark links it, so the link's run-time load finds it by its soname.
adapter_library(ftd2xx_counting bench/counting SOURCES counting_adapter.cpp)
target_link_libraries(ftd2xx_counting PRIVATE d2xx_api)
d2xx_exports(ftd2xx_counting REQUIRED_ONLY OTHERS COUNTING_)

thermo_benchmark(overhead_bench overhead_bench.cpp)
target_link_libraries(overhead_bench PRIVATE evidence platform_dynlib ftd2xx_counting d2xx_api)
