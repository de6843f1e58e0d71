/*
 * Register interface to a peripheral behind a two-latch adapter on the PC
 * parallel port (data latch, control latch; nibble read-back on the status
 * lines). No operation reports a bus error.
 *
 * A program selects a port, acquires it (the system must grant the port's
 * three registers before the first access), then runs register operations:
 *
 *     LPT_SelectPort(port);
 *     if (LPT_Acquire() != LPT_OK) { ... LPT_FailureText() says why ... }
 *     value = LPT_ReadRegister(reg);
 */
#ifndef LPT_LPT_H
#define LPT_LPT_H

#ifdef __cplusplus
extern "C" {
#endif

/* Port numbers that LPT_SelectPort knows. */
#define LPT_FIRST_PORT 1
#define LPT_LAST_PORT 3

/* Status of LPT_Acquire: the port-I/O backend's answer. */
#define LPT_OK 0
#define LPT_DENIED 1      /* no privilege for the port's registers */
#define LPT_UNAVAILABLE 2 /* no way to reach ports on this machine (no driver, no /dev/port) */

int LPT_SelectPort(int port);      /* 1: 0x3BC, 2: 0x378, 3: 0x278; else 0x378 and 1 */
unsigned short LPT_Base(void);     /* the base in force: 0x378 until LPT_SelectPort sets another */
int LPT_Acquire(void);             /* access to the base in force .. base + 2; LPT_OK or why not */
const char *LPT_FailureText(void); /* why the last LPT_Acquire failed, one line; "" after a success */
void LPT_LoadData(int value);
void LPT_LoadControl(int value);
int LPT_ReadByte(void); /* 0..255 */
void LPT_WriteRegister(int reg, int value);
int LPT_ReadRegister(int reg); /* 0..255 */
int LPT_SelfTest(void);        /* 0 if all 256 values read back */

#ifdef __cplusplus
}
#endif

#endif
