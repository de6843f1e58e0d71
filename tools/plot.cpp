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
#include "file_names.h"
#include "output_file.h"
#include "temp_log.h"
#include "timestamp.h"

namespace bustool {

namespace {

// ---- Page layout, in SVG user units (pixels) ------------------------------
// The plot area leaves the legend, on its right, the width of the legend's
// longest text, and grows down when the legend has more rows than it is high;
// the picture is kWidth wide unless the plot would be narrower than
// kMinPlotWidth.
constexpr double kWidth = 960;
constexpr double kLeft = 72;  // plot area
constexpr double kTop = 48;
constexpr double kBottom = 460;    // the plot's bottom when the legend is short
constexpr double kBelowPlot = 80;  // the time axis's labels and title
constexpr double kMinPlotWidth = 480;
constexpr double kLegendGap = 20;     // from the plot's frame to the legend
constexpr double kLegendSample = 26;  // the coloured line before each text
constexpr double kLegendText = 34;    // from a legend row's left to its text
constexpr double kLegendLine = 22;    // legend row height
constexpr double kMargin = 16;        // from the legend to the picture's edge
constexpr double kFontSize = 12;
constexpr double kTitleSize = 16;
// A text's width is guessed, never measured: the viewer picks the font.
// DejaVu Sans, wider than Arial, draws these texts at about 0.55 em a
// character and a digit at 0.64 em; 0.68 em leaves room for a wider face.
constexpr double kCharEm = 0.68;
constexpr int kMaxTicks = 8;
constexpr double kFailureMark = 8;  // height of a failure's mark above the x axis

// One colour per thermometer, apart for the usual kinds of colour blindness.
constexpr std::array<const char *, 8> kColours = {"#0072b2", "#d55e00", "#009e73", "#cc79a7",
                                                  "#e69f00", "#56b4e9", "#000000", "#999999"};

constexpr long long kMsPerSecond = 1000;
constexpr long long kSecondsPerDay = 86400;
constexpr long long kSecondsPerWeek = 7 * kSecondsPerDay;
// The shortest time axis: one cycle, or a few, fall in its middle, with
// five ticks two seconds apart.
constexpr double kMinSpanMs = 10 * kMsPerSecond;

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
    std::ifstream in(PathOf(path), std::ios::binary);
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

// Characters, not bytes: the texts are UTF-8.
double TextWidth(const std::string &text, double size = kFontSize) {
    const auto continuation = [](char c) { return (static_cast<unsigned char>(c) & 0xc0) == 0x80; };
    return kCharEm * size *
           static_cast<double>(text.size() -
                               static_cast<size_t>(std::count_if(text.begin(), text.end(), continuation)));
}

// ---- The chart -----------------------------------------------------------------

// One row of the legend: a sample of what is drawn, and what it means.
struct LegendEntry {
    enum class Sample { kLine, kDashed, kMark, kNone };
    Sample sample = Sample::kNone;
    const char *colour = "";
    std::string text;
};

class Chart {
public:
    Chart(const std::map<int, Series> &series, const std::string &title) : series_(series), title_(title) { Measure(); }
    [[nodiscard]] std::string Svg() const;

private:
    void Measure();
    void LayOut();
    [[nodiscard]] bool Drawn(double threshold) const {
        return threshold >= readings_.low - reach_ && threshold <= readings_.high + reach_;
    }
    void TimeAxis(std::string &svg) const;
    void TemperatureAxis(std::string &svg) const;
    void Lines(std::string &svg, const Series &one, const char *colour) const;
    void Thresholds(std::string &svg, const Series &one, const char *colour) const;
    void Legend(std::string &svg) const;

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
    std::vector<LegendEntry> legend_;
    double width_ = kWidth, height_ = kBottom + kBelowPlot;
    double right_ = kWidth, bottom_ = kBottom;  // the plot area's
    double title_x_ = kWidth / 2;               // the title's middle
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
    if (time_.high - time_.low < kMinSpanMs) {
        const double middle = (time_.low + time_.high) / 2;
        time_ = Range{middle - kMinSpanMs / 2, middle + kMinSpanMs / 2};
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
    LayOut();
}

// The legend's rows, then the picture around them.
void Chart::LayOut() {
    size_t i = 0;
    for (const auto &[address, one] : series_) {
        legend_.push_back(
            {LegendEntry::Sample::kLine, kColours[i++ % kColours.size()], "thermomètre " + AddressText(address)});
    }
    if (any_threshold_) {
        legend_.push_back({LegendEntry::Sample::kDashed, "#555555", "seuils TL et TH"});
    }
    if (any_failure_) {
        legend_.push_back({LegendEntry::Sample::kMark, "#555555", "lecture en échec"});
    }
    // A threshold too far from the readings is named instead of drawn.
    for (const auto &[address, one] : series_) {
        for (const bool high : {false, true}) {
            for (const Row &row : one.rows) {
                const std::optional<double> value = high ? row.logged.high : row.logged.low;
                if (!value || Drawn(*value)) {
                    continue;
                }
                const std::string text = std::string(high ? "TH " : "TL ") + AddressText(address) + " = " +
                                         Number(*value, 2) + " (hors cadre)";
                if (std::none_of(legend_.begin(), legend_.end(),
                                 [&](const LegendEntry &entry) { return entry.text == text; })) {
                    legend_.push_back({LegendEntry::Sample::kNone, "", text});
                }
            }
        }
    }
    double text_width = 0;
    for (const LegendEntry &entry : legend_) {
        text_width = std::max(text_width, TextWidth(entry.text));
    }
    const double legend_width = kLegendGap + kLegendText + text_width + kMargin;
    right_ = std::max(kWidth - legend_width, kLeft + kMinPlotWidth);
    width_ = std::ceil(right_ + legend_width);
    bottom_ = std::max(kBottom, kTop + kLegendLine * static_cast<double>(legend_.size()));
    height_ = bottom_ + kBelowPlot;
    // The title over the plot, moved left or the picture widened if a long
    // file name needs it.
    const double title_width = TextWidth(title_, kTitleSize);
    width_ = std::max(width_, std::ceil(title_width + 2 * kMargin));
    title_x_ = std::clamp((kLeft + right_) / 2, kMargin + title_width / 2, width_ - kMargin - title_width / 2);
}

void Chart::TimeAxis(std::string &svg) const {
    const Scale x(time_, kLeft, right_);
    const double span = (time_.high - time_.low) / kMsPerSecond;
    const long long step = TimeStep(span);
    const long long step_ms = step * kMsPerSecond;
    const long long offset_ms = offset_ * 60LL * kMsPerSecond;
    // Ticks on the local clock's round values.
    const auto low = static_cast<long long>(time_.low) + offset_ms;
    long long tick = (low / step_ms + (low % step_ms > 0 ? 1 : 0)) * step_ms - offset_ms;
    for (; static_cast<double>(tick) <= time_.high; tick += step_ms) {
        const std::string at = Px(x(static_cast<double>(tick)));
        svg += "<line class=\"grid\" x1=\"" + at + "\" y1=\"" + Px(kTop) + "\" x2=\"" + at + "\" y2=\"" + Px(bottom_) +
               "\" stroke=\"#e4e4e4\"/>\n";
        svg += "<text class=\"x-tick\" data-ms=\"" + std::to_string(tick) + "\" x=\"" + at + "\" y=\"" +
               Px(bottom_ + 18) + "\" text-anchor=\"middle\">" + TimeLabel(tick, offset_, step) + "</text>\n";
    }
    const CivilTime from = CivilAt(static_cast<long long>(time_.low), offset_);
    const CivilTime to = CivilAt(static_cast<long long>(time_.high), offset_);
    const std::string days =
        DateText(from) == DateText(to) ? "le " + DateText(from) : "du " + DateText(from) + " au " + DateText(to);
    svg += "<text x=\"" + Px((kLeft + right_) / 2) + "\" y=\"" + Px(bottom_ + 44) +
           "\" text-anchor=\"middle\">Heure locale (" + OffsetText(offset_) + ") " + days + "</text>\n";
}

void Chart::TemperatureAxis(std::string &svg) const {
    const Scale y(degrees_, bottom_, kTop);
    const int decimals = y_step_ >= 1 ? 0 : y_step_ >= 0.1 ? 1 : 2;
    const auto ticks = static_cast<int>(std::lround((degrees_.high - degrees_.low) / y_step_));
    for (int i = 0; i <= ticks; ++i) {
        const double value = degrees_.low + i * y_step_;
        const std::string at = Px(y(value));
        svg += "<line class=\"grid\" x1=\"" + Px(kLeft) + "\" y1=\"" + at + "\" x2=\"" + Px(right_) + "\" y2=\"" + at +
               "\" stroke=\"#e4e4e4\"/>\n";
        svg += "<text class=\"y-tick\" data-celsius=\"" + Number(value, decimals) + "\" x=\"" + Px(kLeft - 8) +
               "\" y=\"" + at + "\" text-anchor=\"end\" dominant-baseline=\"middle\">" + Number(value, decimals) +
               "</text>\n";
    }
    svg += "<text x=\"18\" y=\"" + Px((kTop + bottom_) / 2) + "\" text-anchor=\"middle\" transform=\"rotate(-90 18 " +
           Px((kTop + bottom_) / 2) + ")\">Température (°C)</text>\n";
}

// The readings as lines, broken where one failed or a new run began; a
// reading alone between two breaks as a dot.
void Chart::Lines(std::string &svg, const Series &one, const char *colour) const {
    const Scale x(time_, kLeft, right_);
    const Scale y(degrees_, bottom_, kTop);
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
            svg += "<line class=\"failure\" " + tag + " x1=\"" + Px(t) + "\" y1=\"" + Px(bottom_) + "\" x2=\"" + Px(t) +
                   "\" y2=\"" + Px(bottom_ - kFailureMark) + "\" stroke=\"" + colour + "\" stroke-width=\"2\"/>\n";
            continue;
        }
        points.push_back({t, y(*row.logged.precise)});
    }
    flush();
}

// TL and TH as dashed lines over the rows that hold the same value; a value
// too far from the readings is named in the legend instead (LayOut).
void Chart::Thresholds(std::string &svg, const Series &one, const char *colour) const {
    const Scale x(time_, kLeft, right_);
    const Scale y(degrees_, bottom_, kTop);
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
                    x2 = right_;
                }
                const std::string at = Px(y(*value));
                svg += "<line class=\"threshold\" data-address=\"" + hex + "\" data-kind=\"" + kind +
                       "\" data-celsius=\"" + Number(*value, 2) + "\" x1=\"" + Px(x1) + "\" y1=\"" + at + "\" x2=\"" +
                       Px(x2) + "\" y2=\"" + at + "\" stroke=\"" + colour +
                       "\" stroke-width=\"1.2\" stroke-dasharray=\"6 4\"/>\n";
            }
            from = to + 1;
        }
    }
}

