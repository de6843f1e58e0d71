/*
 * Thermometer with the DS1621 command set, addresses 0x90..0x9E.
 * device: only bits 2..0 count (the chip's A2..A0 pins).
 * Temperatures are in 1/256 degree Celsius, signed: the chip's temperature
 * register is two's complement, -55 C (0xC9 0x00) to +125 C (0x7D 0x00).
 *
 * Two families of operations:
 *  - the console program's seven (TEMP_ReadConfig to TEMP_ReadPrecise), on
 *    the link's fixed-waveform conditions (I2C_Start, I2C_WriteByte...).
 *    They return I2C_OK or I2C_NOACK only: a failed pin read counts as an
 *    acknowledge and a 0 bit, so they cannot tell a dead link from a chip.
 *    They stay for the console program, exactly as they are;
 *  - everything else, whole transactions (I2C_Transfer) at I2C_SetSpeed's
 *    clock: the console operations' TEMP_Transfer counterparts and the
 *    thermostat. They return I2C_OK, I2C_NOACK (a byte was refused),
 *    I2C_ERROR (the link failed; nothing read is valid) or I2C_BUSSTUCK
 *    (SDA held low on the idle bus; nothing sent), and the thermostat's own
 *    statuses below. A new operation is written on transfers.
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

/* ---- Whole transactions: the same operations for every other program ---------
 * The same bus sequences, one I2C_Transfer each (the ninth clock after a
 * byte read is the transfer's not-acknowledge), and the same out-parameters,
 * but every status of the link. TEMP_TransferInit differs from TEMP_Init in
 * what it writes: 1SHOT alone, the rest as read (see TEMP_SetMode). */
int TEMP_TransferReadConfig(int device, int *config); /* *config zeroed at entry */
int TEMP_TransferWriteConfig(int device, int value);  /* sent, not waited for */
/* One-shot mode: if 1SHOT is clear, the configuration written back with 1SHOT
 * set, POL, THF and TLF as read, then the wait for NVB (TEMP_NVBUSY). */
int TEMP_TransferInit(int device);
int TEMP_TransferStartConversion(int device);
int TEMP_TransferIsDone(int device, int *done); /* *done = 1 on failure */
int TEMP_TransferRead(int device, int *value);
int TEMP_TransferReadPrecise(int device, int *value); /* one transaction, five repeated starts */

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
 *         (what a written 1 does the datasheet does not say: every
 *         configuration write here sends the flags as read, or 0 to clear)
 *  NVB    1: the chip is copying a write to its EEPROM (read only), up to 10 ms
 *  POL    thermostat output active high (1) or low (0)       non-volatile
 *  1SHOT  1: one conversion per start command;               non-volatile
 *         0: continuous conversions from a start command to a stop command
 */
#define TEMP_CONFIG_DONE 0x80
#define TEMP_CONFIG_THF 0x40
#define TEMP_CONFIG_TLF 0x20
#define TEMP_CONFIG_NVB 0x10
#define TEMP_CONFIG_POL 0x02
#define TEMP_CONFIG_1SHOT 0x01

/* ---- Thermostat (whole transactions) ---------------------------------------------
 * Each conversion is compared with two thresholds the chip keeps in its
 * EEPROM: TH (command 0xA1) and TL (0xA2), two bytes each in the temperature
 * register's format, in half degrees. Here they are in the same 1/256 C as
 * TEMP_Read: -55 C is -14080, +0.5 C is 128, +125 C is 32000.
 *
 * POL, 1SHOT, TH and TL are non-volatile: after the stop of a write to any
 * of them the chip copies it to its EEPROM, up to 10 ms, with NVB set. Every
 * write below then reads the configuration until NVB is clear, so that the
 * next command finds the chip ready. (TEMP_WriteConfig, TEMP_Init and
 * TEMP_TransferWriteConfig send their write and return.)
 *
 * Statuses: those of the transfers (I2C_OK, I2C_NOACK, I2C_ERROR,
 * I2C_BUSSTUCK: the first failure ends the operation), and: */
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
 * set, a configuration write with both 0 and POL and 1SHOT as read. */
int TEMP_ClearAlarms(int device, int *high, int *low);

/* Conversion mode. TEMP_MODE_CONTINUOUS: 1SHOT cleared (if set), then a
 * start command: the chip converts over and over until told to stop.
 * TEMP_MODE_ONESHOT: a stop command (0x22) ends any continuous conversions,
 * then 1SHOT set (if clear). The configuration is written only if it changes,
 * with POL, THF and TLF as read and DONE and NVB 0. */
#define TEMP_MODE_CONTINUOUS 0
#define TEMP_MODE_ONESHOT 1
int TEMP_SetMode(int device, int mode);
int TEMP_StopConversion(int device); /* command 0x22 */

/* Thermostat output polarity: active high (nonzero) or active low (0).
 * Written only if it changes, the other bits as TEMP_SetMode writes them. */
int TEMP_SetPolarity(int device, int active_high);

#ifdef __cplusplus
}
#endif

#endif
