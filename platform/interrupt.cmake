# Ctrl+C as a request to finish (bustool temp watch).
platform_library(platform_interrupt interrupt)