void Chart::Legend(std::string &svg) const {
    const double x = right_ + kLegendGap;
    double row = kTop + kLegendLine / 2;
    for (const LegendEntry &entry : legend_) {
        const std::string middle = Px(row);
        switch (entry.sample) {
        case LegendEntry::Sample::kLine:
        case LegendEntry::Sample::kDashed:
            svg += "<line x1=\"" + Px(x) + "\" y1=\"" + middle + "\" x2=\"" + Px(x + kLegendSample) + "\" y2=\"" +
                   middle + "\" stroke=\"" + entry.colour + "\" stroke-width=\"2\"" +
                   (entry.sample == LegendEntry::Sample::kDashed ? " stroke-dasharray=\"6 4\"" : "") + "/>";
            break;
        case LegendEntry::Sample::kMark:
            svg += "<line x1=\"" + Px(x + kLegendSample / 2) + "\" y1=\"" + Px(row + kFailureMark / 2) + "\" x2=\"" +
                   Px(x + kLegendSample / 2) + "\" y2=\"" + Px(row - kFailureMark / 2) + "\" stroke=\"" + entry.colour +
                   "\" stroke-width=\"2\"/>";
            break;
        case LegendEntry::Sample::kNone: break;
        }
        svg += "<text class=\"legend\" x=\"" + Px(x + kLegendText) + "\" y=\"" + middle +
               "\" dominant-baseline=\"middle\">" + Escaped(entry.text) + "</text>\n";
        row += kLegendLine;
    }
}

