// Command-line parsing shared by every command: CLI11, with the statuses the
// commands promise (0 after --help and --version, 2 for bad arguments).
#pragma once
#include <CLI/CLI.hpp>
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <new>
#include <string>
#include <vector>

#include "companions/companion_io.h"
#include "companions/temporaries.h"
#include "platform/common/text_helpers.h"

// The one version of every command, from the project's CMake version.
#ifndef VORKAS_VERSION
#error "VORKAS_VERSION comes from the vorkas_cli target"
#endif
inline constexpr const char* vorkas_version = VORKAS_VERSION;

// -1 when the command should go on; otherwise the status to exit with.
// usage, when given, is the one-line synopsis shown after an error.
inline int parse_arguments(CLI::App& app, int argc, char** argv, const char* usage = nullptr) {
    app.set_version_flag("--version", app.get_name() + " " + vorkas_version,
                         "Print the version and exit");
    std::vector<std::string> spelled(argv, argv + argc);
    for (size_t a = 1; a < spelled.size() && spelled[a] != "--"; ++a) {
        // Help wins even where it stands for a missing value ("--poster --help").
        if (spelled[a] == "--help" || spelled[a] == "-h") {
            std::fputs(app.help().c_str(), stdout);
            return exit_ok;
        }
    }
    // CLI11 takes "-.5" for a short option; as "-0.5" it is the number it is.
    for (std::string& a : spelled)
        if (a.size() > 2 && a[0] == '-' && a[1] == '.' &&
            std::isdigit(static_cast<unsigned char>(a[2])))
            a.insert(1, "0");
    std::vector<char*> args;
    for (std::string& a : spelled) args.push_back(a.data());
    try {
        app.parse(static_cast<int>(args.size()), args.data());
    } catch (const CLI::CallForVersion& e) {
        std::printf("%s\n", e.what());
        return exit_ok;
    } catch (const CLI::CallForHelp&) {
        std::fputs(app.help().c_str(), stdout);
        return exit_ok;
    } catch (const CLI::ParseError& e) {
        // CLI11 checks the required arguments before the unknown ones; the
        // unknown one is the mistake to name ("--frce" leaves OUT missing).
        std::vector<std::string> unknown = app.remaining();
        unknown.erase(std::remove(unknown.begin(), unknown.end(), "--"), unknown.end());
        std::string message = unknown.empty() ? e.what() : CLI::ExtrasError(unknown).what();
        // CLI11's "At Most 5 required but received 7" said as a person would.
        const size_t most = message.find("At Most ");
        if (most != std::string::npos) {
            message.replace(most, 8, "takes at most ");
            const size_t required = message.find(" required but received ");
            if (required != std::string::npos)
                message.replace(required, 23, " values, but was given ");
        }
        // After "--" nothing is an option: "-- --supersample 9" is two values
        // more, which is what to say, not "--".
        std::vector<std::string> taken;
        const auto separator = std::find(spelled.begin() + 1, spelled.end(), "--");
        for (auto a = separator; a != spelled.end(); ++a)
            if (a != separator && a->size() > 1 && (*a)[0] == '-' &&
                !std::isdigit(static_cast<unsigned char>((*a)[1])))
                taken.push_back(*a);
        if (taken.size() == 1)
            message += " (" + taken[0] + " follows -- and so is a value, not an option)";
        else if (taken.size() > 1)
            message += " (" + CLI::detail::join(taken, ", ") +
                       " follow -- and so are values, not options)";
        std::fprintf(stderr, "%s: %s\n", app.get_name().c_str(), message.c_str());
        if (usage != nullptr) std::fprintf(stderr, "usage: %s\n", usage);
        std::fputs("Run with --help for the usage.\n", stderr);
        return exit_bad_arguments;
    }
    return -1;
}

// A whole number of decimal digits from smallest to largest; anything else
// (a sign, a space, a number past the range however many digits it has) is
// refused rather than wrapped.
inline bool parse_whole(const std::string& text, long long smallest, long long largest,
                        long long* value) {
    if (text.empty() || text.size() > 18 ||
        text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    const long long v = std::strtoll(text.c_str(), nullptr, 10);
    if (v < smallest || v > largest) return false;
    *value = v;
    return true;
}

// "WIDTHxHEIGHT" with each side from smallest to largest pixels.
inline bool parse_size(const std::string& text, int smallest, int largest, int* width,
                       int* height) {
    const size_t x = text.find('x');
    long long w = 0, h = 0;
    if (x == std::string::npos || !parse_whole(text.substr(0, x), smallest, largest, &w) ||
        !parse_whole(text.substr(x + 1), smallest, largest, &h))
        return false;
    *width = static_cast<int>(w);
    *height = static_cast<int>(h);
    return true;
}

inline int fail(const CLI::App& app, int status, const std::string& message) {
    std::fprintf(stderr, "%s: %s\n", app.get_name().c_str(), message.c_str());
    return status;
}

// A command's body, run so that no exception ends the command with an abort:
// memory an input would need and cannot have, or any other failure, ends it
// with a message and status 1.
template <typename Body>
int run_guarded(const char* name, Body&& body) {
    try {
        return body();
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "%s: not enough memory\n", name);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s: %s\n", name, e.what());
    }
    return exit_file_problem;
}

// A companion's whole run: guarded as above, and ended by SIGINT, SIGTERM or
// SIGHUP without leaving a temporary behind (companions/temporaries.h).
template <typename Body>
int run_companion(const char* name, Body&& body) {
    end_cleanly_on_signals(name);
    return run_guarded(name, body);
}
