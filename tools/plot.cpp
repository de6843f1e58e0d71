// bustool plot: the CSV log of temp watch as an SVG chart a browser opens.
//
// The SVG is written here directly: a few hundred lines of text, no plotting
// library, nothing more for the Windows build to carry. The chart shows each
// thermometer's high-resolution reading as a line against local time, TL and
// TH as dashed lines of the same colour where the log holds them, and a gap
// (with a mark at the bottom) wherever a reading failed. A second header line
// in the log (a run appended to an earlier one) breaks the lines too.
//
// Elements carry what they draw, for anyone who reads the SVG back:
// class="reading|threshold|failure", data-address, and on the tick labels
// the time (data-ms, ms since 1970 UTC) or temperature (data-celsius).
#include <CLI/CLI.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "bustool.h"
#include "output_file.h"
#include "temp_log.h"
#include "timestamp.h"

namespace bustool {

namespace {

// ---- Page layout, in SVG user units (pixels) ------------------------------
constexpr int kWidth = 960;
constexpr int kHeight = 540;
constexpr double kLeft = 72;  // plot area
constexpr double kRight = 770;
constexpr double kTop = 48;
constexpr double kBottom = 460;
constexpr double kLegendX = 790;
constexpr double kLegendLine = 22;  // legend row height
constexpr int kMaxTicks = 8;
constexpr double kFailureMark = 8;  // height of a failure's mark above the x axis

// One colour per thermometer, apart for the usual kinds of colour blindness.
constexpr std::array<const char *, 8> kColours = {"#0072b2", "#d55e00", "#009e73", "#cc79a7",
                                                  "#e69f00", "#56b4e9", "#000000", "#999999"};

constexpr long long kMsPerSecond = 1000;
constexpr long long kSecondsPerDay = 86400;
constexpr long long kSecondsPerWeek = 7 * kSecondsPerDay;

// Readable steps between time ticks, in seconds.
constexpr std::array<long long, 19> kTimeSteps = {1,   2,    5,    10,   15,    30,    60,    120,   300,   600,
                                                  900, 1800, 3600, 7200, 10800, 21600, 43200, 86400, 172800};

// A threshold this far outside the readings would squash them: it is named
// in the legend instead of drawn.
constexpr double kThresholdReachDegrees = 3.0;
constexpr double kRoom = 0.04;  // of the temperature span, above and below the lines

struct PlotArgs {
    std::string log;
    std::string svg;
};

// One thermometer's rows, in time order.
struct Row {
    LoggedRow logged;
    int run = 0;  // which header line the row follows
};

struct Series {
    int address = 0;
    std::vector<Row> rows;
};

struct Range {
    double low = 0, high = 0;
};

// ---- Reading the log ----------------------------------------------------------

[[noreturn]] void Refuse(const std::string &log, size_t line, const std::string &why) {
    throw Failure(kExitUsage, "Erreur : " + log + ", ligne " + std::to_string(line) + " : " + why);
}

std::map<int, Series> ReadLog(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw Failure(kExitUsage, "Erreur : impossible de lire le fichier " + path);
    }
    const std::string header = CsvHeader();
    std::map<int, Series> series;
    std::string line;
    size_t number = 0;
    int run = 0;
    while (std::getline(in, line)) {
        ++number;
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();  // written on Windows
        }
        if (number == 1 || line == header) {
            if (line != header) {
                Refuse(path, number,
                       "en-tete inattendu : ce n'est pas un journal de bustool temp watch --format csv "
                       "(attendu '" +
                           header + "')");
            }
            ++run;
            continue;
        }
        std::variant<LoggedRow, std::string> parsed = ParseCsvRow(line);
        if (const std::string *why = std::get_if<std::string>(&parsed)) {
            Refuse(path, number, line.empty() ? "ligne vide" : *why);
        }
        const LoggedRow &row = std::get<LoggedRow>(parsed);
        Series &one = series[row.address];
        one.address = row.address;
        one.rows.push_back(Row{row, run});
    }
    if (in.bad()) {
        throw Failure(kExitUsage, "Erreur : impossible de lire le fichier " + path);
    }
    if (number == 0) {
        Refuse(path, 1, "fichier vide (il faut au moins l'en-tete et une mesure)");
    }
    if (series.empty()) {
        Refuse(path, number, "aucune mesure apres l'en-tete");
    }
    for (auto &[address, one] : series) {
        std::stable_sort(one.rows.begin(), one.rows.end(),
                         [](const Row &a, const Row &b) { return a.logged.time.utc_ms < b.logged.time.utc_ms; });
    }
    return series;
}