std::string Chart::Svg() const {
    std::string svg = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    const std::string width = Number(width_, 0), height = Number(height_, 0);
    svg += "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + width + "\" height=\"" + height +
           "\" viewBox=\"0 0 " + width + " " + height + "\" font-family=\"sans-serif\" font-size=\"" +
           Number(kFontSize, 0) + "\">\n";
    svg += "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n";
    svg += "<text x=\"" + Px(title_x_) + "\" y=\"28\" text-anchor=\"middle\" font-size=\"" + Number(kTitleSize, 0) +
           "\">" + Escaped(title_) + "</text>\n";
    TimeAxis(svg);
    TemperatureAxis(svg);
    svg += "<rect class=\"frame\" x=\"" + Px(kLeft) + "\" y=\"" + Px(kTop) + "\" width=\"" + Px(right_ - kLeft) +
           "\" height=\"" + Px(bottom_ - kTop) + "\" fill=\"none\" stroke=\"#333333\"/>\n";
    size_t i = 0;
    for (const auto &[address, one] : series_) {
        const char *colour = kColours[i++ % kColours.size()];
        Thresholds(svg, one, colour);
        Lines(svg, one, colour);
    }
    Legend(svg);
    return svg + "</svg>\n";
}

// ---- The command: its files ----------------------------------------------

// The chart must not replace its own log, whatever path or link names it.
void RefuseOutputOnInput(const PlotArgs &args) {
    const std::filesystem::path svg = PathOf(args.svg);
    std::error_code unknown;
    if (std::filesystem::exists(svg, unknown) && std::filesystem::equivalent(PathOf(args.log), svg, unknown)) {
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
    const std::string svg = Chart(series, "Températures : " + name).Svg();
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
