/*
 * The adapter library's interface: the entry points of the USB adapter's
 * driver library that this project uses, declared from their documented
 * signatures, with the library's file name, calling convention, status codes
 * and the bit-mode and purge values passed to it.
 *
 * The entry points are listed once, in D2XX_ENTRY_POINTS below, and every
 * side of the interface is made from that list or checked against it: the
 * declarations and the loader's table (D2XX_EntryPoints) here; the link's
 * binding (i2c/adapter.cpp); and what each adapter library of our own
 * exports, checked after each link (cmake/d2xx-entry-points.cmake reads the
 * list for the build). Adding an entry point is one line in the list and
 * its definition in each adapter library that is to export it (the
 * simulated adapter, the libftdi adapter, the test and benchmark adapters);
 * the build names any library that lacks it.
 *
 * An implementation defines D2XX_EXPORT (its export mark) before including
 * this header, so that its definitions match the declarations below.
 */
#ifndef ADAPTERS_D2XX_API_H
#define ADAPTERS_D2XX_API_H

#include <stdint.h>

/* Calling convention of every entry point: __stdcall on 32-bit Windows
 * (exported there under the plain names), the platform's default elsewhere
 * (64-bit Windows has only one). */
#if defined(_WIN32)
#define D2XX_CALL __stdcall
#else
#define D2XX_CALL
#endif

/* File name of the library, found through the system loader's search path. */
#if defined(_WIN32)
#define D2XX_LIBRARY "Ftd2xx.dll"
#else
#define D2XX_LIBRARY "libftd2xx.so"
#endif

#ifndef D2XX_EXPORT
#define D2XX_EXPORT
#endif

typedef void *FT_HANDLE;    /* opaque, from FT_Open */
typedef uint32_t FT_STATUS; /* D2XX_OK, or one of the failures below */

/* Status codes (the library's binary values). */
#define D2XX_OK 0u
#define D2XX_INVALID_HANDLE 1u
#define D2XX_DEVICE_NOT_FOUND 2u
#define D2XX_DEVICE_NOT_OPENED 3u
#define D2XX_IO_ERROR 4u
#define D2XX_INSUFFICIENT_RESOURCES 5u
#define D2XX_INVALID_PARAMETER 6u

/* FT_SetBitMode modes. */
#define D2XX_MODE_RESET 0x00u         /* pins back to their serial function, all inputs */
#define D2XX_MODE_ASYNC_BITBANG 0x01u /* each byte written sets the pins */
#define D2XX_MODE_SYNC_BITBANG                                                 \
    0x04u                     /* as 0x01, and the pins are sampled just before \
                                 each byte is applied; samples go to FT_Read */
#define D2XX_MODE_MPSSE 0x02u /* the H chips' command processor: commands written, replies read */

/* FT_GetDeviceInfo's chip types (the library's FT_DEVICE values). */
#define D2XX_DEVICE_232R 5u
#define D2XX_DEVICE_2232H 6u
#define D2XX_DEVICE_4232H 7u
#define D2XX_DEVICE_232H 8u

/* FT_Purge mask bits. */
#define D2XX_PURGE_RX 0x01u /* drop what the chip received and not yet read */
#define D2XX_PURGE_TX 0x02u /* drop what was written and not yet sent */

/* FT_SetUSBParameters: the driver's read request size, a multiple of the
 * 64-byte USB packet, from one packet to 65536 bytes (4096 by default). */
#define D2XX_USB_PACKET 64u
#define D2XX_TRANSFER_MAX 65536u

/* FT_SetLatencyTimer range, in milliseconds (the chip's default is 16). */
#define D2XX_LATENCY_MIN 2u
#define D2XX_LATENCY_MAX 255u

