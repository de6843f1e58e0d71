/*
 * The adapter library the fuzz harness runs the drivers against, built as
 * libftd2xx.so and linked into the harness, so that the link binds to it by
 * its soname exactly as it binds to a real one.
 *
 * It plays every chip on the bus at once: each pin read asks the harness for
 * the level of the data line (from the fuzzer's input), so acknowledges,
 * data and stuck or dead lines are whatever the input says. Meanwhile it
 * watches the master's pin states for start and stop conditions, and notes
 * each acknowledge check (the sample right after a byte was written).
 *
 * Built a second time with FT_Read and its companions (ftd2xx_fuzz_bursts),
 * so that the link sends whole transactions as synchronous bursts. In
 * synchronous mode the chips' level is asked for at each rising clock edge
 * and held until the next one; every state leaves a sample for FT_Read. An
 * answer of -1 makes the FT_Read that reaches its sample fail; -2 cuts the
 * sample stream there (FT_Read hands over what came before, then nothing).
 * The adapter decodes the transaction from the pulses: acknowledge checks
 * of the bytes the master writes, and the bytes the chips send.
 */
#ifndef FUZZ_FUZZ_BUS_H
#define FUZZ_FUZZ_BUS_H

#if defined(_WIN32)
#define FUZZBUS_API __declspec(dllexport)
#else
#define FUZZBUS_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Level of the data line for the next pin read: 0 or 1, or -1 for a read
 * that fails (-2: a sample stream cut short; a failed read for FT_GetBitMode).
 * Without a source the line follows the master (a bus with no chip pulling
 * it). */
typedef int (*FUZZBUS_Source)(void);
FUZZBUS_API void FUZZBUS_SetSource(FUZZBUS_Source source);

typedef struct FUZZBUS_Observed {
    unsigned long writes;                 /* FT_Write calls */
    unsigned long reads;                  /* FT_GetBitMode calls */
    unsigned long starts;                 /* start conditions, repeated ones included */
    unsigned long stops;                  /* stop conditions */
    unsigned long ack_checks;             /* samples taken right after a byte was written */
    unsigned long refused;                /* of those, read as not acknowledged (1, or a failed read) */
    int last_ack;                         /* the last acknowledge check: 0 acknowledged, 1 not */
    unsigned long writes_since_ack_check; /* FT_Write calls since that check */
    int in_transaction;                   /* a start was seen and no stop since */
    int lines;                            /* last pin state written (bit 0 SCL, bit 1 SDA) */
    unsigned long failed_answers;         /* answers of -1 or -2 given */
} FUZZBUS_Observed;

/* The bytes the chips sent in synchronous mode since FUZZBUS_ClearCounts,
 * as the adapter decoded them from the pulses: up to `size` copied, the full
 * count returned. */
FUZZBUS_API unsigned long FUZZBUS_ReadBytes(unsigned char *bytes, unsigned long size);

FUZZBUS_API FUZZBUS_Observed FUZZBUS_Get(void);
FUZZBUS_API void FUZZBUS_ClearCounts(void);

#ifdef __cplusplus
}
#endif

#endif
