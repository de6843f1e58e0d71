/*
 * Bit-bang I2C link over a USB adapter in asynchronous bit-bang mode.
 *
 * The adapter's pins D0..D2 carry SCL and SDA as i2c/waveforms.h maps them.
 * Every condition the master drives is one adapter write of a fixed run of
 * pin states; every bit clocked in is one pin read taken while SCL is high.
 *
 * Single master, single thread, 7-bit addressing, no clock stretching,
 * no arbitration. Between transactions the bus rests with SCL low and SDA
 * released.
 */
#ifndef I2C_LINK_H
#define I2C_LINK_H

#ifdef __cplusplus
extern "C" {
#endif

/* Status codes of I2C_Open, the transfers and the device operations. */
#define I2C_OK 0            /* success */
#define I2C_NOACK 1         /* a byte was not acknowledged */
#define I2C_OPENFAILED 1    /* I2C_Open: no link (the same 1 as I2C_NOACK) */
#define I2C_NOTCONFIGURED 2 /* EEPROM driver: device kind not set */
#define I2C_ERROR                                                \
    3 /* the link failed: link not open, an adapter call failed, \
         pin samples missing, short or late; no byte read is valid */
#define I2C_BUSSTUCK                                                                \
    4                     /* SDA low with the bus idle, still low after nine clocks \
                             and a stop: a device holds the data line */
#define I2C_BADARGUMENT 5 /* a transfer or setting the link cannot perform as asked */

/* Load the adapter library, open adapter 0, enter bit-bang mode, check that
 * D1 reads back what was written, leave the bus stopped.
 * Returns I2C_OK, or I2C_OPENFAILED on any failure. Call once; a second call
 * opens afresh and forgets what the first set up. After I2C_SetSpeed the
 * stop runs at that speed like the transfers, and with bursts the line test
 * and the stop are one burst; without I2C_SetSpeed they keep the conditions'
 * fixed pace and adapter calls. */
int I2C_Open(void);

/* After I2C_Open returned I2C_OPENFAILED, what to tell the user:
 * I2C_OPEN_NOLIBRARY when the adapter library could not be loaded (*library:
 * its file name as the loader was given it; *reason: the loader's own words,
 * "" if it gave none), else I2C_OPEN_NOADAPTER (the library was loaded; an
 * entry point, the adapter or its line test failed). I2C_OK when the last
 * I2C_Open succeeded or none ran. Either pointer may be null. */
#define I2C_OPEN_NOLIBRARY 1
#define I2C_OPEN_NOADAPTER 2
int I2C_OpenFailure(const char **library, const char **reason);

void I2C_Start(void);          /* start, or repeated start inside a transaction */
void I2C_Stop(void);           /* stop; leaves SCL low, SDA released */
void I2C_SendAck(int nack);    /* bit 0: 0 = acknowledge, 1 = not acknowledge */
void I2C_WriteByte(int value); /* bits 7..0, MSB first; no acknowledge check */
int I2C_ReadBit(void);         /* one clock with SDA released; 0 or 1 */
int I2C_ReadByte(void);        /* eight I2C_ReadBit, MSB first; 0..255 */
void I2C_WritePins(int pins);  /* raw pin-state byte (low 8 bits) */
int I2C_ReadDataPin(void);     /* level of D2, 0 or 1; writes nothing */

/* ---- Transfers --------------------------------------------------------------
 * Whole transactions, in the manner of Linux's i2c_transfer(): an array of
 * messages, each a read or a write of `length` bytes at one device. The first
 * message starts with a start, each next one with a repeated start, and one
 * stop ends the transaction, whatever happens. A read acknowledges every byte
 * but the last of its message.
 *
 * With an adapter library that has the optional entry points of synchronous
 * bursts (FT_Read and the calls around it), a transaction is sent as pin
 * states in synchronous bit-bang mode and its samples read back in a few USB
 * round trips; without them it runs on the conditions above, one adapter
 * call per condition. Bytes and statuses are the same either way. With
 * FT_SetUSBParameters too, the driver's read requests are sized to each
 * burst, so that no read waits for the chip's latency timer.
 *
 * Before the transaction the bus is checked: SDA must read high with the bus
 * idle. If a device holds it low the link clocks SCL up to nine times to let
 * it finish its byte, then sends a stop; if SDA is still low the transfer
 * returns I2C_BUSSTUCK and nothing is sent.
 *
 * Example: read 16 bytes from EEPROM address 0x010 (block 0 at 0xA0):
 *
 *     unsigned char word = 0x10, data[16];
 *     I2C_Message msgs[2] = {
 *         {0xA0, 0, 1, &word},               -- S A0 10
 *         {0xA0, I2C_MSG_READ, 16, data},    -- Sr A1 and 16 bytes, then P
 *     };
 *     I2C_TransferResult result;
 *     int status = I2C_Transfer(msgs, 2, &result);
 *     -- I2C_NOACK: result.message and result.byte say which byte was refused
 */

#define I2C_MSG_READ 0x0001 /* flags: read `length` bytes into buffer (else write them) */

typedef struct I2C_Message {
    int address;           /* 8-bit device address byte (0x90, 0xA0...); bit 0 is ignored */
    int flags;             /* 0 (write) or I2C_MSG_READ */
    int length;            /* bytes to write (0: the address alone) or to read (1 or more) */
    unsigned char *buffer; /* bytes to write, or room for the bytes read */
} I2C_Message;

#define I2C_ADDRESS_BYTE (-1) /* I2C_TransferResult.byte: the address byte was refused */

typedef struct I2C_TransferResult {
    int message; /* index of the message with the refused byte; -1: none */
    int byte;    /* index of the refused byte in that message's buffer, or I2C_ADDRESS_BYTE */
} I2C_TransferResult;

/* Perform `count` (1 or more) messages as one transaction.
 * Returns I2C_OK; I2C_NOACK (a byte was refused: see result, which may be a
 * null pointer); I2C_ERROR; I2C_BUSSTUCK; or I2C_BADARGUMENT (no messages, a
 * null buffer, a negative length or a read of 0 bytes), with nothing sent.
 * Read buffers hold the bytes read only when I2C_OK is returned. */
int I2C_Transfer(const I2C_Message *messages, int count, I2C_TransferResult *result);

/* A write and the acknowledge polling that follows it, as a device with an
 * internal write cycle (an EEPROM) needs: the write transaction, then the
 * write's address byte alone (S aw P), again and again, back to back, for
 * `poll_us` microseconds of bus time or until the device acknowledges it.
 * With bursts the polls go out with the write, in the same USB round trip,
 * so the device is found ready without a round trip per poll; without
 * them, polls are sent one by one until one is acknowledged or `poll_us`
 * have passed (at least one).
 * Returns the write's status as I2C_Transfer does (I2C_BADARGUMENT also for
 * a read message or poll_us outside 0..I2C_POLL_MAX_US); on I2C_OK *ready
 * is 1 if a poll was acknowledged, else 0. */
#define I2C_POLL_MAX_US 100000L
int I2C_WriteThenPoll(const I2C_Message *write, long poll_us, int *ready, I2C_TransferResult *result);

/* Writes to a device with an internal write cycle (the pages of an EEPROM),
 * one after another: each write transaction, then its acknowledge polling for
 * `poll_us` of bus time as above, then the next write. With bursts they all
 * go out together, in a few USB round trips: a device still busy with its
 * write cycle refuses the next write's address byte and takes none of that
 * write (the address byte is one more poll), but a write after one whose byte
 * was refused has been sent all the same. Without bursts they go one by one,
 * and none goes out after one refused or not found ready.
 * *done: how many of the writes, from the first, were acknowledged whole and
 * then found ready (a poll after it, or the next write's address byte,
 * acknowledged). Returns I2C_OK, or I2C_NOACK with `result` naming the first
 * refused byte (its message counted from writes[0]), both with *done set;
 * otherwise as I2C_WriteThenPoll (I2C_BADARGUMENT also for a count outside
 * 1..I2C_WRITES_MAX). I2C_WriteThenPoll is this with one write. */
#define I2C_WRITES_MAX 128
int I2C_WritesThenPoll(const I2C_Message *writes, int count, long poll_us, int *done, I2C_TransferResult *result);

/* Probe every 7-bit address, 0x00..0x7F: one transaction each (S, the write
 * address, its acknowledge clock, P), sent together. present[a] is 1 if write
 * address a << 1 was acknowledged, else 0. Nothing is written to any device.
 * Returns I2C_OK, I2C_ERROR or I2C_BUSSTUCK (then present[] is all 0). */
#define I2C_ADDRESS_COUNT 128
int I2C_Scan(unsigned char present[I2C_ADDRESS_COUNT]);

/* The clock rate of the transfers and scans, in Hz: I2C_SPEED_STANDARD
 * (100 kHz, the default, the limit of the slowest chips such as the clock)
 * or I2C_SPEED_FAST (400 kHz, for chips that allow it). Returns I2C_OK or
 * I2C_BADARGUMENT. The conditions above keep their own fixed pace. Called
 * before I2C_Open, it also sets the pace of the open's stop (see I2C_Open). */
#define I2C_SPEED_STANDARD 100000L
#define I2C_SPEED_FAST 400000L
int I2C_SetSpeed(long hz);

/* The engine that runs the transfers and scans: I2C_ENGINE_AUTO (the
 * default: the MPSSE on a chip that has one, synchronous bursts where the
 * adapter's library reads back, else one call per condition), or one named.
 * Returns I2C_OK or I2C_BADARGUMENT. An engine the open adapter cannot run
 * is not used (the link's own choice runs): I2C_EngineRuns tells, after
 * I2C_Open, whether it can (1) or not (0). */
#define I2C_ENGINE_AUTO 0
#define I2C_ENGINE_CONDITIONS 1 /* one adapter call per condition and per byte */
#define I2C_ENGINE_BURSTS 2     /* synchronous bit-bang, whole transactions */
#define I2C_ENGINE_MPSSE 3      /* the H chips' MPSSE, whole transactions */
int I2C_SetEngine(int engine);
int I2C_EngineRuns(int engine);

/* Wiring check: each line let go (the master no longer drives it) and read
 * back, and SDA-in (D2) read while SDA-out (D1) pulls the data line low,
 * without a start or stop on the bus (no chip sees a transaction). A line
 * that stays low once released has no pull-up or is held low (a chip, a
 * short): the pins cannot tell which. Returns I2C_OK with *faults holding
 * the I2C_WIRING_* bits found (0: the wiring is right), or I2C_ERROR. */
#define I2C_WIRING_SCL_LOW 0x01      /* SCL (D0) stays low once released */
#define I2C_WIRING_SDA_LOW 0x02      /* SDA stays low once released */
#define I2C_WIRING_SDA_NOT_TIED 0x04 /* D1 pulled low, D2 still high */
int I2C_CheckWiring(int *faults);

#ifdef __cplusplus
}
#endif

#endif
