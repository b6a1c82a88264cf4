// What every command does with its arguments: --help and --version answer
// on standard output with status 0 (the window never opens for them), a bad
// option is refused on standard error with status 2, and the options that
// mean the same thing are spelled the same everywhere.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "support/script_run.h"

namespace {

struct Command {
    const char* name;
    const char* path;
    std::vector<std::string> lead;  // arguments before the one tried (a mode)
};

std::vector<Command> commands() {
    std::vector<Command> all = {
        {"vorkas-script", VORKAS_SCRIPT, {}},
        {"vorkas-render", VORKAS_RENDER, {}},
        {"vorkas-render", VORKAS_RENDER, {"--poster", "out.png"}},
        {"vorkas-png", VORKAS_PNG, {}},
        {"vorkas-print-preview", VORKAS_PRINT_PREVIEW, {}},
        {"vorkas-gallery", VORKAS_GALLERY, {}},
#ifdef VORKAS_MOVIE  // not in a cross build
        {"vorkas-movie", VORKAS_MOVIE, {}},
#endif
    };
#ifdef VORKAS_EXPLORER
    all.push_back({"vorkas", VORKAS_EXPLORER, {}});
#endif
    return all;
}

std::string shown(const Command& c, const std::string& arg) {
    std::string s = c.name;
    for (const std::string& a : c.lead) s += " " + a;
    return s + " " + arg;
}

class CommandLine : public ::testing::Test {
protected:
    void SetUp() override {
        folder = make_temp_folder("command_line");
        // Without a display the window would refuse to start with status 1,
        // so a 0 below also says that it never tried.
        unsetenv("DISPLAY");
        unsetenv("WAYLAND_DISPLAY");
    }
    void TearDown() override { remove_tree(folder); }
    RunResult run(const Command& c, const std::string& arg) {
        std::vector<std::string> args = c.lead;
        args.push_back(arg);
        return run_program(c.path, args, folder);
    }
    std::string folder;
};

TEST_F(CommandLine, HelpAndVersionAnswerWithStatusZero) {
    for (const Command& c : commands()) {
        const RunResult help = run(c, "--help");
        EXPECT_EQ(help.status, 0) << shown(c, "--help") << "\n" << help.err;
        EXPECT_NE(help.out.find("--version"), std::string::npos) << shown(c, "--help");
        EXPECT_EQ(help.err, "") << shown(c, "--help");

        const RunResult version = run(c, "--version");
        EXPECT_EQ(version.status, 0) << shown(c, "--version") << "\n" << version.err;
        EXPECT_EQ(version.out, std::string(c.name) + " " + PROJECT_VERSION + "\n")
            << shown(c, "--version");
        EXPECT_EQ(version.err, "") << shown(c, "--version");
    }
    EXPECT_TRUE(std::filesystem::is_empty(folder)) << "a command wrote a file";
}

TEST_F(CommandLine, AnUnknownOptionIsRefusedOnStandardError) {
    for (const Command& c : commands()) {
        const RunResult r = run(c, "--no-such-option");
        EXPECT_EQ(r.status, 2) << shown(c, "--no-such-option");
        EXPECT_EQ(r.out, "") << shown(c, "--no-such-option");
        EXPECT_EQ(r.err.rfind(std::string(c.name) + ": ", 0), 0u)
            << shown(c, "--no-such-option") << "\n"
            << r.err;
        EXPECT_NE(r.err.find("--no-such-option"), std::string::npos) << r.err;
    }
}

TEST_F(CommandLine, TheSameThingHasTheSameOptionEverywhere) {
    // Every command that writes a file replaces it only with -f/--force; the
    // renderers both take --threads, --julia and --bands.
    for (const Command& c : commands()) {
        const std::string name = c.name;
        const std::string help = run(c, "--help").out;
        if (name != "vorkas-script" && name != "vorkas") {
            EXPECT_NE(help.find("-f,--force"), std::string::npos) << shown(c, "--help");
        }
        if (name == "vorkas-render") {
            for (const char* option : {"--threads", "--julia", "--bands"})
                EXPECT_NE(help.find(option), std::string::npos) << shown(c, "--help") << option;
        }
    }
}

// What a manual page says, as a reader sees the options in it: the roff
// escapes of the hyphens and the font changes taken out.
std::string manual_text(const std::string& program) {
    std::string page = read_file(std::string(VORKAS_MAN_FOLDER) + "/" + program + ".1");
    std::string text;
    for (size_t i = 0; i < page.size(); ++i) {
        if (page[i] == '\\' && i + 1 < page.size() && page[i + 1] == '-') {
            text += '-';
            ++i;
        } else if (page[i] == '\\' && i + 2 < page.size() && page[i + 1] == 'f') {
            i += 2;
        } else {
            text += page[i];
        }
    }
    return text;
}

bool option_letter(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '-'; }

// Whether text names option as a word of its own ("--part" is not in "--parts").
bool names_option(const std::string& text, const std::string& option) {
    for (size_t at = text.find(option); at != std::string::npos; at = text.find(option, at + 1)) {
        const size_t after = at + option.size();
        if ((at == 0 || !option_letter(text[at - 1])) &&
            (after == text.size() || !option_letter(text[after])))
            return true;
    }
    return false;
}

TEST_F(CommandLine, EveryOptionOfTheHelpIsInTheManualPage) {
    std::vector<Command> all = commands();
#ifdef VORKAS_MOVIE
    all.push_back({"vorkas-movie", VORKAS_MOVIE, {"--join"}});
#endif
    for (const Command& c : all) {
        const std::string manual = manual_text(c.name);
        ASSERT_FALSE(manual.empty()) << c.name;
        const std::string help = run(c, "--help").out;
        // The option lines only: the text above them names other commands' options.
        const size_t list = help.find("\nOptions:\n");
        ASSERT_NE(list, std::string::npos) << shown(c, "--help");
        std::set<std::string> options;
        for (size_t i = list; i + 1 < help.size(); ++i) {
            const bool starts = help[i] == '-' && (help[i - 1] == ' ' || help[i - 1] == ',') &&
                                (std::isalpha(static_cast<unsigned char>(help[i + 1])) != 0 ||
                                 (help[i + 1] == '-' && i + 2 < help.size() &&
                                  std::isalpha(static_cast<unsigned char>(help[i + 2])) != 0));
            if (!starts) continue;
            size_t end = i + 1;
            while (end < help.size() && option_letter(help[end])) ++end;
            options.insert(help.substr(i, end - i));
            i = end;
        }
        EXPECT_GT(options.size(), 2u) << shown(c, "--help");
        for (const std::string& o : options)
            EXPECT_TRUE(names_option(manual, o))
                << o << " of " << shown(c, "--help") << " is not in " << c.name << ".1";
    }
}

}  // namespace
