/*
 * Control interface of the simulated bit-bang adapter (libftd2xx.so built
 * from sim/). The same library exports every adapter entry point of
 * adapters/d2xx_api.h (FT_SetBitMode in asynchronous and synchronous
 * bit-bang, and MPSSE on the H chips), served by a model of an FT232R (or of
 * the chip FTSIM_SetChip names) as the vendor's driver reaches it
 * (sim/ftdi_chip.h).
 *
 * Pins are wired as the README's Wiring section shows; D3..D7 read 1.
 *
 * Tests call these directly (link against the library). A program started
 * from a shell is configured instead through FTSIM_* environment variables,
 * read when the adapter is opened (see the README).
 *
 * Device handles are small non-negative ints; -1 means failure.
 */
#ifndef SIM_FTSIM_H
#define SIM_FTSIM_H

#include <stddef.h>

#ifdef _WIN32
#define FTSIM_API __declspec(dllexport)
#else
#define FTSIM_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Bus ---------------------------------------------------------------- */

/* Empty bus, no faults, empty logs, counters 0, capture stopped, zero
 * latency, exact pacing, no samples on their way. An adapter already opened
 * stays open with its chip, bit mode, latency timer and read request size, so a
 * process that ran I2C_Open once can reset between tests. */
FTSIM_API void FTSIM_Reset(void);

/* Apply the FTSIM_* environment variables now (FT_Open does this the first
 * time it is called in a process). Returns 0, or -1 if a variable is malformed. */
FTSIM_API int FTSIM_ConfigureFromEnvironment(void);

/* Emulated USB latency added to every adapter call (each is a USB transfer).
 * Above 0 it also turns on the timing model: pin states take 1 / (16 x baud)
 * s each (as paced), FT_Write returns once its bytes are in the chip's FIFO,
 * and FT_Read waits until the driver's read requests holding its samples
 * complete: when full, or when the latency timer sends a short packet. */
FTSIM_API void FTSIM_SetLatencyMicros(long micros);

/* Pacing of the bit-bang engine: each pin state lasts between min_percent
 * and max_percent of 1 / (16 x baud), never less than 100, drawn from a
 * generator that starts from the same seed at every call. 100, 100: exact
 * (the default, and after FTSIM_Reset). Returns 0, or -1 for bounds below 100
 * or max below min. */
FTSIM_API int FTSIM_SetPacing(int min_percent, int max_percent);

/* The adapter's chip. The FT232R (the default) has bit-bang modes only; the
 * FT232H, FT2232H (its first channel) and FT4232H (likewise) have the MPSSE
 * too (FT_SetBitMode mode 0x02), and send toward the host in 512-byte USB
 * high-speed packets. */
enum FTSIM_Chip { FTSIM_CHIP_FT232R = 0, FTSIM_CHIP_FT232H = 1, FTSIM_CHIP_FT2232H = 2, FTSIM_CHIP_FT4232H = 3 };
/* Another chip plugged in: an adapter that was open is closed (FT_Open
 * again). The same chip changes nothing. FTSIM_Reset keeps the chip. Returns
 * 0, or -1 for no such chip. */
FTSIM_API int FTSIM_SetChip(int chip);

/* ---- Devices ------------------------------------------------------------ */

/* DS1621-style thermometer at 0x90 + 2 * (pins & 7). */
FTSIM_API int FTSIM_AddThermometer(int address_pins);
/* 24C16-style EEPROM occupying 0xA0..0xAF, erased (0xFF). */
FTSIM_API int FTSIM_AddEeprom(void);
/* PCF8583-style clock at 0xA0 + 2 * (select & 1); starts at 00:00:00, frozen. */
FTSIM_API int FTSIM_AddClock(int select);

/* Thermometer: set the temperature; the model derives the register bytes
 * (whole degrees, half-degree byte, counter, slope). */
FTSIM_API void FTSIM_ThermSetCelsius(int dev, double celsius);
/* Thermometer: set the raw bytes the next conversion latches. */
FTSIM_API void FTSIM_ThermSetRaw(int dev, int temp_msb, int temp_lsb, int counter, int slope);
/* Thermometer: slow, realistic drift around the set temperature (demo). */
FTSIM_API void FTSIM_ThermSetDrift(int dev, int on);
/* Thermometer: the temperature swings around the set one,
 * amplitude x sin(2 pi t / period), t counted from the chip's creation;
 * period 0 ends the swing. */