// ---- Scales and ticks ----------------------------------------------------------

class Scale {
public:
    Scale(Range data, double from, double to) : data_(data), from_(from), to_(to) {}
    [[nodiscard]] double operator()(double value) const {
        return from_ + (value - data_.low) / (data_.high - data_.low) * (to_ - from_);
    }

private:
    Range data_;
    double from_, to_;
};

// Seconds between time ticks: a readable step giving at most kMaxTicks.
long long TimeStep(double span_seconds) {
    for (const long long step : kTimeSteps) {
        if (span_seconds / static_cast<double>(step) <= kMaxTicks) {
            return step;
        }
    }
    const auto weeks = static_cast<long long>(std::ceil(span_seconds / kSecondsPerWeek / kMaxTicks));
    return std::max(1LL, weeks) * kSecondsPerWeek;
}

// Degrees between temperature ticks: 1, 2 or 5 times a power of ten.
double TemperatureStep(double span) {
    const double power = std::pow(10.0, std::floor(std::log10(span / kMaxTicks)));
    for (const double factor : {1.0, 2.0, 5.0, 10.0}) {
        if (span / (factor * power) <= kMaxTicks) {
            return factor * power;
        }
    }
    return 10.0 * power;
}

std::string Number(double value, int decimals) {
    char text[32];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return std::string(text) == "-0" || std::string(text) == "-0.0" || std::string(text) == "-0.00"
               ? std::string(text).substr(1)
               : text;
}

std::string Px(double value) { return Number(value, 2); }

std::string TwoDigits(int value) {
    char text[16];
    std::snprintf(text, sizeof text, "%02d", value);
    return text;
}

std::string DateText(const CivilTime &t) {
    return TwoDigits(t.day) + "/" + TwoDigits(t.month) + "/" + std::to_string(t.year);
}

std::string TimeLabel(long long utc_ms, int offset, long long step) {
    const CivilTime t = CivilAt(utc_ms, offset);
    if (step >= kSecondsPerDay) {
        return TwoDigits(t.day) + "/" + TwoDigits(t.month);
    }
    const std::string minutes = TwoDigits(t.hours) + ":" + TwoDigits(t.minutes);
    return step < 60 ? minutes + ":" + TwoDigits(t.seconds) : minutes;
}

std::string OffsetText(int offset) {
    const int magnitude = offset < 0 ? -offset : offset;
    return std::string("UTC") + (offset < 0 ? "-" : "+") + TwoDigits(magnitude / 60) + ":" + TwoDigits(magnitude % 60);
}

std::string Escaped(const std::string &text) {
    std::string out;
    for (const char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        default: out += c;
        }
    }
    return out;
}

// ---- The chart -----------------------------------------------------------------

class Chart {
public:
    Chart(const std::map<int, Series> &series, const std::string &title) : series_(series), title_(title) { Measure(); }
    [[nodiscard]] std::string Svg() const;

private:
    void Measure();
    [[nodiscard]] bool Drawn(double threshold) const {
        return threshold >= readings_.low - reach_ && threshold <= readings_.high + reach_;
    }
    void TimeAxis(std::string &svg) const;
    void TemperatureAxis(std::string &svg) const;
    void Lines(std::string &svg, const Series &one, const char *colour) const;
    void Thresholds(std::string &svg, const Series &one, const char *colour, std::vector<std::string> &off) const;
    void Legend(std::string &svg, const std::vector<std::string> &off) const;

    const std::map<int, Series> &series_;
    std::string title_;
    Range time_;      // ms since 1970 UTC
    Range readings_;  // degrees: the readings alone
    Range degrees_;   // the y axis, from tick to tick
    double reach_ = 0;
    double y_step_ = 1;
    int offset_ = 0;  // the local time of the log's first row
    bool any_threshold_ = false;
    bool any_failure_ = false;
};

