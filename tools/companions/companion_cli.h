// Command-line parsing shared by the companion commands: CLI11, with the
// statuses the commands promise (0 after --help, 2 for bad arguments).
#pragma once
#include <CLI/CLI.hpp>
#include <cstdio>
#include <string>

#include "companions/companion_io.h"

// -1 when the command should go on; otherwise the status to exit with.
inline int parse_arguments(CLI::App& app, int argc, char** argv) {
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp&) {
        std::fputs(app.help().c_str(), stdout);
        return exit_ok;
    } catch (const CLI::ParseError& e) {
        std::fprintf(stderr, "%s: %s\nRun with --help for the usage.\n", app.get_name().c_str(),
                     e.what());
        return exit_bad_arguments;
    }
    return -1;
}

inline int fail(const CLI::App& app, int status, const std::string& message) {
    std::fprintf(stderr, "%s: %s\n", app.get_name().c_str(), message.c_str());
    return status;
}

// name with its last extension replaced by ext (".png"), in the same folder.
inline std::string with_extension(const std::string& name, const std::string& ext) {
    const size_t slash = name.rfind('/');
    const size_t dot = name.rfind('.');
    const bool has_ext =
        dot != std::string::npos && (slash == std::string::npos || dot > slash + 1);
    return (has_ext ? name.substr(0, dot) : name) + ext;
}
