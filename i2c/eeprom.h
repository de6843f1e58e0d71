/*
 * 2 KB serial EEPROM, 24C16 style: 11-bit addresses, address bits 10..8 in
 * the device address byte (0xA0..0xAE), bits 7..0 in the word-address byte.
 * Nothing reaches the bus until EEP_SetKind(1) or EEP_SetKind(2).
 */
#ifndef I2C_EEPROM_H
#define I2C_EEPROM_H

#ifdef __cplusplus
extern "C" {
#endif

/* Despite its name, no kind is kept: kinds 1 and 2 are the same chip, and
 * the call only enables the driver (1 or 2) or disables it (anything else). */
void EEP_SetKind(int kind);

/* ---- One byte, on the link's fixed waveforms (I2C_Start, I2C_WriteByte...) --
 * At the link's fixed pace, whatever I2C_SetSpeed says; a pin read that
 * failed counts as an acknowledge and a 0 bit, so these cannot tell a dead
 * link from a chip. Kept as they are; no program here calls them. A new
 * caller uses the runs below, and a new operation is written on transfers. */
int EEP_ReadByte(int address, int *value); /* I2C_OK, I2C_NOACK or I2C_NOTCONFIGURED */
int EEP_WriteByte(int address, int value); /* I2C_OK, I2C_NOACK or I2C_NOTCONFIGURED */

/* ---- Runs of bytes, as whole transactions (I2C_Transfer) -------------------
 * Both check the chip first with its block's write address alone (S aw P):
 * a chip that is absent, or still busy with a write cycle, refuses it, and
 * the call returns I2C_NOACK at once with nothing else sent.
 *
 * Statuses:
 *   I2C_OK
 *   I2C_NOTCONFIGURED  EEP_SetKind not called with 1 or 2; nothing sent
 *   I2C_NOACK          the chip refused a byte (absent, or busy before the
 *                      run started)
 *   EEP_WRITECYCLE     EEP_Write: the chip took a page, every byte
 *                      acknowledged, but its write cycle lasted past
 *                      EEP_WRITE_CYCLE_LIMIT_MS (it never answered its polls)
 *   I2C_ERROR          the link failed (adapter call, missing samples)
 *   I2C_BUSSTUCK       a device holds SDA low on the idle bus; nothing sent
 *   EEP_NOBUFFER, EEP_BADLENGTH, EEP_BADADDRESS, EEP_PASTEND
 *                      the arguments, checked in this order before the bus
 *                      is touched; each names the first check that failed
 * A length of 0 at an address in 0..0x7FF is I2C_OK and sends nothing. Unlike the
 * single-byte calls, addresses are not cut to 11 bits: a run must lie inside
 * 0..0x7FF, so it never wraps round to address 0. */
#define EEP_NOBUFFER 20   /* null buffer with a length above 0 */
#define EEP_BADLENGTH 21  /* negative length */
#define EEP_BADADDRESS 22 /* address outside 0..0x7FF */
#define EEP_PASTEND 23    /* address + length runs past 0x7FF */
#define EEP_WRITECYCLE 24 /* a page taken whose write cycle never ended */

/* How long a write cycle may last before the chip is given up on: five times
 * the 24C16's longest (tWR, 10 ms), so a slow host or USB round trips never
 * fail a good chip, while a chip that has left the bus cannot hang the caller. */
#define EEP_WRITE_CYCLE_LIMIT_MS 50

#define EEP_SIZE 2048    /* bytes in the chip */
#define EEP_PAGE_SIZE 16 /* bytes one write cycle programs, on 16-byte boundaries */

/* One sequential read: S aw word Sr ar, then `length` bytes, each
 * acknowledged but the last, and P. The chip's address counter runs on
 * across its 256-byte blocks, so one transaction reads any run. When the
 * bus was used and the read failed (I2C_NOACK, I2C_ERROR, I2C_BUSSTUCK) the
 * buffer is all zero: no byte is passed on that was not read whole from the
 * chip. On I2C_NOTCONFIGURED and the argument statuses it is untouched. */
int EEP_Read(int address, unsigned char *buffer, int length);

/* Page writes: S aw word data... P for each part of the run that lies in one
 * 16-byte page, each followed by acknowledge polling (S aw P until the chip
 * answers) under a deadline of EEP_WRITE_CYCLE_LIMIT_MS taken at the page's
 * stop (with bursts, once the pages' samples are back). With bursts (see
 * I2C_WritesThenPoll) the pages go out together, each after the polls of the
 * one before: while the chip is still programming it refuses the next page's
 * address and takes none of it, and a page left untaken that way is written
 * again once the chip answers. Stops at the first page that fails: the pages
 * before it are written, the failing one may be partly or wholly written.
 * Without bursts the ones after it are untouched; with them, the pages after
 * a page whose byte the chip refused were sent in the same burst, and a chip
 * that refused a byte and then takes the next page has taken them. */
int EEP_Write(int address, const unsigned char *bytes, int length);

#ifdef __cplusplus
}
#endif

#endif
