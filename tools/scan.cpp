// bustool scan: which addresses acknowledge, as a 16-column grid.
#include <CLI/CLI.hpp>

#include <cstdio>

#include "bustool.h"
#include "i2c/link.h"

namespace bustool {

namespace {

constexpr int kColumns = 16;

// Cells hold 8-bit write addresses (0x90 for the first thermometer), rows
// step by 0x20: a cell's address is its row plus its column.
// Every address is probed (start, the write address, its acknowledge clock,
// stop: nothing is written to a device) before anything is printed.
void Scan() {
    OpenBus();
    unsigned char present[I2C_ADDRESS_COUNT];
    RequireTransfer(I2C_Scan(present), "");
    std::printf("Adresses d'ecriture sur 8 bits (ligne + colonne), -- : pas de reponse\n");
    std::printf("   ");
    for (int column = 0; column < kColumns; ++column) {
        std::printf(" %02x", column * 2);
    }
    for (int address7 = 0; address7 < I2C_ADDRESS_COUNT; ++address7) {
        const int write_address = address7 << 1;
        if (address7 % kColumns == 0) {
            std::printf("\n%02x:", write_address);
        }
        if (present[address7] != 0) {
            std::printf(" %02x", write_address);
        } else {
            std::printf(" --");
        }
    }
    std::printf("\n");
}

}  // namespace

void AddScanCommand(Tool &tool, CLI::App &app) {
    tool.AddCommand(app, "scan", "Cherche les peripheriques presents sur le bus I2C", "bustool scan", Scan);
}

}  // namespace bustool
