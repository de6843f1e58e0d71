// An independent decode of a VCD capture: sigrok-cli's I2C decoder, its
// output turned into the transaction log's notation. POSIX only (popen).
#pragma once

#include <cstdio>
#include <filesystem>
#include <string>

#ifndef _WIN32
#include <cstdlib>

namespace sigrok {

// Whether sigrok-cli is on the PATH; where it is not, CI (which installs
// it) must fail rather than skip.
inline bool Installed() { return std::system("command -v sigrok-cli >/dev/null 2>&1") == 0; }
inline bool RequiredHere() {
    const char *ci = std::getenv("CI");
    return ci != nullptr && *ci != '\0' && std::string(ci) != "false" && std::string(ci) != "0";
}

// sigrok's I2C decoder output turned into our log's notation; sigrok-cli's
// complaints go to `errors`.
inline std::string DecodeWithSigrok(const std::filesystem::path &vcd, const std::filesystem::path &errors) {
    const std::string command = "sigrok-cli -i '" + vcd.string() +
                                "' -I vcd -P i2c:scl=scl:sda=sda:address_format=unshifted -A i2c=addr-data 2>'" +
                                errors.string() + "'";
    std::FILE *pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return "popen failed";
    }
    std::string log, line;
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) {
        line = buffer;
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) {
            line.pop_back();
        }
        const std::string prefix = "i2c-1: ";
        if (line.rfind(prefix, 0) != 0) {
            log += "?" + line;
            continue;
        }
        const std::string what = line.substr(prefix.size());
        const size_t colon = what.find(": ");
        if (what == "Start") {
            log += "S";
        } else if (what == "Start repeat") {
            log += " Sr";
        } else if (what == "Stop") {
            log += " P\n";
        } else if (what == "ACK") {
            log += "+";
        } else if (what == "NACK") {
            log += "-";
        } else if (what == "Write" || what == "Read") {
            // direction rows carry nothing the address byte does not
        } else if (colon != std::string::npos) {
            log += " " + what.substr(colon + 2);
        } else {
            log += "?" + what;
        }
    }
    const int status = pclose(pipe);
    if (status != 0) {
        log += "exit status " + std::to_string(status);
    }
    return log;
}

}  // namespace sigrok
#endif
