/*
 * The adapter library's interface: the entry points of the USB adapter's
 * driver library that this project uses, declared from their documented
 * signatures, with the library's file name, calling convention, status codes
 * and the bit-mode and purge values passed to it.
 *
 * One declaration for every side of the interface: the link binds these
 * names at run time; the simulated adapter, the libftdi adapter and the
 * test and benchmark adapters implement them.
 *
 * Required: FT_Open, FT_SetBaudRate, FT_SetBitMode, FT_Write, FT_GetBitMode.
 * Optional (synchronous bit-bang bursts): FT_Read, FT_Purge, FT_SetTimeouts,
 * FT_SetLatencyTimer, FT_GetQueueStatus; and FT_SetUSBParameters (read
 * requests sized to a burst; without it bursts still run). Nothing beyond
 * these eleven is used.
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
#define D2XX_MODE_SYNC_BITBANG                             \
    0x04u /* as 0x01, and the pins are sampled just before \
             each byte is applied; samples go to FT_Read */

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

/* FT_Open(device index, &handle) */
D2XX_EXPORT FT_STATUS D2XX_CALL FT_Open(int device, FT_HANDLE *handle);
/* FT_SetBaudRate(handle, baud): in bit-bang mode this paces the pin states */
D2XX_EXPORT FT_STATUS D2XX_CALL FT_SetBaudRate(FT_HANDLE handle, uint32_t baud);
/* FT_SetBitMode(handle, direction mask (1 = output), mode) */
D2XX_EXPORT FT_STATUS D2XX_CALL FT_SetBitMode(FT_HANDLE handle, unsigned char mask, unsigned char mode);
/* FT_Write(handle, bytes, count, &written): in bit-bang mode each byte is one pin state */
D2XX_EXPORT FT_STATUS D2XX_CALL FT_Write(FT_HANDLE handle, void *bytes, uint32_t count, uint32_t *written);
/* FT_GetBitMode(handle, &levels): the present levels of pins D7..D0 */
D2XX_EXPORT FT_STATUS D2XX_CALL FT_GetBitMode(FT_HANDLE handle, unsigned char *levels);

/* FT_Read(handle, buffer, count, &returned): up to count received bytes (in
 * synchronous bit-bang mode, pin samples); returns when count have arrived
 * or the read timeout has passed, so returned may be short. */
D2XX_EXPORT FT_STATUS D2XX_CALL FT_Read(FT_HANDLE handle, void *buffer, uint32_t count, uint32_t *returned);
/* FT_Purge(handle, D2XX_PURGE_RX | D2XX_PURGE_TX) */
D2XX_EXPORT FT_STATUS D2XX_CALL FT_Purge(FT_HANDLE handle, uint32_t mask);
/* FT_SetTimeouts(handle, read timeout ms, write timeout ms); 0 waits for ever */
D2XX_EXPORT FT_STATUS D2XX_CALL FT_SetTimeouts(FT_HANDLE handle, uint32_t read_ms, uint32_t write_ms);
/* FT_SetLatencyTimer(handle, ms): how long the chip holds a part-filled USB
 * packet before sending it; D2XX_LATENCY_MIN..D2XX_LATENCY_MAX */
D2XX_EXPORT FT_STATUS D2XX_CALL FT_SetLatencyTimer(FT_HANDLE handle, unsigned char ms);
/* FT_GetQueueStatus(handle, &count): bytes received and not yet read */
D2XX_EXPORT FT_STATUS D2XX_CALL FT_GetQueueStatus(FT_HANDLE handle, uint32_t *count);

/* FT_SetUSBParameters(handle, IN transfer size, OUT transfer size): the size
 * of the driver's USB read requests (only the IN size takes effect; what the
 * driver held is dropped). A request completes when full or when the chip
 * sends a short packet. */
D2XX_EXPORT FT_STATUS D2XX_CALL FT_SetUSBParameters(FT_HANDLE handle, uint32_t in_transfer_size,
                                                    uint32_t out_transfer_size);

/* The same entry points as the run-time loader hands them out. */
typedef FT_STATUS(D2XX_CALL *D2XX_OpenFn)(int, FT_HANDLE *);
typedef FT_STATUS(D2XX_CALL *D2XX_SetBaudRateFn)(FT_HANDLE, uint32_t);
typedef FT_STATUS(D2XX_CALL *D2XX_SetBitModeFn)(FT_HANDLE, unsigned char, unsigned char);
typedef FT_STATUS(D2XX_CALL *D2XX_WriteFn)(FT_HANDLE, void *, uint32_t, uint32_t *);
typedef FT_STATUS(D2XX_CALL *D2XX_GetBitModeFn)(FT_HANDLE, unsigned char *);
typedef FT_STATUS(D2XX_CALL *D2XX_ReadFn)(FT_HANDLE, void *, uint32_t, uint32_t *);
typedef FT_STATUS(D2XX_CALL *D2XX_PurgeFn)(FT_HANDLE, uint32_t);
typedef FT_STATUS(D2XX_CALL *D2XX_SetTimeoutsFn)(FT_HANDLE, uint32_t, uint32_t);
typedef FT_STATUS(D2XX_CALL *D2XX_SetLatencyTimerFn)(FT_HANDLE, unsigned char);
typedef FT_STATUS(D2XX_CALL *D2XX_GetQueueStatusFn)(FT_HANDLE, uint32_t *);
typedef FT_STATUS(D2XX_CALL *D2XX_SetUSBParametersFn)(FT_HANDLE, uint32_t, uint32_t);

#ifdef __cplusplus
}
#endif

#endif
