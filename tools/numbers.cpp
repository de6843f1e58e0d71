/*
 * Turns command-line text into numbers, and numbers into hex text for output. ParseNumber accepts
 * only a decimal without a leading zero, or hex after "0x". ParseArgument adds the range check and
 * turns any refusal into a usage failure, worded by NumberForms and Shown.
 */
#include "numbers.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "bustool.h"

namespace bustool {

namespace {

// Letters count as digits only in base 16, so "2a" is refused as a decimal.
bool IsDigit(char c, int base) {
    if (c >= '0' && c <= '9') {
        return true;
    }
    return base == 16 && ((c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'));
}

std::string Shown(long value, Radix radix) { return radix == Radix::kHex ? Hex(value) : std::to_string(value); }

bool IsHexPrefixed(const std::string &text) {
    // Size above 2, so a bare "0x" is not prefixed: it is then scanned as decimal and refused at
    // the 'x'.
    return text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
}

// "0220": octal to some tools, decimal to others; neither is guessed.
bool HasLeadingZero(const std::string &text) {
    // "0" alone passes, since size must exceed 1. "0x10" also passes this test, because 'x' is not
    // a decimal digit.
    return text.size() > 1 && text[0] == '0' &&
           std::all_of(text.begin(), text.end(), [](char c) { return IsDigit(c, 10); });
}

}  // namespace

std::optional<long> ParseNumber(const std::string &text) {
    int base = 10;
    std::string digits = text;
    // Checked on the whole text before any prefix is stripped, so "0220" is refused outright and
    // never read as 220.
    if (HasLeadingZero(text)) {
        return std::nullopt;
    }
    if (IsHexPrefixed(text)) {
        base = 16;
        digits = text.substr(2);
    }
    if (digits.empty()) {
        return std::nullopt;
    }
    for (const char c : digits) {
        if (!IsDigit(c, base)) {
            return std::nullopt;
        }
    }
    // Reset first, so an ERANGE left by an earlier call is not taken as this one's. The digit scan
    // already rules out signs and blanks, so strtol reads every character, and only a value past
    // LONG_MAX can fail here.
    errno = 0;
    const long value = std::strtol(digits.c_str(), nullptr, base);
    if (errno == ERANGE) {
        return std::nullopt;
    }
    return value;
}

std::string NumberForms(const std::string &text) {
    if (HasLeadingZero(text)) {
        return "zero en tete refuse, pas d'octal : nombre decimal sans zero en tete, ou hexadecimal en 0x..";
    }
    return "nombre decimal, ou hexadecimal en 0x..";
}

long ParseArgument(const std::string &name, const std::string &text, long min, long max, Radix shown) {
    const std::optional<long> value = ParseNumber(text);
    if (!value) {
        FailUsage(name + " invalide : '" + text + "' (" + NumberForms(text) + ")");
    }
    if (*value < min || *value > max) {
        FailUsage(name + " hors limites : " + text + " (de " + Shown(min, shown) + " a " + Shown(max, shown) + ")");
    }
    return *value;
}

std::string Hex(long value) {
    // Zero shows as "0", never "0x0".
    if (value == 0) {
        return "0";
    }
    char text[24];
    std::snprintf(text, sizeof text, "0x%lx", static_cast<unsigned long>(value));
    return text;
}

std::string HexDigits(long value, int digits) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%0*lx", digits, static_cast<unsigned long>(value));
    return text;
}

}  // namespace bustool
