// Command-line parsing and the help texts.
#include "cli/arguments.h"

#include <algorithm>
#include <cstring>

#include "cli/cli_text.h"
#include "cli/command_table.h"

namespace {

bool commandAccepts(Command command, OptionId id) {
    const CommandSpec* spec = commandSpecOf(command);
    return spec && commandOptionOf(*spec, id) != nullptr;
}

const CommandSpec* findCommand(const KString& name) {
    const std::string text = utf8Text(name);
    for (const CommandSpec& spec : commandSpecs())
        if (text == spec.name) return &spec;
    return nullptr;
}

const CommandSpec* specOf(Command command) { return commandSpecOf(command); }

int usageError(std::string* error, const std::string& message) {
    *error = message;
    return 2;
}

// Reads the -j value: a decimal from 1 to kMostJobs.
bool parseJobs(const KString& text, int* jobs) {
    if (text.empty() || text.size() > 4) return false;
    int value = 0;
    for (kchar c : text) {
        if (c < KT('0') || c > KT('9')) return false;
        value = value * 10 + int(c - KT('0'));
    }
    if (value < 1 || value > kMostJobs) return false;
    *jobs = value;
    return true;
}

// Finds the option that an argument starting with '-' names. `inlineValue` receives what
// follows "=" (long form) or the short letter; `hasInline` tells whether there was any.
const OptionSpec* matchOption(const std::string& arg, std::string* inlineValue,
                              bool* hasInline) {
    *hasInline = false;
    if (arg.size() > 2 && arg[1] == '-') {
        std::string name = arg.substr(2);
        const size_t eq = name.find('=');
        if (eq != std::string::npos) {
            *inlineValue = name.substr(eq + 1);
            *hasInline = true;
            name.resize(eq);
        }
        for (const OptionSpec& o : optionSpecs())
            if (name == o.longName) return &o;
        return nullptr;
    }
    if (arg.size() >= 2 && arg[1] != '-') {
        for (const OptionSpec& o : optionSpecs()) {
            if (o.shortName != arg[1]) continue;
            if (arg.size() > 2) {
                if (!o.takesValue) return nullptr;   // "-vq" and the like are not taken
                *inlineValue = arg.substr(2);
                *hasInline = true;
            }
            return &o;
        }
    }
    return nullptr;
}

}  // namespace

const char* commandName(Command command) {
    const CommandSpec* spec = specOf(command);
    return spec ? spec->name : "";
}

// "kestrune unpack PACKAGE|FOLDER... [-o DIR] ...", wrapped before an option that would
// pass column 79 (counting the "usage: " in front), further lines indented.
std::string synopsisText(const CommandSpec& spec) {
    std::string text = std::string("kestrune ") + spec.name;
    if (spec.operands[0]) text += std::string(" ") + spec.operands;
    size_t column = 7 + text.size();
    for (const CommandOption& option : spec.options) {
        const std::string piece = option.required ? optionSynopsis(option)
                                                  : "[" + optionSynopsis(option) + "]";
        if (column + 1 + piece.size() > 79) {
            text += "\n" + std::string(16, ' ');
            column = 16;
        } else {
            text += " ";
            ++column;
        }
        text += piece;
        column += piece.size();
    }
    return text;
}

std::string usageText(Command command) {
    const CommandSpec* spec = specOf(command);
    if (spec && command != Command::kNone) return "usage: " + synopsisText(*spec) + "\n";
    std::string text = "usage:";
    bool first = true;
    for (const CommandSpec& s : commandSpecs()) {
        text += (first ? " " : "       ") + synopsisText(s) + "\n";
        first = false;
    }
    text += "       kestrune COMMAND --help\n";
    return text;
}

namespace {

// "  heading   help", the help wrapped to 79 columns under its first line.
std::string listEntry(const std::string& heading, const std::string& help, size_t width) {
    std::string out = "  " + heading;
    size_t column = out.size();
    if (column < width + 2) {
        out.append(width + 2 - column, ' ');
    } else {
        out.push_back(' ');
    }
    column = out.size();
    const std::string indent(width + 2, ' ');
    size_t start = 0;
    bool first = true;
    while (start < help.size()) {
        size_t end = help.find_first_of(" \n", start);
        if (end == std::string::npos) end = help.size();
        const std::string word = help.substr(start, end - start);
        start = end + 1;
        if (word.empty()) continue;
        if (!first && column + 1 + word.size() > 79) {
            out += "\n" + indent;
            column = indent.size();
        } else if (!first) {
            out.push_back(' ');
            ++column;
        }
        out += word;
        column += word.size();
        first = false;
    }
    return out + "\n";
}

}  // namespace