#ifdef __cplusplus
extern "C" {
#endif

/* Every entry point, as X(name, use, (parameters)), one a line: expand the
 * list with a macro X of your own. The use is D2XX_REQUIRED (the link does
 * not open the adapter without it), D2XX_OPTIONAL (for synchronous
 * bit-bang bursts, which the link sends only when the library has every
 * optional entry point) or D2XX_TUNING (the link uses it where the library
 * has it, and works the same without it, only slower). */
#define D2XX_REQUIRED 1
#define D2XX_OPTIONAL 0
#define D2XX_TUNING 2 /* used where the library has it; nothing waits on it */
/* clang-format off */
#define D2XX_ENTRY_POINTS(X)                                                                        \
    /* FT_Open(device index, &handle) */                                                            \
    X(FT_Open, D2XX_REQUIRED, (int device, FT_HANDLE *handle))                                      \
    /* FT_SetBaudRate(handle, baud): in bit-bang mode this paces the pin states */                  \
    X(FT_SetBaudRate, D2XX_REQUIRED, (FT_HANDLE handle, uint32_t baud))                             \
    /* FT_SetBitMode(handle, direction mask (1 = output), mode) */                                  \
    X(FT_SetBitMode, D2XX_REQUIRED, (FT_HANDLE handle, unsigned char mask, unsigned char mode))     \
    /* FT_Write(handle, bytes, count, &written): in bit-bang mode each byte is one pin state */     \
    X(FT_Write, D2XX_REQUIRED, (FT_HANDLE handle, void *bytes, uint32_t count, uint32_t *written))  \
    /* FT_GetBitMode(handle, &levels): the present levels of pins D7..D0 */                         \
    X(FT_GetBitMode, D2XX_REQUIRED, (FT_HANDLE handle, unsigned char *levels))                      \
    /* FT_Read(handle, buffer, count, &returned): up to count received bytes (in synchronous */     \
    /* bit-bang mode, pin samples); returns when count have arrived or the read timeout has */      \
    /* passed, so returned may be short */                                                          \
    X(FT_Read, D2XX_OPTIONAL, (FT_HANDLE handle, void *buffer, uint32_t count, uint32_t *returned)) \
    /* FT_Purge(handle, D2XX_PURGE_RX | D2XX_PURGE_TX) */                                           \
    X(FT_Purge, D2XX_OPTIONAL, (FT_HANDLE handle, uint32_t mask))                                   \
    /* FT_SetTimeouts(handle, read timeout ms, write timeout ms); 0 waits for ever */               \
    X(FT_SetTimeouts, D2XX_OPTIONAL, (FT_HANDLE handle, uint32_t read_ms, uint32_t write_ms))       \
    /* FT_SetLatencyTimer(handle, ms): how long the chip holds a part-filled USB packet before */   \
    /* sending it; D2XX_LATENCY_MIN..D2XX_LATENCY_MAX */                                            \
    X(FT_SetLatencyTimer, D2XX_OPTIONAL, (FT_HANDLE handle, unsigned char ms))                      \
    /* FT_GetQueueStatus(handle, &count): bytes received and not yet read */                        \
    X(FT_GetQueueStatus, D2XX_OPTIONAL, (FT_HANDLE handle, uint32_t *count))                        \
    /* FT_SetUSBParameters(handle, IN transfer size, OUT transfer size): the size of the */        \
    /* driver's USB read requests, a multiple of 64 from 64 to 65536 (only the IN size takes */    \
    /* effect; what the driver held is dropped). A request completes when full or when the */      \
    /* chip sends a short packet */                                                                \
    X(FT_SetUSBParameters, D2XX_TUNING,                                                             \
      (FT_HANDLE handle, uint32_t in_transfer_size, uint32_t out_transfer_size))                    \
    /* FT_GetDeviceInfo(handle, &type, &id, serial[16], description[64], reserved): the open */    \
    /* chip's type (D2XX_DEVICE_*), vendor and product id, from the driver (no USB traffic). */    \
    /* Without it the chip is taken as one with bit-bang only */                                   \
    X(FT_GetDeviceInfo, D2XX_TUNING,                                                                \
      (FT_HANDLE handle, uint32_t *type, uint32_t *id, char *serial, char *description, void *reserved)) \
    /* end of the list */
/* clang-format on */

#define D2XX_DECLARE(name, use, parameters) D2XX_EXPORT FT_STATUS D2XX_CALL name parameters;
D2XX_ENTRY_POINTS(D2XX_DECLARE)
#undef D2XX_DECLARE

/* The same entry points as the run-time loader hands them out: one pointer
 * each, named after the entry point. */
typedef struct D2XX_EntryPoints {
/* NOLINTNEXTLINE(bugprone-macro-parentheses): a declarator and its parameter list */
#define D2XX_POINTER(name, use, parameters) FT_STATUS(D2XX_CALL *name) parameters;
    D2XX_ENTRY_POINTS(D2XX_POINTER)
#undef D2XX_POINTER
} D2XX_EntryPoints;

#ifdef __cplusplus
}
#endif

#endif