void Chart::Measure() {
    bool first = true;
    bool any_reading = false;
    for (const auto &[address, one] : series_) {
        for (const Row &row : one.rows) {
            const auto t = static_cast<double>(row.logged.time.utc_ms);
            if (first || t < time_.low) {
                time_.low = t;
                offset_ = row.logged.time.offset_minutes;
            }
            time_.high = first ? t : std::max(time_.high, t);
            first = false;
            if (const std::optional<double> &v = row.logged.precise) {
                readings_ =
                    any_reading ? Range{std::min(readings_.low, *v), std::max(readings_.high, *v)} : Range{*v, *v};
                any_reading = true;
            }
            any_failure_ = any_failure_ || !row.logged.precise;
        }
    }
    if (!any_reading) {
        throw Failure(kExitUsage, "Erreur : aucune temperature a tracer (toutes les lignes du journal sont en erreur)");
    }
    if (time_.high - time_.low < kMsPerSecond) {
        time_.high = time_.low + kMsPerSecond;  // one cycle: a second wide
    }
    reach_ = std::max(2 * (readings_.high - readings_.low), kThresholdReachDegrees);
    Range shown = readings_;
    for (const auto &[address, one] : series_) {
        for (const Row &row : one.rows) {
            for (const std::optional<double> &t : {row.logged.low, row.logged.high}) {
                if (t && Drawn(*t)) {
                    shown = Range{std::min(shown.low, *t), std::max(shown.high, *t)};
                }
                any_threshold_ = any_threshold_ || t.has_value();
            }
        }
    }
    if (shown.high - shown.low < 1.0) {
        const double middle = (shown.high + shown.low) / 2;
        shown = Range{middle - 0.5, middle + 0.5};
    }
    // A little room above and below, so that no line runs along the frame.
    const double room = (shown.high - shown.low) * kRoom;
    shown = Range{shown.low - room, shown.high + room};
    y_step_ = TemperatureStep(shown.high - shown.low);
    degrees_ = Range{std::floor(shown.low / y_step_) * y_step_, std::ceil(shown.high / y_step_) * y_step_};
}

void Chart::TimeAxis(std::string &svg) const {
    const Scale x(time_, kLeft, kRight);
    const double span = (time_.high - time_.low) / kMsPerSecond;
    const long long step = TimeStep(span);
    const long long step_ms = step * kMsPerSecond;
    const long long offset_ms = offset_ * 60LL * kMsPerSecond;
    // Ticks on the local clock's round values.
    const auto low = static_cast<long long>(time_.low) + offset_ms;
    long long tick = (low / step_ms + (low % step_ms > 0 ? 1 : 0)) * step_ms - offset_ms;
    for (; static_cast<double>(tick) <= time_.high; tick += step_ms) {
        const std::string at = Px(x(static_cast<double>(tick)));
        svg += "<line class=\"grid\" x1=\"" + at + "\" y1=\"" + Px(kTop) + "\" x2=\"" + at + "\" y2=\"" + Px(kBottom) +
               "\" stroke=\"#e4e4e4\"/>\n";
        svg += "<text class=\"x-tick\" data-ms=\"" + std::to_string(tick) + "\" x=\"" + at + "\" y=\"" +
               Px(kBottom + 18) + "\" text-anchor=\"middle\">" + TimeLabel(tick, offset_, step) + "</text>\n";
    }
    const CivilTime from = CivilAt(static_cast<long long>(time_.low), offset_);
    const CivilTime to = CivilAt(static_cast<long long>(time_.high), offset_);
    const std::string days =
        DateText(from) == DateText(to) ? "le " + DateText(from) : "du " + DateText(from) + " au " + DateText(to);
    svg += "<text x=\"" + Px((kLeft + kRight) / 2) + "\" y=\"" + Px(kBottom + 44) +
           "\" text-anchor=\"middle\">Heure locale (" + OffsetText(offset_) + ") " + days + "</text>\n";
}

void Chart::TemperatureAxis(std::string &svg) const {
    const Scale y(degrees_, kBottom, kTop);
    const int decimals = y_step_ >= 1 ? 0 : y_step_ >= 0.1 ? 1 : 2;
    const auto ticks = static_cast<int>(std::lround((degrees_.high - degrees_.low) / y_step_));
    for (int i = 0; i <= ticks; ++i) {
        const double value = degrees_.low + i * y_step_;
        const std::string at = Px(y(value));
        svg += "<line class=\"grid\" x1=\"" + Px(kLeft) + "\" y1=\"" + at + "\" x2=\"" + Px(kRight) + "\" y2=\"" + at +
               "\" stroke=\"#e4e4e4\"/>\n";
        svg += "<text class=\"y-tick\" data-celsius=\"" + Number(value, decimals) + "\" x=\"" + Px(kLeft - 8) +
               "\" y=\"" + at + "\" text-anchor=\"end\" dominant-baseline=\"middle\">" + Number(value, decimals) +
               "</text>\n";
    }
    svg += "<text x=\"18\" y=\"" + Px((kTop + kBottom) / 2) + "\" text-anchor=\"middle\" transform=\"rotate(-90 18 " +
           Px((kTop + kBottom) / 2) + ")\">Temperature (&#176;C)</text>\n";
}

