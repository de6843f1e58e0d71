// The chart of bustool plot as a reader sees it: every text inside the
// picture whatever the legend holds, a time axis around a log of one cycle,
// and its French in UTF-8. The picture is rendered by rsvg-convert and its
// edges looked at, pixel by pixel, where libpng is there to read it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <regex>
#include <string>
#include <vector>

#ifdef CHART_PNG
#include <png.h>
#endif

#include "run_tool.h"
#include "svg_chart.h"

namespace {

using charttest::Attributes;
using charttest::Elements;
using charttest::FromTicks;
using tooltest::Outcome;
using tooltest::ReadFile;
using tooltest::Status;
using tooltest::WriteFile;

// What a text may take across, per character, in em: more than DejaVu Sans
// (the widest of the usual sans-serif faces) gives any of the chart's texts.
constexpr double kCharEm = 0.7;
constexpr double kFontSize = 12;  // the chart's, unless an element says
// The picture's right and bottom edges: a clipped text always leaves ink in
// a band this wide (a space and two side bearings are narrower).
constexpr size_t kEdgeBand = 8;

class Chart : public ::testing::Test {
protected:
    void SetUp() override {
        const auto *info = ::testing::UnitTest::GetInstance()->current_test_info();
        dir_ = ::testing::TempDir() + "chart_" + info->name() + "_";
    }

    std::string Path(const std::string &name) const { return dir_ + name; }

    static Outcome Tool(const std::vector<std::string> &args, const std::map<std::string, std::string> &env) {
        return tooltest::RunProgram(BUSTOOL_PATH, args, env);
    }

    // The chart of `log`, written as NAME.csv and drawn as NAME.svg.
    std::string Plot(const std::string &name, const std::string &log) const {
        WriteFile(Path(name + ".csv"), log);
        const Outcome run = Tool({"plot", Path(name + ".csv"), Path(name + ".svg")}, {});
        EXPECT_EQ(run.status, 0) << Status(run);
        return ReadFile(Path(name + ".svg"));
    }

    std::string dir_;
};

double Number(const Attributes &element, const char *name) { return std::stod(element.at(name)); }

// Characters, not bytes.
double Characters(const std::string &text) {
    double count = 0;
    for (const char c : text) {
        count += (static_cast<unsigned char>(c) & 0xc0) == 0x80 ? 0 : 1;
    }
    return count;
}

struct Box {
    double left, right, top, bottom;
};

// Where a text may reach, from its anchor, its size and a width of kCharEm a
// character; the y axis's title is turned a quarter left about its anchor.
Box Extent(const Attributes &text) {
    const double size = text.count("font-size") != 0 ? Number(text, "font-size") : kFontSize;
    const double width = kCharEm * size * Characters(text.at("#text"));
    const std::string anchor = text.count("text-anchor") != 0 ? text.at("text-anchor") : "start";
    const double before = anchor == "middle" ? width / 2 : anchor == "end" ? width : 0;
    const double x = Number(text, "x"), y = Number(text, "y");
    if (text.count("transform") != 0) {
        return {x - size, x, y - width + before, y + before};
    }
    if (text.count("dominant-baseline") != 0) {
        return {x - before, x - before + width, y - size / 2, y + size / 2};
    }
    return {x - before, x - before + width, y - size, y + size / 4};
}

// Every text inside the picture, and the legend's rows right of the plot and
// apart from each other.
void ExpectEveryTextInside(const std::string &svg) {
    const Attributes picture = Elements(svg, "svg", "").at(0);
    const double width = Number(picture, "width"), height = Number(picture, "height");
    EXPECT_EQ(picture.at("viewBox"), "0 0 " + picture.at("width") + " " + picture.at("height"));
    for (const Attributes &text : Elements(svg, "text", "")) {
        const Box box = Extent(text);
        EXPECT_GE(box.left, 0) << text.at("#text");
        EXPECT_LE(box.right, width) << text.at("#text");
        EXPECT_GE(box.top, 0) << text.at("#text");
        EXPECT_LE(box.bottom, height) << text.at("#text");
    }
    const Attributes frame = Elements(svg, "rect", "frame").at(0);
    const double frame_right = Number(frame, "x") + Number(frame, "width");
    double last_row = -kFontSize;
    for (const Attributes &row : Elements(svg, "text", "legend")) {
        EXPECT_GT(Number(row, "x"), frame_right) << row.at("#text");
        EXPECT_GE(Number(row, "y") - last_row, kFontSize) << row.at("#text");
        last_row = Number(row, "y");
    }
}

std::vector<std::string> Legend(const std::string &svg) {
    std::vector<std::string> texts;
    for (const Attributes &row : Elements(svg, "text", "legend")) {
        texts.push_back(row.at("#text"));
    }
    return texts;
}

// The picture as rsvg-convert draws it: as wide and high as the SVG says,
// and nothing drawn in the band along its right and bottom edges, where a
// clipped text would leave ink.
void ExpectNothingAtTheEdges(const std::string &svg_path, const std::string &svg) {
#if defined(RSVG_CONVERT) && defined(CHART_PNG)
    const std::string png = svg_path + ".png";
    const Outcome render = tooltest::RunProgram(RSVG_CONVERT, {svg_path, "-o", png}, {});
    ASSERT_EQ(render.status, 0) << Status(render);
    EXPECT_EQ(render.err, "") << "the renderer complained";
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    ASSERT_NE(png_image_begin_read_from_file(&image, png.c_str()), 0) << image.message;
    image.format = PNG_FORMAT_GRAY;
    std::vector<unsigned char> pixels(PNG_IMAGE_SIZE(image));
    ASSERT_NE(png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr), 0) << image.message;
    const Attributes picture = Elements(svg, "svg", "").at(0);
    EXPECT_EQ(std::to_string(image.width), picture.at("width"));
    EXPECT_EQ(std::to_string(image.height), picture.at("height"));
    constexpr unsigned char kPaper = 250;  // white, or all but
    const size_t w = image.width, h = image.height;
    int inked = 0;
    for (size_t y = 0; y < h; ++y) {
        for (size_t x = 0; x < w; ++x) {
            const bool at_edge = x + kEdgeBand >= w || y + kEdgeBand >= h;
            inked += at_edge && pixels[y * w + x] < kPaper ? 1 : 0;
        }
    }
    EXPECT_EQ(inked, 0) << "pixels drawn at the right or bottom edge of " << png;
#else
    (void)svg_path;
    (void)svg;
    const char *ci = std::getenv("CI");
    if (ci != nullptr && *ci != '\0' && std::string(ci) != "false" && std::string(ci) != "0") {
        FAIL() << "rsvg-convert (librsvg2-bin) or libpng (libpng-dev) is not installed";
    }
    GTEST_SKIP() << "rsvg-convert (librsvg2-bin) or libpng (libpng-dev) is not installed: the chart is not rendered";
#endif
}