std::string helpText(Command command) {
    const CommandSpec* spec = specOf(command);
    if (spec && command != Command::kNone) {
        std::string text = usageText(command) + "\n" + spec->description;
        std::vector<CommandOption> options = spec->options;
        options.push_back(*commandOptionOf(*spec, kHelpOption));
        size_t width = 0;
        for (const CommandOption& o : options) width = std::max(width, optionHeading(o).size());
        text += "\n";
        for (const CommandOption& o : options)
            text += listEntry(optionHeading(o), o.help, width + 2);
        return text;
    }
    std::string text = std::string("kestrune: ") + toolSummary() + ".\n\n" + toolDescription() +
                       "\n" + usageText(Command::kNone) + "\nCommands:\n";
    size_t width = 0;
    for (const CommandSpec& s : commandSpecs()) width = std::max(width, std::strlen(s.name));
    for (const CommandSpec& s : commandSpecs()) text += listEntry(s.name, s.summary, width + 2);
    text += "\nExit status:\n";
    for (const ExitStatusSpec& e : exitStatusSpecs())
        text += listEntry(std::to_string(e.status), e.meaning, 5);
    text += "\nEnvironment:\n";
    for (const FileSpec& e : environmentSpecs())
        text += "  " + std::string(e.name) + "\n" + listEntry("", e.meaning, 4);
    text += "\nFiles:\n";
    for (const FileSpec& f : fileSpecs())
        text += "  " + std::string(f.name) + "\n      " + f.meaning + "\n";
    return text;
}

