// The examples of the docs, run as a reader runs them: every command shown in
// docs/bustool.md and in the README's bustool and logging sections goes, in
// the order shown, through one bash session in a scratch folder, with the
// built programs first on PATH and the simulated adapter on the loader's
// path. What the doc shows after a command is compared with what it printed.
//
// The convention the docs follow, in their indented code blocks:
//
//     $ FTSIM_TEMP=23.5 bustool temp          a command: the line after "$ "
//     Temp1=23.50   Temp2=23.50               its output, stdout and stderr
//                                             as a terminal shows them
//     $ bustool get 0xb0    # status 2        the exit status it must end with
//     ...                                     (a line of its own) any lines
//     Erreur : acces refuse (...)             "..." in a line: any text there
//     $ sudo bustool lpt selftest   # untested: real port
//                                             a command this test cannot run
//                                             ("# status 2, untested: why")
//
// A command shown without output prints nothing; one without "# status N"
// ends with status 0. A command line ending in "\" goes on at the next line.
// Times as temp watch prints them (2026-12-12T14:39:01.075+01:00) stand for
// any such time. Blocks without "$ " (the usage grammar) are not run.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "run_tool.h"

namespace {

namespace fs = std::filesystem;
using tooltest::ReadFile;
using tooltest::SplitLines;
using tooltest::WriteFile;

constexpr const char *kPrompt = "$ ";
constexpr const char *kAnyLines = "...";

struct Command {
    int line = 0;  // in the doc, for the failure message
    std::string text;
    std::vector<std::string> expected;
    int status = 0;
    bool untested = false;
};

bool StartsWith(const std::string &text, const std::string &prefix) { return text.rfind(prefix, 0) == 0; }

std::string TrimRight(std::string text) {
    while (!text.empty() && (text.back() == ' ' || text.back() == '\r')) {
        text.pop_back();
    }
    return text;
}

size_t Indent(const std::string &line) { return std::min(line.find_first_not_of(' '), line.size()); }

// A trailing "# status N", "# untested: why" or both ("# status 2, untested:
// why") on the command's last line.
void ReadMarks(Command &command) {
    static const std::regex status_mark(R"(#\s*status\s+(\d+)\b)");
    static const std::regex untested_mark(R"(#.*\buntested:)");
    std::smatch match;
    if (std::regex_search(command.text, match, status_mark)) {
        command.status = std::stoi(match[1]);
    }
    command.untested = std::regex_search(command.text, untested_mark);
}

// The transcripts of `lines`: indented blocks after a blank line, those that
// hold a "$ " line.
std::vector<Command> Transcripts(const std::vector<std::string> &lines, int first_line) {
    std::vector<Command> commands;
    bool after_blank = true;
    for (size_t i = 0; i < lines.size();) {
        const std::string &start = lines[i];
        if (!after_blank || start.empty() || Indent(start) < 4) {
            after_blank = TrimRight(start).empty();
            ++i;
            continue;
        }
        const size_t indent = Indent(start);
        std::vector<std::pair<int, std::string>> block;
        for (; i < lines.size() && !TrimRight(lines[i]).empty() && Indent(lines[i]) >= indent; ++i) {
            block.emplace_back(first_line + static_cast<int>(i), TrimRight(lines[i].substr(indent)));
        }
        after_blank = false;
        if (std::none_of(block.begin(), block.end(), [](const auto &l) { return StartsWith(l.second, kPrompt); })) {
            continue;  // not a transcript: the usage grammar, a file's contents
        }
        for (size_t j = 0; j < block.size(); ++j) {
            const auto &[number, text] = block[j];
            if (StartsWith(text, kPrompt)) {
                Command command{number, text.substr(std::string(kPrompt).size()), {}, 0, false};
                while (!command.text.empty() && command.text.back() == '\\' && j + 1 < block.size()) {
                    command.text += "\n" + block[++j].second;
                }
                ReadMarks(command);
                commands.push_back(command);
            } else if (commands.empty() || commands.back().line < block.front().first) {
                ADD_FAILURE() << "line " << number << ": output before any command in its block: " << text;
            } else {
                commands.back().expected.push_back(text);
            }
        }
    }
    return commands;
}

std::vector<std::string> DocLines(const std::string &name) {
    const std::string text = ReadFile(std::string(DOCS_SOURCE_DIR) + "/" + name);
    EXPECT_FALSE(text.empty()) << name;
    return SplitLines(text);
}

// The lines of the section headed `heading` ("## ..."), up to the next one.
std::vector<Command> SectionTranscripts(const std::vector<std::string> &lines, const std::string &heading) {
    const auto start = std::find(lines.begin(), lines.end(), heading);
    EXPECT_NE(start, lines.end()) << heading;
    if (start == lines.end()) {
        return {};
    }
    const auto end = std::find_if(start + 1, lines.end(), [](const std::string &l) { return StartsWith(l, "## "); });
    return Transcripts({start, end}, static_cast<int>(start - lines.begin()) + 1);
}

// A time as temp watch prints it, in local time with its UTC offset.
const char *const kTimePattern = R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}[+-]\d\d:\d\d)";