// The readings as lines, broken where one failed or a new run began; a
// reading alone between two breaks as a dot.
void Chart::Lines(std::string &svg, const Series &one, const char *colour) const {
    const Scale x(time_, kLeft, kRight);
    const Scale y(degrees_, kBottom, kTop);
    const std::string tag = "data-address=\"" + AddressText(one.address) + "\"";
    struct Point {
        double x, y;
    };
    std::vector<Point> points;
    int run = -1;
    const auto flush = [&] {
        if (points.size() == 1) {
            svg += "<circle class=\"reading\" " + tag + " cx=\"" + Px(points[0].x) + "\" cy=\"" + Px(points[0].y) +
                   "\" r=\"2.5\" fill=\"" + colour + "\"/>\n";
        } else if (points.size() > 1) {
            svg += "<polyline class=\"reading\" " + tag + " fill=\"none\" stroke=\"" + colour +
                   "\" stroke-width=\"1.6\" stroke-linejoin=\"round\" points=\"";
            for (size_t i = 0; i < points.size(); ++i) {
                svg += (i == 0 ? "" : " ") + Px(points[i].x) + "," + Px(points[i].y);
            }
            svg += "\"/>\n";
        }
        points.clear();
    };
    for (const Row &row : one.rows) {
        const double t = x(static_cast<double>(row.logged.time.utc_ms));
        if (row.run != run) {
            flush();
            run = row.run;
        }
        if (!row.logged.precise) {
            flush();
            svg += "<line class=\"failure\" " + tag + " x1=\"" + Px(t) + "\" y1=\"" + Px(kBottom) + "\" x2=\"" + Px(t) +
                   "\" y2=\"" + Px(kBottom - kFailureMark) + "\" stroke=\"" + colour + "\" stroke-width=\"2\"/>\n";
            continue;
        }
        points.push_back({t, y(*row.logged.precise)});
    }
    flush();
}

// TL and TH as dashed lines over the rows that hold the same value; a value
// too far from the readings is named in the legend instead.
void Chart::Thresholds(std::string &svg, const Series &one, const char *colour, std::vector<std::string> &off) const {
    const Scale x(time_, kLeft, kRight);
    const Scale y(degrees_, kBottom, kTop);
    const std::string hex = AddressText(one.address);
    for (const bool high : {false, true}) {
        const char *kind = high ? "TH" : "TL";
        size_t from = 0;
        while (from < one.rows.size()) {
            const std::optional<double> value = high ? one.rows[from].logged.high : one.rows[from].logged.low;
            size_t to = from;
            while (to + 1 < one.rows.size() &&
                   (high ? one.rows[to + 1].logged.high : one.rows[to + 1].logged.low) == value &&
                   one.rows[to + 1].run == one.rows[from].run) {
                ++to;
            }
            if (value && Drawn(*value)) {
                double x1 = x(static_cast<double>(one.rows[from].logged.time.utc_ms));
                double x2 = x(static_cast<double>(one.rows[to].logged.time.utc_ms));
                if (x2 - x1 < 1) {
                    x1 = kLeft;  // one row: across the chart
                    x2 = kRight;
                }
                const std::string at = Px(y(*value));
                svg += "<line class=\"threshold\" data-address=\"" + hex + "\" data-kind=\"" + kind +
                       "\" data-celsius=\"" + Number(*value, 2) + "\" x1=\"" + Px(x1) + "\" y1=\"" + at + "\" x2=\"" +
                       Px(x2) + "\" y2=\"" + at + "\" stroke=\"" + colour +
                       "\" stroke-width=\"1.2\" stroke-dasharray=\"6 4\"/>\n";
            } else if (value) {
                const std::string name = std::string(kind) + " " + hex + " = " + Number(*value, 2);
                if (std::find(off.begin(), off.end(), name) == off.end()) {
                    off.push_back(name);
                }
            }
            from = to + 1;
        }
    }
}