const char kHeader[] = "time,address,temp_c,temp_hr_c,tl_c,th_c,thf,tlf,error\n";

// Eight thermometers, every one with TL and TH far below and above the
// readings, changed once in mid-log; 0x9e fails once.
std::string EightThermometers() {
    std::string log = kHeader;
    for (int cycle = 0; cycle < 3; ++cycle) {
        for (int chip = 0; chip < 8; ++chip) {
            char row[160];
            const double celsius = 20 + 0.3 * chip + 0.1 * cycle;
            const double low = cycle < 2 ? -55 + chip : -40.5 - chip;
            const double high = cycle < 2 ? 125 - chip : 100.25 + chip;
            if (chip == 7 && cycle == 1) {
                std::snprintf(row, sizeof row, "2026-12-12T14:03:0%d.000+01:00,0x%02x,,,%.2f,%.2f,,,%s\n", 2 * cycle,
                              0x90 + 2 * chip, low, high, "pas de reponse a la lecture de la temperature");
            } else {
                std::snprintf(row, sizeof row, "2026-12-12T14:03:0%d.000+01:00,0x%02x,%.2f,%.2f,%.2f,%.2f,0,0,\n",
                              2 * cycle, 0x90 + 2 * chip, celsius, celsius + 0.04, low, high);
            }
            log += row;
        }
    }
    return log;
}

TEST_F(Chart, EveryTextOfTheLegendIsInsideThePicture) {
    // The commonest case: a fresh chip (TL 10, TH 15) at room temperature,
    // as temp watch logs it.
    const Outcome watch = Tool({"temp", "watch", "--count", "2", "--every", "0.75", "--format", "csv"},
                               {{"LD_LIBRARY_PATH", SIM_LIBRARY_DIR},
                                {"FTSIM_DEVICES", "therm:0"},
                                {"FTSIM_LATENCY_US", "0"},
                                {"FTSIM_CONVERSION", "2reads"},
                                {"FTSIM_THERM_WRITE", "2reads"}});
    ASSERT_EQ(watch.status, 0) << Status(watch);
    const std::string fresh = Plot("fresh", watch.out);
    EXPECT_EQ(Legend(fresh),
              (std::vector<std::string>{"thermomètre 0x90", "seuils TL et TH", "TL 0x90 = 10.00 (hors cadre)",
                                        "TH 0x90 = 15.00 (hors cadre)"}));
    ExpectEveryTextInside(fresh);
    ExpectNothingAtTheEdges(Path("fresh.svg"), fresh);

    // Eight thermometers: 8 lines, the thresholds, the failure and 32
    // thresholds named make a legend higher than the plot.
    const std::string eight = Plot("eight", EightThermometers());
    const std::vector<std::string> legend = Legend(eight);
    ASSERT_EQ(legend.size(), 8u + 2u + 32u);
    EXPECT_EQ(legend[7], "thermomètre 0x9e");
    EXPECT_EQ(legend[9], "lecture en échec");
    EXPECT_EQ(legend.back(), "TH 0x9e = 107.25 (hors cadre)");
    ExpectEveryTextInside(eight);
    ExpectNothingAtTheEdges(Path("eight.svg"), eight);
}