int parseArguments(const std::vector<KString>& args, Arguments* out, std::string* error) {
    *out = Arguments();
    if (args.empty()) return usageError(error, "no command given");

    const std::string first = utf8Text(args[0]);
    if (first == "--help" || first == "-h") {
        out->command = Command::kHelp;
        if (args.size() > 1) return usageError(error, "--help takes no arguments");
        return 0;
    }
    if (first == "--version") {
        out->command = Command::kVersion;
        if (args.size() > 1) return usageError(error, "--version takes no arguments");
        return 0;
    }
    if (!first.empty() && first[0] == '-')
        return usageError(error, "expected a command before '" + first + "'");
    const CommandSpec* spec = findCommand(args[0]);
    if (!spec) return usageError(error, "unknown command '" + first + "'");
    out->command = spec->command;

    bool verbose = false, quiet = false, optionsEnded = false;
    for (size_t i = 1; i < args.size(); ++i) {
        const KString& arg = args[i];
        const std::string text = utf8Text(arg);
        if (optionsEnded || text.size() < 2 || text[0] != '-') {
            out->inputs.push_back(arg);
            continue;
        }
        if (text == "--") {
            optionsEnded = true;
            continue;
        }
        std::string inlineValue;
        bool hasInline = false;
        const OptionSpec* option = matchOption(text, &inlineValue, &hasInline);
        if (!option || !commandAccepts(out->command, option->id)) {
            const std::string shown = text.substr(0, text.find('='));
            return usageError(error, "unknown option '" + shown + "' for " + spec->name);
        }
        const std::string shownName = text.substr(0, text.find('='));
        KString value;
        if (option->takesValue) {
            if (hasInline) {
                // "-oDIR", "--output=DIR": the original argument's own characters.
                value = text[1] == '-' ? arg.substr(arg.find(KT('=')) + 1) : arg.substr(2);
            } else if (i + 1 < args.size()) {
                value = args[++i];
            }
            if (value.empty())
                return usageError(error, "option '" + shownName + "' needs a value");
        } else if (hasInline) {
            return usageError(error, "option '" + shownName + "' takes no value");
        }

        switch (option->id) {
        case kOutput:
            if (out->hasOutput) return usageError(error, "option '-o' given twice");
            out->output = value;
            out->hasOutput = true;
            break;
        case kDetailLogs: out->detailLogs = true; break;
        case kLog:
            if (out->hasLogFile) return usageError(error, "option '--log' given twice");
            out->logFile = value;
            out->hasLogFile = true;
            break;
        case kVerbose: verbose = true; break;
        case kQuiet: quiet = true; break;
        case kJobs:
            if (!parseJobs(value, &out->jobs))
                return usageError(error, "option '-j' takes a number from 1 to " +
                                             std::to_string(kMostJobs) + ", not '" +
                                             utf8Text(value) + "'");
            break;
        case kJson: out->json = true; break;
        case kRecursive: out->recursive = true; break;
        case kHelpOption: out->wantsHelp = true; break;
        case kOptionCount: break;
        case kExtract:
            if (out->hasExtract) return usageError(error, "option '--extract' given twice");
            out->extract = value;
            out->hasExtract = true;
            break;
        case kMethod:
        case kCompressOption: {
            const std::string name = utf8Text(value);
            if (out->method != Arguments::Method::kNone)
                return usageError(error, "option '" + shownName + "' given twice");
            if (name == "lzo")
                out->method = Arguments::Method::kLzo;
            else if (name == "zlib")
                out->method = Arguments::Method::kZlib;
            else
                return usageError(error, "option '" + shownName +
                                             "' takes lzo or zlib, not '" + name + "'");
            break;
        }
        case kLevel: {
            const std::string name = utf8Text(value);
            if (name != "fast" && name != "best")
                return usageError(error, "option '--level' takes fast or best, not '" + name +
                                             "'");
            out->fastLevel = name == "fast";
            out->hasLevel = true;
            break;
        }
        case kWholeFile: out->wholeFile = true; break;
        case kKeepOffsets: out->keepOffsets = true; break;
        case kClass:
            if (out->hasClass) return usageError(error, "option '--class' given twice");
            out->className = value;
            out->hasClass = true;
            break;
        case kImports: out->imports = true; break;
        case kThreads:
            if (!parseJobs(value, &out->threads))
                return usageError(error, "option '--threads' takes a number from 1 to " +
                                             std::to_string(kMostJobs) + ", not '" +
                                             utf8Text(value) + "'");
            break;
        }
    }
    if (verbose && quiet) return usageError(error, "-v and -q cannot be used together");
    out->verbosity = verbose ? Verbosity::kVerbose : quiet ? Verbosity::kQuiet
                                                           : Verbosity::kNormal;
    if (out->wantsHelp) {
        out->helpTopic = out->command;
        out->command = Command::kHelp;
        return 0;
    }

    switch (out->command) {
    case Command::kUnpack:
    case Command::kVerify:
    case Command::kDecompress:
        if (out->inputs.empty()) return usageError(error, "no package given");
        break;
    case Command::kRepack:
        if (out->inputs.empty()) return usageError(error, "no directory given");
        if (out->method == Arguments::Method::kNone &&
            (out->hasLevel || out->wholeFile || out->threads != 0))
            return usageError(error, "--level, --whole-file and --threads need --compress");
        break;
    case Command::kCompress:
        // Without --method each package takes its title's own codec; one in the standard
        // layout then fails by itself.
        if (out->inputs.empty()) return usageError(error, "no package given");
        break;
    case Command::kInfo:
    case Command::kList:
    case Command::kCheck:
        if (out->inputs.empty()) return usageError(error, "no package given");
        break;
    case Command::kDiff:
    case Command::kPatch:
        if (out->inputs.size() != 2)
            return usageError(error, out->command == Command::kDiff
                                         ? "diff takes two packages, OLD and NEW"
                                         : "patch takes a package and a mod directory");
        break;
    case Command::kFind:
        if (out->inputs.empty()) return usageError(error, "no pattern given");
        if (out->inputs[0].empty()) return usageError(error, "the pattern is empty");
        if (out->inputs.size() < 2) return usageError(error, "no package given");
        break;
    case Command::kVersion:
        if (!out->inputs.empty()) return usageError(error, "version takes no arguments");
        break;
    case Command::kHelp:
        if (out->inputs.size() > 1) return usageError(error, "help takes one command");
        if (out->inputs.size() == 1) {
            const CommandSpec* topic = findCommand(out->inputs[0]);
            if (!topic)
                return usageError(error, "help: unknown command '" +
                                             utf8Text(out->inputs[0]) + "'");
            out->helpTopic = topic->command;
            out->inputs.clear();
        }
        break;
    case Command::kNone:
        break;
    }
    return 0;
}
