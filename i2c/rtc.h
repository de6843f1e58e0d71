/*
 * Clock/calendar chip, PCF8583 style, at 0xA0 (select 0) or 0xA2 (select 1).
 * select: only bit 0 counts. The chip is a 100 kHz part.
 *
 * Two kinds of operation, each in its own section below:
 *
 *   Fixed waveforms (I2C_Start, I2C_WriteByte, I2C_ReadBit...): RTC_Start,
 *   RTC_SetTime, RTC_GetTime, RTC_WriteRegister, RTC_ReadRegister and
 *   RTC_GetTimeChecked. They run at the link's fixed pace (SCL about
 *   300 kHz at the console's 57600 baud: too fast for this chip) and return
 *   I2C_OK or I2C_NOACK only: a pin read that failed counts as an
 *   acknowledge and a 0 bit. They are kept, unchanged; no program here
 *   calls them.
 *
 *   Whole transactions (I2C_Transfer): RTC_ReadRegisters,
 *   RTC_WriteRegisters, RTC_ReadTime, RTC_WriteTime, RTC_StartCounting,
 *   RTC_GetDate and RTC_SetDate. They run at I2C_SetSpeed and report what
 *   happened: I2C_NOACK, I2C_ERROR and I2C_BUSSTUCK as well. Any new
 *   operation, and any new caller, uses these; a new operation is written on
 *   I2C_Transfer.
 *
 * The chip counts the year modulo 4 only (bits 7..6 of register 0x05; year 0
 * is its leap year). The full year is kept in two bytes of the chip's free
 * RAM, which the chip itself never changes:
 *   0xC0  year within the century, 0..99, binary
 *   0xC1  century, binary (20 for 2000..2099)
 * RTC_SetDate writes them; RTC_GetDate adds the years the two-bit counter has
 * moved on since (at most 3) and writes the result back, so a clock read at
 * least once every four years keeps its full year.
 */
#ifndef I2C_RTC_H
#define I2C_RTC_H

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Fixed waveforms -------------------------------------------------------
 * I2C_OK or I2C_NOACK; RTC_GetTimeChecked also RTC_NOTCLOCK. */

int RTC_Start(int select);
int RTC_SetTime(int select, int weekday, int hours, int minutes, int seconds);
int RTC_GetTime(int select, int *weekday, int *hours, int *minutes, int *seconds);
int RTC_WriteRegister(int select, int reg, int value);
int RTC_ReadRegister(int select, int reg, int *value);

/* Statuses of the checked reads (RTC_GetTimeChecked, RTC_ReadTime,
 * RTC_TimeFromRegisters, RTC_GetDate), clear of the link's codes. */
#define RTC_NOTCLOCK 10 /* what came back is not packed BCD time or date: no clock at that address */
#define RTC_NOYEAR 11   /* the RAM holds no full year (never set by RTC_SetDate, or overwritten) */

#define RTC_YEAR_LOW_REGISTER 0xC0  /* RAM: year within the century */
#define RTC_YEAR_HIGH_REGISTER 0xC1 /* RAM: century */
#define RTC_YEAR_FIRST 2000         /* the years whose leap years fall every fourth year, */
#define RTC_YEAR_LAST 2099          /* as the chip counts them */

/* RTC_GetTime's one transaction, with each byte checked: every BCD digit 0..9,
 * seconds and minutes 0..59, hours 0..23 (or 1..12 in 12-hour mode, returned
 * as 0..23). RTC_NOTCLOCK (fields 0) if any is not. */
int RTC_GetTimeChecked(int select, int *weekday, int *hours, int *minutes, int *seconds);

/* ---- Whole transactions (I2C_Transfer) ----------------------------------
 * Each transaction a synchronous burst where the adapter allows it, at
 * I2C_SetSpeed. Statuses: I2C_OK, I2C_NOACK, I2C_ERROR (the link failed),
 * I2C_BUSSTUCK (SDA held low on the idle bus: nothing sent), I2C_BADARGUMENT
 * (nothing sent). An operation of several transactions stops at the first
 * that fails and returns its status. */

/* S aw first Sr ar, `count` bytes (acknowledged but the last), P: registers
 * first.. in a run through the chip's auto-incrementing pointer (which wraps
 * from 0xFF to 0x00), e.g. the whole chip, control, clock and RAM, with
 * first 0 and count 256. first 0..0xFF, count 1..256, values not null.
 * values is all zero unless I2C_OK. */
#define RTC_REGISTER_COUNT 256
int RTC_ReadRegisters(int select, int first, unsigned char *values, int count);

/* S aw first, `count` bytes, P: the same run written. Arguments as
 * RTC_ReadRegisters. */
int RTC_WriteRegisters(int select, int first, const unsigned char *values, int count);

/* The time registers, seconds to weekday/month, as RTC_ReadTime reads them. */
#define RTC_TIME_REGISTER 0x02
#define RTC_TIME_REGISTER_COUNT 5

/* RTC_GetTimeChecked's decoding and checks on the bytes of registers
 * 0x02..0x06 as read (the fourth, year and date, is not looked at). No bus
 * traffic. I2C_OK, or RTC_NOTCLOCK with the fields 0. */
int RTC_TimeFromRegisters(const unsigned char registers[RTC_TIME_REGISTER_COUNT], int *weekday, int *hours,
                          int *minutes, int *seconds);

/* RTC_TimeFromRegisters over one RTC_ReadRegisters of 0x02..0x06. Fields 0
 * on every failure. */
int RTC_ReadTime(int select, int *weekday, int *hours, int *minutes, int *seconds);

/* RTC_SetTime's two transactions and bytes, arguments clamped the same way:
 * S aw 00 80 00 ss mm hh 01 ww P (counting stopped, the time, date 1 and
 * month 0), then S aw 00 00 P (counting runs). If the first fails after the
 * stop bit went in, the clock is left stopped. */
int RTC_WriteTime(int select, int weekday, int hours, int minutes, int seconds);

/* RTC_Start's transaction, S aw 00 00 P: control register 0, counting runs
 * in 32.768 kHz clock mode. */
int RTC_StartCounting(int select);

/* Day 1..31, month 1..12 and the full year. Reads 0x05..0x06 and the RAM
 * year; if the chip's two-bit year has moved on, the year is brought forward
 * and written back. RTC_NOTCLOCK: the date is not packed BCD in range;
 * RTC_NOYEAR: the RAM holds no year from RTC_YEAR_FIRST on (day and month
 * are still returned). Fields 0 on every other failure. */
int RTC_GetDate(int select, int *day, int *month, int *year);

/* Year clamped into RTC_YEAR_FIRST..RTC_YEAR_LAST, month into 1..12, day
 * into 1..the days of that month. Reads the weekday, writes the RAM year,
 * then the date with the chip's year bits and the weekday as read. The time
 * runs on untouched. */
int RTC_SetDate(int select, int day, int month, int year);

#ifdef __cplusplus
}
#endif

#endif
