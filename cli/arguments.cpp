// Command-line parsing and the help texts.
#include "cli/arguments.h"

#include "cli/cli_text.h"

namespace {

enum OptionId { kOutput, kDetailLogs, kLog, kVerbose, kQuiet, kJobs, kJson, kHelpOption,
                kExtract, kMethod, kCompressOption, kLevel, kWholeFile, kThreads };

struct OptionSpec {
    OptionId id;
    char shortName;          // 0: none
    const char* longName;
    bool takesValue;
};

const OptionSpec kOptions[] = {
    {kOutput, 'o', "output", true},  {kDetailLogs, 0, "detail-logs", false},
    {kLog, 0, "log", true},          {kVerbose, 'v', "verbose", false},
    {kQuiet, 'q', "quiet", false},   {kJobs, 'j', "jobs", true},
    {kJson, 0, "json", false},       {kHelpOption, 'h', "help", false},
    {kExtract, 0, "extract", true},
    {kMethod, 0, "method", true},    {kCompressOption, 0, "compress", true},
    {kLevel, 0, "level", true},      {kWholeFile, 0, "whole-file", false},
    {kThreads, 0, "threads", true},
};

bool commandAccepts(Command command, OptionId id) {
    if (id == kHelpOption) return true;
    switch (command) {
    case Command::kUnpack:
        return id == kOutput || id == kDetailLogs || id == kLog || id == kVerbose ||
               id == kQuiet || id == kJobs;
    case Command::kRepack:
        return id == kOutput || id == kLog || id == kVerbose || id == kQuiet || id == kJobs ||
               id == kCompressOption || id == kLevel || id == kWholeFile || id == kThreads;
    case Command::kCompress:
        return id == kOutput || id == kVerbose || id == kQuiet || id == kJobs || id == kMethod ||
               id == kLevel || id == kWholeFile || id == kThreads;
    case Command::kVerify:
        return id == kVerbose || id == kQuiet || id == kJobs;
    case Command::kInfo:
        return id == kJson;
    case Command::kList:
        return id == kJson || id == kOutput;
    case Command::kDecompress:
        return id == kOutput || id == kVerbose || id == kQuiet || id == kJobs;
    case Command::kDiff:
        return id == kJson || id == kExtract;
    case Command::kPatch:
        return id == kOutput || id == kVerbose || id == kQuiet;
    default:
        return false;
    }
}

struct CommandSpec {
    Command command;
    const char* name;
    const char* synopsis;
    const char* help;
};

const CommandSpec kCommands[] = {
    {Command::kUnpack, "unpack",
     "kestrune unpack PACKAGE... [-o DIR] [--detail-logs] [--log FILE] [-v] [-q] [-j N]\n",
     "Unpacks each package into a directory named after it: DIR/<name> with -o, else\n"
     "beside the package (Level1.upk -> Level1/). Every export becomes one file; the\n"
     "package's header is kept in .UPKpkginfo so that the directory can be repacked.\n"
     "\n"
     "  -o, --output DIR   make each package's directory inside DIR (DIR must exist)\n"
     "  --detail-logs      also write NameTable.Log, ImportTable.Log, ExportTable.Log\n"
     "  --log FILE         write the library's run log of every package into FILE\n"
     "  -v, --verbose      show the run log itself\n"
     "  -q, --quiet        show only errors\n"
     "  -j, --jobs N       unpack N packages side by side (default: one per processor)\n"},
    {Command::kRepack, "repack",
     "kestrune repack DIR... [-o OUTPUT] [--log FILE] [-v] [-q] [-j N]\n"
     "       [--compress lzo|zlib [--level fast|best] [--whole-file] [--threads N]]\n",
     "Rebuilds a package from each unpacked directory: DIR.upk beside the directory, or\n"
     "OUTPUT. An existing package of that name is kept as <name>.bak (an older .bak is\n"
     "never replaced). The new package is uncompressed; the exports are laid out back to\n"
     "back in table order with their files' sizes.\n"
     "\n"
     "  -o, --output OUTPUT  the package to write (one DIR), or an existing directory\n"
     "                       that receives <dir name>.upk for every DIR\n"
     "  --log FILE           write the library's run log of every directory into FILE\n"
     "  -v, --verbose        show the run log itself\n"
     "  -q, --quiet          show only errors\n"
     "  -j, --jobs N         repack N directories side by side (default: one per processor)\n"
     "  --compress METHOD    write the package compressed (lzo or zlib), byte for byte\n"
     "                       what compress gives for the uncompressed repack\n"
     "  --level, --whole-file, --threads   as for compress\n"},
    {Command::kInfo, "info", "kestrune info PACKAGE [--json]\n",
     "Shows a package's summary: versions, flags, folder name, the name, import and\n"
     "export tables' counts and offsets, and its compression. Nothing is written.\n"
     "\n"
     "  --json   the same as one JSON object\n"},
    {Command::kList, "list", "kestrune list PACKAGE [-o DIR] [--json]\n",
     "Lists every export: its number, the file that an unpack into an empty directory\n"
     "would write (its natural name, or its fallback name .<n>/<n>.<class> and why),\n"
     "its class, serial size and offset. A compressed package is expanded into a private\n"
     "temporary directory first, and its uncompressed form is listed.\n"
     "\n"
     "  -o, --output DIR   the directory the unpack would be given (names that would be\n"
     "                     too long with it take their fallback names)\n"
     "  --json             the same as one JSON object\n"},
    {Command::kVerify, "verify", "kestrune verify PACKAGE... [-v] [-q] [-j N]\n",
     "Unpacks each package into a private temporary directory, repacks it and compares the\n"
     "result with the package byte for byte: \"round trip exact\", or the first offset\n"
     "that differs and what lies there. A compressed package is compared in its\n"
     "uncompressed form, since a repack writes uncompressed packages. The temporary files\n"
     "are removed on every exit.\n"
     "\n"
     "  -v, --verbose   show the run logs of the unpacks and repacks\n"
     "  -q, --quiet     show only differences and errors\n"
     "  -j, --jobs N    verify N packages side by side (default: one per processor)\n"},
    {Command::kDecompress, "decompress", "kestrune decompress PACKAGE... [-o OUT] [-j N] [-q] [-v]\n",
     "Writes each compressed package's uncompressed form (LZO or zlib chunks, or a\n"
     "whole-file stream): <stem>.uncompressed<ext> beside the package, or OUT. The output\n"
     "is written under a temporary name and moved into place when complete; an existing\n"
     "output is kept as <name>.bak (an older .bak is never replaced). The package itself\n"
     "is never changed. An uncompressed package is reported and left alone.\n"
     "\n"
     "  -o, --output OUT   the file to write (one PACKAGE), or an existing directory that\n"
     "                     receives OUT/<file name> for every PACKAGE\n"
     "  -v, --verbose      also show the exact numbers of bytes read and written\n"
     "  -q, --quiet        show only errors\n"
     "  -j, --jobs N       expand N packages side by side (default: one per processor)\n"},
    {Command::kDiff, "diff", "kestrune diff OLD NEW [--json] [--extract DIR]\n",
     "Compares two packages (compressed ones in their uncompressed forms), one line per\n"
     "change: each export (matched by number) whose data differ, whose object path or\n"
     "class differs, or that was added or removed; the summary's fields (export sizes\n"
     "and offsets aside); names and imports added, removed or changed. Exit status 0\n"
     "when the packages are the same, 1 when they differ, 2 on trouble.\n"
     "\n"
     "  --json          the same as one JSON object\n"
     "  --extract DIR   write the mod into DIR (made when missing, else empty): every\n"
     "                  export of NEW that changed, was renamed or added, under the name an\n"
     "                  unpack of NEW gives it, and NEW's .UPKpkginfo when its header\n"
     "                  differs beyond export sizes and offsets\n"},
    {Command::kPatch, "patch", "kestrune patch PACKAGE MODDIR [-o OUTPUT] [-q] [-v]\n",
     "Writes PACKAGE with every export for which MODDIR holds a file (named as an unpack\n"
     "names it) taking that file's bytes: what unpacking PACKAGE, copying MODDIR over the\n"
     "tree and repacking would give, without the tree. A file of MODDIR that matches no\n"
     "export is an error and nothing is written. Without -o, PACKAGE is replaced and the\n"
     "original kept as <name>.bak (an older .bak is never replaced). The result is\n"
     "uncompressed.\n"
     "\n"
     "  -o, --output OUTPUT  the package to write (an existing one is kept as .bak)\n"
     "  -v, --verbose        also list every export taken from MODDIR\n"
     "  -q, --quiet          show only errors\n"},
    {Command::kCompress, "compress",
     "kestrune compress PACKAGE... --method lzo|zlib [--whole-file] [--level fast|best]\n"
     "       [--threads N] [-o OUT] [-j N] [-q] [-v]\n",
     "Writes each package compressed: in chunks of whole exports (about 1 MiB each, in\n"
     "131072-byte blocks) as the engine lays them out, or with --whole-file as one stream\n"
     "with <output>.uncompressed_size beside it. A compressed package is compressed again\n"
     "from its uncompressed form. The output is <stem>.compressed<ext> beside the package,\n"
     "or OUT; an existing output is kept as <name>.bak (an older .bak is never replaced).\n"
     "The package itself is never changed.\n"
     "\n"
     "  --method METHOD    lzo or zlib\n"
     "  --level LEVEL      best (the default: LZO1X-999, zlib level 9) or fast (LZO1X-1,\n"
     "                     zlib level 1)\n"
     "  --whole-file       one stream for the whole package instead of chunks\n"
     "  --threads N        threads that compress each package's blocks (default: the\n"
     "                     processors, shared among the packages of -j); the output is the\n"
     "                     same bytes whatever N is\n"
     "  -o, --output OUT   the output file (one package) or an existing directory that\n"
     "                     receives OUT/<file name>\n"
     "  -j, --jobs N       compress N packages side by side\n"
     "  -v, --verbose      also show the chunk count and the time of each package\n"
     "  -q, --quiet        show only errors\n"},
    {Command::kVersion, "version", "kestrune version\n",
     "Shows the tool's and the library's version.\n"},
    {Command::kHelp, "help", "kestrune help [COMMAND]\n",
     "Shows the help of the tool or of one command.\n"},
};

const CommandSpec* findCommand(const KString& name) {
    const std::string text = utf8Text(name);
    for (const CommandSpec& spec : kCommands)
        if (text == spec.name) return &spec;
    return nullptr;
}

const CommandSpec* specOf(Command command) {
    for (const CommandSpec& spec : kCommands)
        if (spec.command == command) return &spec;
    return nullptr;
}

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
        for (const OptionSpec& o : kOptions)
            if (name == o.longName) return &o;
        return nullptr;
    }
    if (arg.size() >= 2 && arg[1] != '-') {
        for (const OptionSpec& o : kOptions) {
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

std::string usageText(Command command) {
    const CommandSpec* spec = specOf(command);
    if (spec && command != Command::kNone) return "usage: " + std::string(spec->synopsis);
    std::string text = "usage:";
    bool first = true;
    for (const CommandSpec& s : kCommands) {
        text += first ? " " : "       ";
        text += s.synopsis;
        first = false;
    }
    text += "       kestrune COMMAND --help\n";
    return text;
}

std::string helpText(Command command) {
    const CommandSpec* spec = specOf(command);
    if (spec && command != Command::kNone)
        return usageText(command) + "\n" + spec->help;
    return "kestrune: takes packages apart into one file per export and rebuilds them.\n\n" +
           usageText(Command::kNone) +
           "\n"
           "Exit status: 0 when everything succeeded, 1 when any package failed, 2 for a\n"
           "command line that cannot be used.\n";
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
        case kHelpOption: out->wantsHelp = true; break;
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
        if (out->inputs.empty()) return usageError(error, "no package given");
        if (out->method == Arguments::Method::kNone)
            return usageError(error, "compress needs --method lzo or --method zlib");
        break;
    case Command::kInfo:
    case Command::kList:
        if (out->inputs.empty()) return usageError(error, "no package given");
        if (out->inputs.size() > 1)
            return usageError(error, std::string(spec->name) + " takes one package");
        break;
    case Command::kDiff:
    case Command::kPatch:
        if (out->inputs.size() != 2)
            return usageError(error, out->command == Command::kDiff
                                         ? "diff takes two packages, OLD and NEW"
                                         : "patch takes a package and a mod directory");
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