FTSIM_API void FTSIM_ThermSetSwing(int dev, double amplitude, double period_seconds);
/* Thermometer: TL and TH in its EEPROM, as if written long ago (degrees
 * Celsius, -55 to 125 in half degrees). Returns 0, or -1 for a bad handle or
 * a value the chip cannot hold. Power-up values: TL +10 C, TH +15 C. */
FTSIM_API int FTSIM_ThermSetThresholds(int dev, double low, double high);

enum FTSIM_Conversion {
    FTSIM_CONV_MILLIS = 0, /* value: wall-clock milliseconds (default 750) */
    FTSIM_CONV_READS = 1,  /* value: done after this many configuration reads */
    FTSIM_CONV_NEVER = 2   /* never done */
};
FTSIM_API void FTSIM_ThermSetConversion(int dev, int kind, long value);
FTSIM_API int FTSIM_ThermGetConfig(int dev); /* NVB included; reads no register over the bus */
/* The configuration as at rest: bit 4 (NVB) ignored, any EEPROM copy over. */
FTSIM_API void FTSIM_ThermSetConfig(int dev, int value);
FTSIM_API int FTSIM_ThermConversions(int dev); /* conversions started so far */

enum FTSIM_WriteCycle {
    FTSIM_WC_MICROS = 0, /* value: wall-clock microseconds (default 5000) */
    FTSIM_WC_POLLS = 1,  /* value: acknowledges the Nth address byte after the stop */
    FTSIM_WC_NEVER = 2   /* the write cycle never ends */
};
FTSIM_API void FTSIM_EepromSetWriteCycle(int dev, int kind, long value);
/* Thermometer: how long its EEPROM copy (NVB set) lasts after the stop of a
 * write to POL, 1SHOT, TH or TL: microseconds (default 10000), POLLS: NVB
 * reads 0 from the Nth configuration read after the stop on, or never. */
FTSIM_API void FTSIM_ThermSetWriteCycle(int dev, int kind, long value);
FTSIM_API int FTSIM_EepromPeek(int dev, int address); /* 0..255, -1 bad args */
FTSIM_API void FTSIM_EepromPoke(int dev, int address, int value);
FTSIM_API int FTSIM_EepromLoad(int dev, const char *path); /* 0 or -1 */
FTSIM_API int FTSIM_EepromSave(int dev, const char *path); /* 0 or -1 */

FTSIM_API int FTSIM_ClockPeek(int dev, int reg); /* 0..255 */
FTSIM_API void FTSIM_ClockPoke(int dev, int reg, int value);
FTSIM_API void FTSIM_ClockFreeze(int dev, int frozen);       /* 1: time stands still */
FTSIM_API void FTSIM_ClockAdvance(int dev, long hundredths); /* counts as if it ran */
/* Time registers set to this date and time: year counter year % 4, weekday
 * 0 = Sunday, hundredths 0, control 0 (counting); RAM and frozen state kept.
 * Returns 0, or -1 for a bad handle or a date or time that does not exist. */
FTSIM_API int FTSIM_ClockSetDateTime(int dev, int year, int month, int day, int hours, int minutes, int seconds);

/* ---- Faults -------------------------------------------------------------- */

