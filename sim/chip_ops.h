// What a USB request does to the simulated chip, whichever front end carries
// it to the chip (the simulated D2XX library, or the usbfs handler under
// umockdev): set the bit mode or the baud divisor, write states into the
// from-host FIFO, read the pins, purge. Costs and waits stay with each front
// end; the chip's own time (bit-bang clock, FIFOs, packets) is here and in
// sim/ftdi_chip.h.
#pragma once

#include <cstdint>

#include "sim/simulator.h"

namespace ftsim {

// Opened afresh: bit-bang mode off, no state waiting in the engine.
void ChipOpen(Simulator &sim);

// Bit mode 0 (off), 1 (asynchronous), 4 (synchronous bit-bang) or, on a
// chip with an MPSSE, 2 (the processor as at power-on); false for any other
// mode (0x02 on the FT232R too), which the chip ignores.
bool ChipSetBitMode(Simulator &sim, uint8_t mask, uint8_t mode);

// The baud rate that an FT232R's divisor gives: 3 MHz / divisor, the divisor
// a 14-bit integer in wValue's bits 0..13 and an eighths code in wValue's
// bits 14..15 and wIndex's bit 0 (FTDI AN232B-05); 0 and 1 are 3 MHz and
// 2 MHz.
uint32_t BaudFromDivisor(uint16_t value, uint16_t index);

// Bytes that reach the chip at `arrival`. They go through its FIFO onto the
// pins at the bit-bang clock, after those still in the engine; in
// synchronous mode the engine stops while its FIFO toward the host is full,
// the chip's FIFO then keeps what it holds and takes no more. In MPSSE mode
// they are commands for the processor, carried out from their arrival (with
// the timing model off, from the USB clock, which stands still between
// calls), a FIFO's worth at a time as the processor frees room; its replies
// go toward the host as the packetizer sends them, and a processor waiting
// for room toward the host takes no more.
struct ChipWriteResult {
    uint32_t taken = 0;                    // bytes the chip took (all of them unless stalled)
    Simulator::Clock::time_point in_fifo;  // when the last byte taken was in the chip's FIFO
};
ChipWriteResult ChipWrite(Simulator &sim, const uint8_t *bytes, uint32_t count, Simulator::Clock::time_point arrival);

// After the host took samples: the states the stalled engine held go out;
// the MPSSE's replies move on toward the host, and a processor that waited
// for room goes on.
void ChipResume(Simulator &sim);
// Nothing stalled in the engine: every byte written has gone to the pins.
[[nodiscard]] inline bool ChipDrained(const Simulator &sim) { return sim.stalled.empty(); }

// Purge: rx drops the samples (or the MPSSE's replies) on their way to the
// host, tx the states not yet applied.
void ChipPurge(Simulator &sim, bool rx, bool tx);

}  // namespace ftsim