// `text` as a pattern: "..." any text, anything else as it is.
std::string TextPattern(const std::string &text) {
    static const std::regex special(R"([.^$|()\[\]{}*+?\\])");
    std::string pattern;
    size_t from = 0;
    for (size_t at = text.find(kAnyLines); at != std::string::npos; at = text.find(kAnyLines, from)) {
        pattern += std::regex_replace(text.substr(from, at - from), special, R"(\$&)") + ".*";
        from = at + std::string(kAnyLines).size();
    }
    return pattern + std::regex_replace(text.substr(from), special, R"(\$&)");
}

// One expected line against one printed: each time in it stands for any time.
bool LineMatches(const std::string &expected, const std::string &actual) {
    static const std::regex time(kTimePattern);
    std::string pattern;
    auto from = expected.cbegin();
    for (std::sregex_iterator it(expected.begin(), expected.end(), time), end; it != end; ++it) {
        pattern += TextPattern(std::string(from, (*it)[0].first)) + kTimePattern;
        from = (*it)[0].second;
    }
    pattern += TextPattern(std::string(from, expected.cend()));
    return std::regex_match(actual, std::regex(pattern));
}

// The printed lines against the expected ones; a line "..." takes any lines.
// temp watch's word that a cycle ran past --every: on a busy machine any
// watch at the simulated adapter's default timing may print it.
bool IsLateCycleWarning(const std::string &line) { return line.rfind("Attention : un cycle a dure ", 0) == 0; }

bool OutputMatches(const std::vector<std::string> &expected, size_t e, const std::vector<std::string> &actual,
                   size_t a) {
    if (e == expected.size()) {
        return a == actual.size();
    }
    if (expected[e] == kAnyLines) {
        for (size_t skip = a; skip <= actual.size(); ++skip) {
            if (OutputMatches(expected, e + 1, actual, skip)) {
                return true;
            }
        }
        return false;
    }
    return a < actual.size() && LineMatches(expected[e], actual[a]) && OutputMatches(expected, e + 1, actual, a + 1);
}

std::string Joined(const std::vector<std::string> &lines) {
    std::string text;
    for (const std::string &line : lines) {
        text += "    " + line + "\n";
    }
    return text;
}

