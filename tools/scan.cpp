// bustool scan: which addresses acknowledge, as a 16-column grid.
#include <CLI/CLI.hpp>

#include <cstdio>

#include "bustool.h"
#include "grid.h"
#include "i2c/link.h"

namespace bustool {

namespace {

// Cells hold 8-bit write addresses (0x90 for the first thermometer), rows
// step by 0x20: a cell's address is its row plus its column. With --7bit,
// cells hold 7-bit addresses (0x48) and rows step by 0x10.
// Every address is probed (start, the write address, its acknowledge clock,
// stop: nothing is written to a device) before anything is printed.
void Scan(bool seven_bit) {
    OpenBus();
    unsigned char present[I2C_ADDRESS_COUNT];
    RequireTransfer(I2C_Scan(present), "");
    if (seven_bit) {
        std::printf("Adresses sur 7 bits (ligne + colonne), -- : pas de reponse\n");
        PrintGridHeader(2, false);
    } else {
        std::printf("Adresses d'ecriture sur 8 bits (ligne + colonne), -- : pas de reponse\n");
        std::printf("   ");
        for (int column = 0; column < kGridColumns; ++column) {
            std::printf(" %02x", column * 2);
        }
        std::printf("\n");
    }
    for (int address7 = 0; address7 < I2C_ADDRESS_COUNT; ++address7) {
        const int shown = seven_bit ? address7 : address7 << 1;
        if (address7 % kGridColumns == 0) {
            std::printf("%02x:", shown);
        }
        if (present[address7] != 0) {
            std::printf(" %02x", shown);
        } else {
            std::printf(" --");
        }
        if (address7 % kGridColumns == kGridColumns - 1) {
            std::printf("\n");
        }
    }
}

}  // namespace

void AddScanCommand(Tool &tool, CLI::App &app) {
    tool.AddCommand(app, "scan", "Cherche les peripheriques presents sur le bus I2C", "bustool [--7bit] scan",
                    [&tool] { Scan(tool.seven_bit); });
}

}  // namespace bustool
