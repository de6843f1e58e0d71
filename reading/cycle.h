/*
 * One measurement of a DS1621-style thermometer: start a one-shot
 * conversion, read the done flag until it is set, then the chip's reading
 * and the high-resolution one. READING_Take is the console program's, on the
 * driver's fixed-waveform operations; READING_TakeEach is every other
 * program's, on its whole transactions, and tells a failed link from a chip
 * that does not answer.
 *
 * The chip must already be in one-shot mode (TEMP_Init, TEMP_TransferInit).
 * Temperatures are in 1/256 degree Celsius, as TEMP_Read and TEMP_ReadPrecise
 * give them.
 */
#ifndef READING_CYCLE_H
#define READING_CYCLE_H

#ifdef __cplusplus
extern "C" {
#endif

/* How a measurement ended: done, or the step that failed. Every failure is
 * the first of its kind; nothing is sent to the chip after it. */
#define READING_OK 0
#define READING_TRIGGER_FAILED 1  /* start of conversion failed */
#define READING_STATUS_FAILED 2   /* done-flag read failed */
#define READING_TOO_LONG 3        /* done flag still clear after READING_CONVERSION_LIMIT_MS */
#define READING_STANDARD_FAILED 4 /* temperature read failed */
#define READING_PRECISE_FAILED 5  /* high-resolution read failed; *standard is set */

/* A conversion takes the chip at most 750 ms. A done flag still clear after
 * this long means the chip or the link is gone: a dead link reads as a chip
 * that never finishes. */
#define READING_CONVERSION_LIMIT_MS 2000

/* Returns one of the READING_ codes; a failed step is a byte not
 * acknowledged (or a dead link read as one). *standard is written once the
 * chip's reading is in, *precise once the high-resolution one is: a failure
 * leaves what was not read as it was. */
int READING_Take(int device, int *standard, int *precise);

/* Several thermometers measured in one cycle, their conversions side by side:
 * every start of conversion first, then rounds of done-flag reads, one per
 * chip still converting, until each is set (one READING_CONVERSION_LIMIT_MS
 * limit counted from the last start), then each chip's two readings. N chips
 * take one conversion time, not N. A chip that fails is left out of the
 * steps that follow; the others go on. With one chip this is READING_Take's
 * bus sequence, each transaction one transfer. */
typedef struct READING_Sample {
    int device;   /* in: device index */
    int status;   /* out: a READING_ code, as READING_Take returns it */
    int standard; /* out: the chip's reading, set when status is READING_OK or READING_PRECISE_FAILED */
    int precise;  /* out: the high-resolution reading, set when status is READING_OK */
    int config;   /* out: the configuration read that found the done flag set (THF and TLF after
                     this conversion), else 0 */
    int link;     /* out: the failed step's transfer status (I2C_NOACK, I2C_ERROR, I2C_BUSSTUCK),
                     else I2C_OK (READING_TOO_LONG too) */
} READING_Sample;

void READING_TakeEach(READING_Sample *samples, int count);

#ifdef __cplusplus
}
#endif

#endif