// One cycle: ten seconds around it, with its ticks every two seconds, and
// each reading a dot where its time and temperature say.
TEST_F(Chart, ALogOfOneCycleHasATimeAxisAroundIt) {
    struct Case {
        const char *name;
        std::string log;
        size_t readings;
    };
    const Case cases[] = {
        {"one", std::string(kHeader) + "2026-12-12T14:03:07.250+01:00,0x90,21.00,21.09,10.00,15.00,1,0,\n", 1},
        {"cycle",
         std::string(kHeader) + "2026-12-12T14:03:07.250+01:00,0x90,21.00,21.09,10.00,15.00,1,0,\n" +
             "2026-12-12T14:03:07.290+01:00,0x92,19.50,19.61,18.00,22.00,0,0,\n",
         2},
    };
    constexpr long long kReadingMs = 1797080587250LL;  // 14:03:07.250+01:00 on 12/12/2026
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string svg = Plot(c.name, c.log);
        const auto ticks = Elements(svg, "text", "x-tick");
        ASSERT_GE(ticks.size(), 5u);
        std::vector<std::string> labels;
        for (const Attributes &tick : ticks) {
            labels.push_back(tick.at("#text"));
            EXPECT_TRUE(std::regex_match(tick.at("#text"), std::regex("14:03:[01][02468]"))) << tick.at("#text");
        }
        EXPECT_EQ(labels[0] < labels[1] && labels[1] < labels.back(), true) << "in order, none twice";
        EXPECT_LT(std::stoll(ticks.front().at("data-ms")), kReadingMs);
        EXPECT_GT(std::stoll(ticks.back().at("data-ms")), kReadingMs + 40);
        const charttest::Linear x = FromTicks(ticks, "data-ms", "x");
        const Attributes frame = Elements(svg, "rect", "frame").at(0);
        const double left = Number(frame, "x"), right = left + Number(frame, "width");
        const auto dots = Elements(svg, "circle", "reading");
        ASSERT_EQ(dots.size(), c.readings);
        for (size_t i = 0; i < dots.size(); ++i) {
            const double cx = Number(dots[i], "cx");
            EXPECT_NEAR(cx, x(static_cast<double>(kReadingMs + 40 * static_cast<long long>(i))), 0.01);
            EXPECT_GT(cx, left + (right - left) / 4) << "well inside the frame";
            EXPECT_LT(cx, right - (right - left) / 4);
        }
        EXPECT_TRUE(Elements(svg, "polyline", "reading").empty());
        for (const Attributes &line : Elements(svg, "line", "threshold")) {
            EXPECT_EQ(line.at("x1"), frame.at("x")) << "across the chart";
            EXPECT_NEAR(Number(line, "x2"), right, 0.01);
        }
        ExpectEveryTextInside(svg);
    }
}

// The chart is UTF-8 and says so; its French has its accents. The console's
// messages keep theirs out.
TEST_F(Chart, FrenchWithItsAccentsInUtf8) {
    const std::string svg = Plot("accents", EightThermometers());
    EXPECT_EQ(svg.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n", 0), 0u);
    const std::string title = ">Températures : " + Path("accents.csv").substr(Path("").rfind('/') + 1) + "</text>";
    for (const std::string &text : {title, std::string(">Température (°C)</text>"),
                                    std::string(">thermomètre 0x90</text>"), std::string(">lecture en échec</text>")}) {
        EXPECT_NE(svg.find(text), std::string::npos) << text;
    }
    // Well-formed UTF-8: each lead byte followed by as many continuation
    // bytes as it announces.
    for (size_t i = 0; i < svg.size();) {
        const auto lead = static_cast<unsigned char>(svg[i]);
        const size_t more = lead < 0x80 ? 0 : (lead & 0xe0) == 0xc0 ? 1 : (lead & 0xf0) == 0xe0 ? 2 : 3;
        ASSERT_TRUE(lead < 0x80 || (lead >= 0xc2 && lead <= 0xf4)) << "byte " << i;
        for (size_t k = 1; k <= more; ++k) {
            ASSERT_LT(i + k, svg.size());
            ASSERT_EQ(static_cast<unsigned char>(svg[i + k]) & 0xc0, 0x80) << "byte " << i + k;
        }
        i += more + 1;
    }

    WriteFile(Path("failed.csv"),
              std::string(kHeader) + "2026-12-12T14:03:00.000+01:00,0x90,,,,,,,pas de reponse a la lecture\n");
    const Outcome refused = Tool({"plot", Path("failed.csv"), Path("failed.svg")}, {});
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.err, "Erreur : aucune temperature a tracer (toutes les lignes du journal sont en erreur)\n");
}

}  // namespace
