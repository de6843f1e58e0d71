/*
 * Ctrl+C as a request to finish rather than an order to die: once caught,
 * the first Ctrl+C only raises a flag that the program looks at where it can
 * stop cleanly (at the end of a line of output); a second one ends the
 * process at once, as usual.
 *
 * Linux: SIGINT (also from kill -INT). A SIGINT the caller chose to ignore
 * (nohup, a background job of a script) stays ignored. Windows: the console's
 * Ctrl+C and Ctrl+Break.
 *
 * One implementation file per OS (interrupt_linux.cpp, ...).
 */
#ifndef PLATFORM_INTERRUPT_H
#define PLATFORM_INTERRUPT_H

#ifdef __cplusplus
extern "C" {
#endif

/* From now on the first Ctrl+C raises the flag. Call once. */
void INTERRUPT_Catch(void);

/* 1 once Ctrl+C has been pressed since INTERRUPT_Catch, else 0. */
int INTERRUPT_Requested(void);

#ifdef __cplusplus
}
#endif

#endif
