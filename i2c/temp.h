/*
 * Thermometer with the DS1621 command set, addresses 0x90..0x9E.
 * device: only bits 2..0 count (the chip's A2..A0 pins).
 * Temperatures are in 1/256 degree Celsius, signed: the chip's temperature
 * register is two's complement, -55 C (0xC9 0x00) to +125 C (0x7D 0x00).
 * The operations of the first block return I2C_OK or I2C_NOACK.
 */
#ifndef I2C_TEMP_H
#define I2C_TEMP_H

#ifdef __cplusplus
extern "C" {
#endif

int TEMP_ReadConfig(int device, int *config); /* *config zeroed at entry */
int TEMP_WriteConfig(int device, int value);
int TEMP_Init(int device); /* one-shot mode */
int TEMP_StartConversion(int device);
int TEMP_IsDone(int device, int *done);       /* *done = 1 on failure */
int TEMP_Read(int device, int *value);        /* (signed msb) * 256 + lsb; written only on success */
int TEMP_ReadPrecise(int device, int *value); /* 256 * (signed msb) - 64 + fraction; written only on success */

/* ---- Configuration register (command 0xAC) ----------------------------------
 *
 *     7      6     5     4     3     2     1     0
 *  +------+-----+-----+-----+-----+-----+-----+-------+
 *  | DONE | THF | TLF | NVB |  x  |  x  | POL | 1SHOT |
 *  +------+-----+-----+-----+-----+-----+-----+-------+
 *
 *  DONE   1: the last conversion has finished (read only)
 *  THF    set by a conversion >= TH; stays 1 until written 0
 *  TLF    set by a conversion <= TL; stays 1 until written 0
 *  NVB    1: the chip is copying a write to its EEPROM (read only), up to 10 ms
 *  POL    thermostat output active high (1) or low (0)       non-volatile
 *  1SHOT  1: one conversion per start command;               non-volatile
 *         0: continuous conversions from a start command to a stop command
 *
 * A write of 1 to THF or TLF leaves the flag as it is.
 */
#define TEMP_CONFIG_DONE 0x80
#define TEMP_CONFIG_THF 0x40
#define TEMP_CONFIG_TLF 0x20
#define TEMP_CONFIG_NVB 0x10
#define TEMP_CONFIG_POL 0x02
#define TEMP_CONFIG_1SHOT 0x01

/* ---- Thermostat ----------------------------------------------------------------
 * Each conversion is compared with two thresholds the chip keeps in its
 * EEPROM: TH (command 0xA1) and TL (0xA2), two bytes each in the temperature
 * register's format, in half degrees. Here they are in the same 1/256 C as
 * TEMP_Read: -55 C is -14080, +0.5 C is 128, +125 C is 32000.
 *
 * POL, 1SHOT, TH and TL are non-volatile: after the stop of a write to any
 * of them the chip copies it to its EEPROM, up to 10 ms, with NVB set. Every
 * write below then reads the configuration until NVB is clear, so that the
 * next command finds the chip ready. (TEMP_WriteConfig and TEMP_Init above
 * send their write and return.)
 *
 * Statuses: I2C_OK, I2C_NOACK (a stop has ended the transaction), and: */
#define TEMP_BADTHRESHOLD 20 /* outside -55..+125 C or not a multiple of half a degree: nothing sent */
#define TEMP_NVBUSY                                                                          \
    21                  /* NVB still 1 TEMP_NV_WRITE_LIMIT_MS after the write (the last read \
                           ended with a stop); the chip's EEPROM or the chip is failing */
#define TEMP_BADMODE 22 /* TEMP_SetMode: neither mode below; nothing sent */

#define TEMP_THRESHOLD_MIN (-55 * 256) /* -55 C */
#define TEMP_THRESHOLD_MAX (125 * 256) /* +125 C */
#define TEMP_THRESHOLD_STEP 128        /* half a degree */
#define TEMP_NV_WRITE_LIMIT_MS 50      /* five times the chip's longest EEPROM copy */

/* Written only on success. */
int TEMP_ReadTH(int device, int *value);
int TEMP_ReadTL(int device, int *value);
/* Refused with TEMP_BADTHRESHOLD, not rounded, unless TEMP_THRESHOLD_MIN <=
 * value <= TEMP_THRESHOLD_MAX and value is a multiple of TEMP_THRESHOLD_STEP. */
int TEMP_WriteTH(int device, int value);
int TEMP_WriteTL(int device, int value);

/* THF and TLF, each 0 or 1; written only on success. */
int TEMP_ReadAlarms(int device, int *high, int *low);
/* The flags as they were (written only on success), then, if either was
 * set, a configuration write with both 0 and the rest as read. */
int TEMP_ClearAlarms(int device, int *high, int *low);

/* Conversion mode. TEMP_MODE_CONTINUOUS: 1SHOT cleared (if set), then a
 * start command: the chip converts over and over until told to stop.
 * TEMP_MODE_ONESHOT: a stop command (0x22) ends any continuous conversions,
 * then 1SHOT set (if clear). The configuration is written only if it changes. */
#define TEMP_MODE_CONTINUOUS 0
#define TEMP_MODE_ONESHOT 1
int TEMP_SetMode(int device, int mode);
int TEMP_StopConversion(int device); /* command 0x22: I2C_OK or I2C_NOACK */

/* Thermostat output polarity: active high (nonzero) or active low (0).
 * Written only if it changes. */
int TEMP_SetPolarity(int device, int active_high);

#ifdef __cplusplus
}
#endif

#endif
