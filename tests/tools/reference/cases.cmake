# The cases of bustool_reference.sh, each with its expected files in the
# folder of its name: run by the Linux build (tests/tools) and by the Windows
# build under Wine (tests/windows), against the same files.
set(BUSTOOL_REFERENCE_CASES scan temp rtc_get rtc_get_no_clock eeprom_save eeprom_save_accented_name eeprom_load plot)
