# Whether the standard streams are interactive terminals.
platform_library(platform_streams streams)