// Runs `commands` in order in one bash session in a fresh `folder`, each
// with its output in a file of its own, and compares them.
void RunTranscripts(const std::string &doc, const std::vector<Command> &commands, const fs::path &folder) {
    fs::remove_all(folder);
    fs::create_directories(folder);
    // The README's paths name the build folder as the dev preset makes it.
    fs::create_directories(folder / "build");
    fs::create_directory_symlink(BUILD_DIR, folder / "build" / "dev");
    // Files the examples take as given: a short image, a file that is not a
    // log, a log cut short in its second row.
    WriteFile(folder / "short.bin", std::string(2047, '\0'));
    WriteFile(folder / "notes.csv", "lundi : changer les piles\n");
    WriteFile(folder / "cut.csv",
              "time,address,temp_c,temp_hr_c,tl_c,th_c,thf,tlf,error\n"
              "2026-12-12T14:39:03.839+01:00,0x90,21.00,21.04,10.00,15.00,1,0,\n"
              "2026-12-12T14:39:04.839+01:00,0x90,21.00,21.04,10.00,15.00,1,0\n");

    std::string script =
        "for name in $(compgen -e); do case $name in FTSIM_* | BUSTOOL_TEST_*) unset \"$name\" ;; esac; done\n"
        "export PATH=\"" BIN_DIR ":$PATH\" LD_LIBRARY_PATH=\"" SIM_LIBRARY_DIR "\"\n";
    for (size_t i = 0; i < commands.size(); ++i) {
        if (!commands[i].untested) {
            const std::string n = std::to_string(i);
            script += "cd '" + folder.string() + "'\n{\n" + commands[i].text + "\n} >out." + n +
                      " 2>&1 </dev/null\necho $? >status." + n + "\n";
        }
    }
    WriteFile(folder / "session.sh", script);
    const tooltest::Outcome session = tooltest::RunProgram("/bin/bash", {(folder / "session.sh").string()}, {});
    ASSERT_EQ(session.status, 0) << tooltest::Status(session);

    for (size_t i = 0; i < commands.size(); ++i) {
        const Command &command = commands[i];
        if (command.untested) {
            continue;
        }
        const std::string n = std::to_string(i);
        const std::vector<std::string> printed = SplitLines(ReadFile(folder / ("out." + n)));
        const std::string status = ReadFile(folder / ("status." + n));
        const std::string where = doc + ":" + std::to_string(command.line) + ": $ " + command.text;
        EXPECT_EQ(status, std::to_string(command.status) + "\n") << where << "\nprinted:\n" << Joined(printed);
        std::vector<std::string> trimmed;
        std::transform(printed.begin(), printed.end(), std::back_inserter(trimmed), TrimRight);
        if (std::none_of(command.expected.begin(), command.expected.end(), IsLateCycleWarning)) {
            // How loaded the machine running the test is, the doc cannot show.
            trimmed.erase(std::remove_if(trimmed.begin(), trimmed.end(), IsLateCycleWarning), trimmed.end());
        }
        EXPECT_TRUE(OutputMatches(command.expected, 0, trimmed, 0)) << where << "\nthe doc shows:\n"
                                                                    << Joined(command.expected) << "printed:\n"
                                                                    << Joined(trimmed);
    }
}

TEST(Docs, BustoolGuideRunsAsShown) {
    const std::vector<Command> commands = Transcripts(DocLines("docs/bustool.md"), 1);
    RunTranscripts("docs/bustool.md", commands, fs::path(SCRATCH_DIR) / "bustool.md");
}

// One session through both sections: the logging one builds on the first.
TEST(Docs, ReadmeBustoolAndLoggingRunAsShown) {
    const std::vector<std::string> readme = DocLines("README.md");
    std::vector<Command> commands = SectionTranscripts(readme, "## Every device from the command line: bustool");
    const std::vector<Command> logging = SectionTranscripts(readme, "## Logging and plotting");
    commands.insert(commands.end(), logging.begin(), logging.end());
    RunTranscripts("README.md", commands, fs::path(SCRATCH_DIR) / "README.md");
}

// The matching rules themselves, on lines whose answer is plain.
TEST(Docs, ExpectedOutputPatterns) {
    EXPECT_TRUE(OutputMatches({"a", "...", "d"}, 0, {"a", "b", "c", "d"}, 0));
    EXPECT_TRUE(OutputMatches({"a", "...", "b"}, 0, {"a", "b"}, 0));
    EXPECT_FALSE(OutputMatches({"a", "...", "d"}, 0, {"a", "b", "c"}, 0));
    EXPECT_FALSE(OutputMatches({"a"}, 0, {"a", "b"}, 0));
    EXPECT_FALSE(OutputMatches({}, 0, {"x"}, 0));
    EXPECT_TRUE(LineMatches("Erreur : acces refuse (...)", "Erreur : acces refuse (ioperm: Operation not permitted)"));
    EXPECT_FALSE(LineMatches("Erreur : acces refuse (...)", "Erreur : acces refuse 0x378"));
    EXPECT_TRUE(LineMatches("0x90 (+1.5) [a]", "0x90 (+1.5) [a]"));
    EXPECT_FALSE(LineMatches("0x9.", "0x90"));
    EXPECT_TRUE(LineMatches("2026-12-12T14:39:01.075+01:00  0x90", "2027-01-02T03:04:05.678-05:00  0x90"));
    EXPECT_FALSE(LineMatches("2026-12-12T14:39:01.075+01:00  0x90", "2027-01-02 03:04:05  0x90"));
}

}  // namespace
