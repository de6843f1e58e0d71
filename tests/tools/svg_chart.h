// Reading back the SVG chart of bustool plot: its elements' attributes, and
// the scales its tick labels give.
#pragma once

#include <map>
#include <regex>
#include <string>
#include <vector>

namespace charttest {

using Attributes = std::map<std::string, std::string>;

// Attributes of every element of one kind in the SVG, in order (every kind
// when `cls` is empty); a text element's text under the key "#text".
inline std::vector<Attributes> Elements(const std::string &svg, const std::string &tag, const std::string &cls) {
    std::vector<Attributes> found;
    const std::regex element("<" + tag + R"(((?:\s+[A-Za-z0-9-]+="[^"]*")*)\s*(/?)>([^<]*))");
    const std::regex attribute(R"re(([A-Za-z0-9-]+)="([^"]*)")re");
    for (auto it = std::sregex_iterator(svg.begin(), svg.end(), element); it != std::sregex_iterator(); ++it) {
        Attributes attributes;
        const std::string text = (*it)[1];
        for (auto a = std::sregex_iterator(text.begin(), text.end(), attribute); a != std::sregex_iterator(); ++a) {
            attributes[(*a)[1]] = (*a)[2];
        }
        if ((*it)[2] == "") {
            attributes["#text"] = (*it)[3];
        }
        if (cls.empty() || attributes["class"] == cls) {
            found.push_back(attributes);
        }
    }
    return found;
}

// A linear map from two reference points, as the tick labels give them.
struct Linear {
    double scale = 0, origin = 0;
    double operator()(double value) const { return origin + scale * value; }
};

inline Linear FromTicks(const std::vector<Attributes> &ticks, const char *value, const char *at) {
    const double v0 = std::stod(ticks.front().at(value)), v1 = std::stod(ticks.back().at(value));
    const double p0 = std::stod(ticks.front().at(at)), p1 = std::stod(ticks.back().at(at));
    const double scale = (p1 - p0) / (v1 - v0);
    return Linear{scale, p0 - scale * v0};
}

}  // namespace charttest
