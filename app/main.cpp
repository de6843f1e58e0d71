// Console thermometer: reads the thermometer chip at device index 0 on the
// bit-banged I2C bus, two readings to a line, until a key is pressed.
//
// Every path ends with exit status 0. On the first failure the program says
// what went wrong, then waits for a key; without a keyboard (no controlling
// terminal) that wait ends at once, so an unattended run never hangs.
#include <cstdio>

#include "i2c/link.h"
#include "i2c/temp.h"
#include "platform/console.h"
#include "reading/celsius_text.h"
#include "reading/cycle.h"

namespace {

constexpr int kDevice = 0;  // address pins A2..A0 all low
constexpr int kExitStatus = 0;

constexpr char kOpenFailed[] = "Erreur a l'initialisation I2C\n";
constexpr char kHitAnyKey[] = "Hit any key ";
constexpr char kTriggerFailed[] = "Erreur lors du trigger\n";
constexpr char kStatusFailed[] = "Erreur a la lecture status\n";
constexpr char kConversionTooLong[] = "Erreur : conversion trop longue\n";
constexpr char kTemperatureFailed[] = "Erreur a la lecture temperature\n";

void WaitForKey() {
    std::fputs(kHitAnyKey, stdout);
    CONSOLE_WaitForKey();
}

int Fail(const char *message) {
    std::fputs(message, stdout);
    WaitForKey();
    return kExitStatus;
}

}  // namespace

int main() {
    CONSOLE_Open();

    if (I2C_Open() != I2C_OK) {
        return Fail(kOpenFailed);
    }
    // Shown only: a chip that is missing now fails the first conversion.
    std::printf("Initialisation : %d\n", TEMP_Init(kDevice));

    for (;;) {
        int standard = 0;
        int precise = 0;
        switch (READING_Take(kDevice, &standard, &precise)) {
        case READING_OK: break;
        case READING_TRIGGER_FAILED: return Fail(kTriggerFailed);
        case READING_STATUS_FAILED: return Fail(kStatusFailed);
        case READING_TOO_LONG: return Fail(kConversionTooLong);
        case READING_PRECISE_FAILED:
            // The line so far: the first reading came in.
            std::printf("Temp1=%s", reading::FormatCelsius256ths(standard).data());
            return Fail(kTemperatureFailed);
        case READING_STANDARD_FAILED:
        default: return Fail(kTemperatureFailed);
        }
        std::printf("Temp1=%s   Temp2=%s\n", reading::FormatCelsius256ths(standard).data(),
                    reading::FormatCelsius256ths(precise).data());

        if (CONSOLE_KeyPressed() != 0) {
            return kExitStatus;
        }
    }
}