void Chart::Legend(std::string &svg, const std::vector<std::string> &off) const {
    double row = kTop + 8;
    size_t i = 0;
    const auto entry = [&](const std::string &sample, const std::string &text) {
        svg += sample + "<text x=\"" + Px(kLegendX + 34) + "\" y=\"" + Px(row) + "\" dominant-baseline=\"middle\">" +
               Escaped(text) + "</text>\n";
        row += kLegendLine;
    };
    const auto line = [&](const char *colour, const char *extra) {
        return "<line x1=\"" + Px(kLegendX) + "\" y1=\"" + Px(row) + "\" x2=\"" + Px(kLegendX + 26) + "\" y2=\"" +
               Px(row) + "\" stroke=\"" + colour + "\" stroke-width=\"2\"" + extra + "/>";
    };
    for (const auto &[address, one] : series_) {
        entry(line(kColours[i++ % kColours.size()], ""), "thermometre " + AddressText(address));
    }
    if (any_threshold_) {
        entry(line("#555555", " stroke-dasharray=\"6 4\""), "seuils TL et TH");
    }
    if (any_failure_) {
        svg += "<line x1=\"" + Px(kLegendX + 13) + "\" y1=\"" + Px(row + 5) + "\" x2=\"" + Px(kLegendX + 13) +
               "\" y2=\"" + Px(row - 5) + "\" stroke=\"#555555\" stroke-width=\"2\"/>";
        entry("", "lecture en echec");
    }
    for (const std::string &name : off) {
        entry("", name + " (hors cadre)");
    }
}

std::string Chart::Svg() const {
    std::string svg = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    svg += "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + std::to_string(kWidth) + "\" height=\"" +
           std::to_string(kHeight) + "\" viewBox=\"0 0 " + std::to_string(kWidth) + " " + std::to_string(kHeight) +
           "\" font-family=\"sans-serif\" font-size=\"12\">\n";
    svg += "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n";
    svg += "<text x=\"" + Px((kLeft + kRight) / 2) + "\" y=\"28\" text-anchor=\"middle\" font-size=\"16\">" +
           Escaped(title_) + "</text>\n";
    TimeAxis(svg);
    TemperatureAxis(svg);
    svg += "<rect class=\"frame\" x=\"" + Px(kLeft) + "\" y=\"" + Px(kTop) + "\" width=\"" + Px(kRight - kLeft) +
           "\" height=\"" + Px(kBottom - kTop) + "\" fill=\"none\" stroke=\"#333333\"/>\n";
    std::vector<std::string> off;
    size_t i = 0;
    for (const auto &[address, one] : series_) {
        const char *colour = kColours[i++ % kColours.size()];
        Thresholds(svg, one, colour, off);
        Lines(svg, one, colour);
    }
    Legend(svg, off);
    return svg + "</svg>\n";
}

// ---- The command: its files ----------------------------------------------

// The chart must not replace its own log, whatever path or link names it.
void RefuseOutputOnInput(const PlotArgs &args) {
    std::error_code unknown;
    if (std::filesystem::exists(args.svg, unknown) && std::filesystem::equivalent(args.log, args.svg, unknown)) {
        FailUsage("OUT.svg " + args.svg + " est le journal LOG.csv lui-meme : le trace le remplacerait");
    }
}

void Plot(const PlotArgs &args) {
    if (args.log.empty() || args.svg.empty()) {
        FailUsage("LOG.csv et OUT.svg attendus");
    }
    RefuseOutputOnInput(args);
    OutputFile out(args.svg);
    const std::map<int, Series> series = ReadLog(args.log);
    const std::string name = args.log.substr(args.log.find_last_of("/\\") + 1);
    const std::string svg = Chart(series, "Temperatures : " + name).Svg();
    out.Commit(svg.data(), svg.size());
}

}  // namespace

void AddPlotCommand(Tool &tool, CLI::App &app) {
    auto args = std::make_shared<PlotArgs>();
    CLI::App *plot = tool.AddCommand(app, "plot", "Trace en SVG un journal CSV de temp watch",
                                     "bustool plot LOG.csv OUT.svg", [args] { Plot(*args); });
    plot->add_option("LOG.csv", args->log, "Journal ecrit par bustool temp watch --format csv")->type_name("");
    plot->add_option("OUT.svg", args->svg, "Fichier SVG a ecrire")->type_name("");
}

}  // namespace bustool
