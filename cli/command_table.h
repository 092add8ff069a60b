// Every command of the tool, its operands, its options with their help, the exit statuses
// and the files: the one table that the command-line parser, `kestrune help`, the manual
// page and the bash completion are all made from. A command or option added here is
// parsed, documented and completed everywhere.
#ifndef KESTRUNE_COMMAND_TABLE_H
#define KESTRUNE_COMMAND_TABLE_H

#include <cstddef>
#include <string>
#include <vector>

#include "cli/arguments.h"

enum OptionId {
    kOutput, kRecursive, kDetailLogs, kLog, kVerbose, kQuiet, kJobs, kJson, kHelpOption,
    kExtract, kMethod, kCompressOption, kLevel, kWholeFile, kThreads,
    kKeepOffsets,
    kClass, kImports,
    kOptionCount
};

struct OptionSpec {
    OptionId id;
    char shortName;          // 0: none
    const char* longName;
    bool takesValue;
};

// An option as one command takes it: what its value is called there, and what it does.
struct CommandOption {
    OptionId id;
    const char* valueName;   // "DIR", "N"; null for an option without a value
    const char* help;
    const char* choices = nullptr;   // the values it takes, when they are a few words
    bool required = false;           // the command cannot run without it
};

// What the completion offers for a value or an operand.
enum class Completes { kNothing, kFiles, kDirectories, kCommands };

struct CommandSpec {
    Command command;
    const char* name;
    const char* operands;    // "PACKAGE|FOLDER...", "" for none
    Completes operandKind;
    const char* summary;     // one line, no full stop
    const char* description; // paragraphs; lines end with "\n"
    std::vector<CommandOption> options;
};

struct ExitStatusSpec {
    int status;
    const char* meaning;
};

struct FileSpec {
    const char* name;
    const char* meaning;
};

// What the tool is, in a line and in a paragraph.
const char* toolSummary();
const char* toolDescription();

const std::vector<CommandSpec>& commandSpecs();
const std::vector<OptionSpec>& optionSpecs();
const std::vector<ExitStatusSpec>& exitStatusSpecs();
const std::vector<FileSpec>& fileSpecs();
// The environment variables the tool and the library read (name and meaning, as files).
const std::vector<FileSpec>& environmentSpecs();

const CommandSpec* commandSpecOf(Command command);
const OptionSpec& optionSpecOf(OptionId id);
// The command's entry for an option, or null when the command does not take it (--help is
// taken by every command).
const CommandOption* commandOptionOf(const CommandSpec& command, OptionId id);
// How an option is written in a synopsis: "-o DIR", "--log FILE", "-r" (the synopsis puts
// brackets around it unless it is required).
std::string optionSynopsis(const CommandOption& option);
// How it is written in a help's option list: "-o, --output DIR", "--detail-logs".
std::string optionHeading(const CommandOption& option);
// What the completion offers for the option's value (choices aside).
Completes valueCompletion(const CommandOption& option);

#endif