enum FTSIM_Fault {
    FTSIM_FAULT_OPEN = 0,            /* FT_Open fails (device not found) */
    FTSIM_FAULT_BAUD = 1,            /* FT_SetBaudRate fails */
    FTSIM_FAULT_BITMODE = 2,         /* FT_SetBitMode fails */
    FTSIM_FAULT_D1_STUCK_LOW = 3,    /* D1 reads back 0 */
    FTSIM_FAULT_D1_STUCK_HIGH = 4,   /* D1 reads back 1 */
    FTSIM_FAULT_WRITE_FROM = 5,      /* FT_Write fails from its Nth call (1-based) on */
    FTSIM_FAULT_GETBITMODE_FROM = 6, /* FT_GetBitMode fails from its Nth call on */
    FTSIM_FAULT_NACK_BYTE = 7,       /* devices do not acknowledge the Nth byte the master
                                        writes in each transaction (1 = first address byte;
                                        repeated starts do not restart the count) */
    FTSIM_FAULT_THERM_NEVER_DONE = 8,
    FTSIM_FAULT_EEPROM_BUSY_FOREVER = 9,
    FTSIM_FAULT_SDA_HELD_LOW = 10,         /* a device holds SDA low */
    FTSIM_FAULT_READ_FROM = 11,            /* FT_Read fails from its Nth call on */
    FTSIM_FAULT_READ_SHORT = 12,           /* FT_Read returns one sample less than it could */
    FTSIM_FAULT_EEPROM_WRITE_PROTECT = 13, /* the EEPROM's WP pin high: data acknowledged,
                                              nothing programmed, no write cycle */
    FTSIM_FAULT_THERM_NV_BUSY = 14,        /* the thermometers' NVB, once set by a write, never clears */
    FTSIM_FAULT_THERM_START_NACK = 15,     /* the Nth start-of-conversion command on the bus (0xEE to
                                              any thermometer) is not acknowledged and starts nothing */
    /* Wiring. A line without its pull-up floats when nothing pulls it low:
     * it keeps the level it last had (the line's capacitance holds it). */
    FTSIM_FAULT_D1_D2_OPEN = 16,       /* D1 not tied to the data line: only D2 is on it */
    FTSIM_FAULT_SCL_NO_PULLUP = 17,    /* no pull-up on SCL */
    FTSIM_FAULT_SDA_NO_PULLUP = 18,    /* no pull-up on SDA */
    FTSIM_FAULT_SCL_HELD_LOW = 19,     /* SCL held low (a chip, a short to ground) */
    FTSIM_FAULT_PURGE = 20,            /* FT_Purge fails */
    FTSIM_FAULT_WRITE_SHORT_FROM = 21, /* from its Nth call on, FT_Write takes no byte: the chip
                                         stopped taking them, and the call returns success with
                                         nothing written when its write timeout passes */
    FTSIM_FAULT_OUT_OF_STEP = 22       /* the next FT_Read that brings bytes hands over a stray 0xFF
                                          first and each byte after it one place late (once) */
};
/* arg is N for the *_FROM, NACK_BYTE and THERM_START_NACK faults, ignored otherwise. */
FTSIM_API void FTSIM_SetFault(int fault, long arg);
FTSIM_API void FTSIM_ClearFaults(void);

/* ---- Observation ---------------------------------------------------------- */

/* Transaction log: what the devices saw, one line per transaction, e.g.
 *   "S 90+ EE+ P"
 *   "S 90+ AA+ Sr 91+ 19+ 80- P"
 * (+ acknowledged, - not acknowledged; bytes the master reads show the
 * acknowledge the master gave). Protocol violations appear as lines starting
 * with "! ". Copies up to size-1 chars plus NUL; returns the full length. */
FTSIM_API size_t FTSIM_GetLog(char *buf, size_t size);
FTSIM_API void FTSIM_ClearLog(void);

/* Adapter call trace since the last clear, one line per call:
 *   "W 02 03 01 00"  an FT_Write and its pin-state bytes
 *   "G 07"           an FT_GetBitMode and the byte it returned ("G !" if it failed)
 *   "R 06 07"        an FT_Read and the samples it returned ("R !" if it failed)
 * Same copy rules as FTSIM_GetLog. */
FTSIM_API size_t FTSIM_GetCalls(char *buf, size_t size);
FTSIM_API void FTSIM_ClearCalls(void);

enum FTSIM_Counter {
    FTSIM_COUNT_WRITES = 0,       /* FT_Write calls */
    FTSIM_COUNT_PIN_STATES = 1,   /* pin-state bytes written */
    FTSIM_COUNT_GETBITMODE = 2,   /* FT_GetBitMode calls */
    FTSIM_COUNT_STARTS = 3,       /* start conditions (repeated included) seen by devices */
    FTSIM_COUNT_STOPS = 4,        /* stop conditions seen by devices */
    FTSIM_COUNT_READS = 5,        /* FT_Read calls */
    FTSIM_COUNT_TIMER_WAITS = 6,  /* driver read requests that only the latency timer ended
                                     (a short packet) while samples were in them */
    FTSIM_COUNT_USB_TRANSFERS = 7 /* USB round trips the adapter calls were charged: one per
                                     control request, FT_Write, FT_GetBitMode and FT_Read; none
                                     for what the driver does in the host (FT_SetTimeouts,
                                     FT_GetQueueStatus, FT_SetUSBParameters) */
};
FTSIM_API unsigned long FTSIM_GetCounter(int counter);
FTSIM_API void FTSIM_ClearCounters(void);

/* Level of the lines now: bit 0 SCL, bit 1 SDA driven by the master, bit 2 SDA on the bus. */
FTSIM_API int FTSIM_GetLines(void);

/* VCD capture of every pin state (wires scl, sda_m, sda). Returns 0 or -1. */
FTSIM_API int FTSIM_CaptureStart(const char *path);
FTSIM_API void FTSIM_CaptureStop(void);

#ifdef __cplusplus
}
#endif

#endif
