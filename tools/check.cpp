// bustool check: the wiring between the adapter and the bus, line by line,
// without a transaction on the bus.
#include <CLI/CLI.hpp>

#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "bustool.h"
#include "i2c/link.h"

namespace bustool {

namespace {

// Each fault the link can find, with the adapter pins and what to check.
struct Finding {
    int fault;
    const char *text;
};

constexpr Finding kFindings[] = {
    {I2C_WIRING_SCL_LOW,
     "Erreur : SCL (broche D0) reste au niveau bas une fois relachee : verifier la resistance de tirage "
     "de SCL vers l'alimentation, et qu'aucun peripherique ni court-circuit ne tienne SCL a la masse"},
    {I2C_WIRING_SDA_LOW,
     "Erreur : SDA (broches D1 et D2) reste au niveau bas une fois relachee : verifier la resistance de "
     "tirage de SDA vers l'alimentation, et qu'aucun peripherique ni court-circuit ne tienne SDA a la masse"},
    {I2C_WIRING_SDA_NOT_TIED,
     "Erreur : D1 (sortie SDA) mise au niveau bas, D2 (entree SDA) reste au niveau haut : relier D1 et D2 "
     "ensemble a la ligne SDA"},
};

// Every fault found goes to stderr, one line each, and ends the command with
// status 2 (the bus cannot carry a transaction as wired).
void Check() {
    OpenBus();
    int faults = 0;
    RequireTransfer(I2C_CheckWiring(&faults), "");
    std::vector<std::string> found;
    for (const Finding &finding : kFindings) {
        if ((faults & finding.fault) != 0) {
            found.emplace_back(finding.text);
        }
    }
    if (found.empty()) {
        std::printf(
            "Cablage correct : SCL (D0) et SDA (D1, D2) remontent une fois relachees, aucune n'est tenue au niveau "
            "bas, et D2 suit D1 mise au niveau bas\n");
        return;
    }
    for (std::size_t i = 0; i + 1 < found.size(); ++i) {
        std::cerr << found[i] << "\n";
    }
    throw Failure(kExitNoAnswer, found.back());
}

}  // namespace

void AddCheckCommand(Tool &tool, CLI::App &app) {
    tool.AddCommand(app, "check",
                    "Verifie le cablage de l'adaptateur : resistances de tirage, lignes tenues au niveau bas, D1 "
                    "reliee a D2 (sans transaction sur le bus ; code 2 si un defaut est trouve)",
                    "bustool check", [] { Check(); });
}

}  // namespace bustool
