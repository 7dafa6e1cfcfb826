// options.h — the command line of every program of the project, through CLI11: --help and
// --version answered on standard output with status 0; a bad command line refused with one
// line naming what was wrong, then "Try 'NAME --help'.", on standard error with status 2.
#pragma once

#include <CLI/CLI.hpp>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace platform {

// The statuses every program of the project ends with.
constexpr int status_done = 0;
constexpr int status_failed = 1;    // a file or resource failed
constexpr int status_usage = 2;     // a bad command line
constexpr int status_signal = 128;  // plus the number of the signal that ended the run

// The project's version, as every program's --version gives it after its name.
const char* program_version();

// Parses argv into app; --version is added when the program has not added it, and the hidden
// --completion bash (the whole command line), which prints bash_completion(app) and ends. Returns -1 when the program goes on, else the status to end with
// after the help, the version or the refusal has been printed.
int parse_command_line(CLI::App& app, int argc, char** argv);

// The main of a tool: parses the command line into app, then runs body with the outputs it
// leaves unfinished removed should a signal end it. An exception escaping body is one line on
// stderr and status 1. Returns the status to end with.
int run_tool(CLI::App& app, int argc, char** argv, const std::function<int()>& body);

// The bash completion script of app: its options' names; after an option that takes a value,
// the words set_completion_words gave it or its type name lists ("timer|vsync"), files for a
// type name with FILE or IMAGE in it, folders for DIR; files for a positional argument.
std::string bash_completion(const CLI::App& app);
// The words an option's value completes to in bash_completion.
void set_completion_words(const CLI::Option* option, const std::vector<std::string>& words);

// A bad command line found after parsing: "NAME: what" (its control bytes shown as \xNN), then
// "Try 'NAME --help'.", on standard error. Returns status_usage.
int refuse_usage(const CLI::App& app, const std::string& what);
// A failure: each line of message as "NAME: line" on standard error, control bytes as \xNN.
void say(const CLI::App& app, const std::string& message);

// A whole-number option that takes lo..hi written as platform::whole_number reads it and
// refuses anything else, out-of-range numbers included, as "NAME: expected a whole number from
// LO to HI, got 'TEXT'".
CLI::Option* add_whole_number(CLI::App& app, const std::string& name, int64_t& value, int64_t lo, int64_t hi,
                              const std::string& description);

}  // namespace platform
