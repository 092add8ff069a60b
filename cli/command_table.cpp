// The table of commands, options, exit statuses and files; see command_table.h.
#include "cli/command_table.h"

#include <string>

namespace {

// Holds the command line's vocabulary as constant tables and answers questions about them. An
// option is described in two places joined by its OptionId: kOptions gives its spelling, and a
// CommandOption in a command's entry gives the value name and help it has there. The lookups scan
// a table from the front, and the text builders start from a CommandOption and fetch its spelling
// through optionSpecOf. The tables do not change after start-up, so references and pointers into
// them stay good. Wording can steer behaviour: valueCompletion decides by the value name's text.
const char kRecursiveHelp[] = "with a FOLDER: every package below it, not only those directly in it";

// Each row is the id, the one-letter name or 0 for none, the long name, and whether the option
// takes a value. The last field has to agree with kCommands, where options marked true here carry
// a value name and the others nullptr: --output is true and has DIR, OUT or OUTPUT, while --json
// is false and has none. A row here does not make an option usable with a command; that takes an
// entry in the command's own list.
const std::vector<OptionSpec> kOptions = {
    {kOutput, 'o', "output", true},      {kRecursive, 'r', "recursive", false},
    {kDetailLogs, 0, "detail-logs", false}, {kLog, 0, "log", true},
    {kVerbose, 'v', "verbose", false},   {kQuiet, 'q', "quiet", false},
    {kJobs, 'j', "jobs", true},          {kJson, 0, "json", false},
    {kHelpOption, 'h', "help", false},   {kExtract, 0, "extract", true},
    {kMethod, 0, "method", true},        {kCompressOption, 0, "compress", true},
    {kLevel, 0, "level", true},          {kWholeFile, 0, "whole-file", false},
    {kThreads, 0, "threads", true},
    {kKeepOffsets, 0, "keep-offsets", false},
    {kClass, 0, "class", true},          {kImports, 0, "imports", false},
};

// Shared by repack and patch so that both explain the switch alike. The option is a negative one:
// without it offsets are moved, which is why runJobInThisProcess hands repackCompressed the
// inverse of keepOffsets.
const char kKeepOffsetsHelp[] =
    "write the export files verbatim: bulk data offsets keep the positions they hold\n"
    "(by default each one that points at its payload follows it to its new place)";

// Each entry holds the command, its name, its operands, what they complete to, a one-line summary,
// the long description and its options. Descriptions end in a newline while summaries and option
// helps do not, and a new entry should keep to that. An option's fourth field, where given, lists
// the accepted values separated by single spaces, a form optionSynopsis relies on. The same option
// may differ by command: --output takes DIR for unpack but OUT for compress. --help is left out of
// these lists because commandOptionOf supplies it.
const std::vector<CommandSpec> kCommands = {
    {Command::kUnpack, "unpack", "PACKAGE|FOLDER...", Completes::kFiles,
     "unpack packages into one file per export",
     "Unpacks each package into a directory named after it: DIR/<name> with -o, else\n"
     "beside the package (Level1.upk -> Level1/). Every export becomes one file; the\n"
     "package's header is kept in .UPKpkginfo so that the directory can be repacked,\n"
     "and its file name in .UPKpkgname, so that the repack gives that name back.\n"
     "A FOLDER stands for every package in it (known by its content, not its name; other\n"
     "files are skipped and counted); with -o the folders below it are kept, so that\n"
     "-o out on CookedPC/Maps/Level1.upk, given CookedPC, gives out/Maps/Level1.\n",
     {{kOutput, "DIR", "make each package's directory inside DIR (made if missing)"},
      {kRecursive, nullptr, kRecursiveHelp},
      {kDetailLogs, nullptr, "also write NameTable.Log, ImportTable.Log, ExportTable.Log"},
      {kLog, "FILE", "write the library's run log of every package into FILE"},
      {kVerbose, nullptr, "show the run log itself"},
      {kQuiet, nullptr, "show only errors"},
      {kJobs, "N", "unpack N packages side by side (default: one per processor)"}}},
    {Command::kRepack, "repack", "DIR...", Completes::kDirectories,
     "rebuild packages from unpacked directories",
     "Rebuilds a package from each unpacked directory, under the file name its unpack\n"
     "kept (Fortress.umap), else DIR.upk: beside the directory, or OUTPUT. An existing\n"
     "package of that name is kept as <name>.bak, which the result line says (an older\n"
     ".bak is never replaced). The new package is uncompressed; the exports are laid\n"
     "out back to back in table order with their files' sizes. With -r, every unpacked\n"
     "package (a directory with a .UPKpkginfo) below each DIR is repacked.\n",
     {{kOutput, "OUTPUT",
       "the package to write (one DIR), or a directory that receives the package of\n"
       "every DIR under its kept name (it must exist, unless -r is given; with -r the folders below DIR are\n"
       "kept inside it)"},
      {kRecursive, nullptr, "every unpacked package below each DIR"},
      {kLog, "FILE", "write the library's run log of every directory into FILE"},
      {kVerbose, nullptr, "show the run log itself"},
      {kQuiet, nullptr, "show only errors"},
      {kJobs, "N", "repack N directories side by side (default: one per processor)"},
      {kCompressOption, "METHOD",
       "write the package compressed (lzo or zlib), byte for byte what compress gives\n"
       "for the uncompressed repack", "lzo zlib"},
      {kLevel, "LEVEL", "with --compress: as for compress", "fast best"},
      {kWholeFile, nullptr, "with --compress: as for compress"},
      {kThreads, "N", "with --compress: as for compress"},
      {kKeepOffsets, nullptr, kKeepOffsetsHelp}}},
    {Command::kInfo, "info", "PACKAGE|FOLDER...", Completes::kFiles, "show a package's summary",
     "Shows each package's summary: versions, flags, folder name, the layout it is read\n"
     "in (standard, or another title's), the name, import and export tables' counts and\n"
     "offsets, and its compression (or why a title's package is not read). Nothing is\n"
     "written.\n",
     {{kRecursive, nullptr, kRecursiveHelp},
      {kJson, nullptr, "the same as one JSON object (an array of them for several packages)"}}},
    {Command::kList, "list", "PACKAGE|FOLDER...", Completes::kFiles,
     "list every export and the file an unpack gives it",
     "Lists every export: its number, the file that an unpack into an empty directory\n"
     "would write (its natural name, or its fallback name .<n>/<n>.<class> and why),\n"
     "its class, serial size and offset. A compressed package is expanded into a private\n"
     "temporary directory first, and its uncompressed form is listed.\n",
     {{kOutput, "DIR",
       "the directory the unpack would be given (names that would be too long with it\n"
       "take their fallback names)"},
      {kRecursive, nullptr, kRecursiveHelp},
      {kJson, nullptr, "the same as one JSON object (an array of them for several packages)"}}},
    {Command::kFind, "find", "PATTERN PATH...", Completes::kFiles,
     "say which packages hold an object, or use it",
     "Searches packages for the objects whose object path (the outer names, then the\n"
     "object's with its number: Weapons.Rifle_D_2) matches PATTERN, letter case ignored\n"
     "as the engine ignores it: * matches any run of characters, dots included, and ?\n"
     "one. A PATTERN without a dot, * or ? also matches the last component alone\n"
     "(Rifle_D finds Weapons.Rifle_D). PATTERN is never taken as a file pattern (quote\n"
     "it for the shell). A PATH is a package, or a FOLDER standing for every package in\n"
     "it; only each package's summary and tables are read. One line per match, in the\n"
     "order of the packages and of their tables:\n"
     "<package>  <export number>  <class>  <object path>  <size>. A package that cannot\n"
     "be read is reported and skipped; the others still answer. Exit status 0 when\n"
     "something matched, 1 when nothing did, 2 on trouble (a PATH that gave no package,\n"
     "a package that could not be read), as grep.\n",
     {{kRecursive, nullptr, kRecursiveHelp},
      {kClass, "NAME", "only objects of class NAME (letter case ignored)"},
      {kImports, nullptr,
       "match the packages' import records instead (the packages that use an object);\n"
       "a line then shows import <n> in place of the export number, and no size"},
      {kJson, nullptr,
       "one JSON array of {package, kind (export or import), number, class, path, size}"},
      {kJobs, "N", "read N packages side by side (default: one per processor)"}}},
    {Command::kVerify, "verify", "PACKAGE|FOLDER...", Completes::kFiles,
     "check that packages survive an unpack and a repack unchanged",
     "Unpacks each package into a private temporary directory, repacks it and compares the\n"
     "result with the package byte for byte: \"round trip exact\", or the first offset\n"
     "that differs and what lies there. A compressed package is compared in its\n"
     "uncompressed form, since a repack writes uncompressed packages. The temporary files\n"
     "are removed on every exit.\n",
     {{kRecursive, nullptr, kRecursiveHelp},
      {kVerbose, nullptr, "show the run logs of the unpacks and repacks"},
      {kQuiet, nullptr, "show only differences and errors"},
      {kJobs, "N", "verify N packages side by side (default: one per processor)"}}},
    {Command::kCheck, "check", "PACKAGE|FOLDER...", Completes::kFiles,
     "check that packages hold together as the game reads them",
     "Reads each package as the game would and lists every finding, one line each, with\n"
     "the export's number and path where one applies: tables or export data outside the\n"
     "file, exports whose data overlap, a compressed package's chunk table that does not\n"
     "cover its expansion, inline bulk data headers whose offset does not point at their\n"
     "payload (counted per export, with the first one's position), a .uncompressed_size\n"
     "beside a package that is not one compressed stream or with the wrong size, and\n"
     "summary offsets (depends, GUIDs, thumbnails) outside the file. Nothing is written;\n"
     "a compressed package is expanded into a private temporary directory. Exit status 0\n"
     "when every package is clean, 1 when any has findings, 2 when any could not be read.\n",
     {{kRecursive, nullptr, kRecursiveHelp},
      {kJson, nullptr,
       "one JSON object per package, {package, findings: [{kind, export, path, detail}]}\n"
       "(an array of them for several packages)"},
      {kQuiet, nullptr, "show only findings and errors, not the clean packages"}}},
    {Command::kDecompress, "decompress", "PACKAGE|FOLDER...", Completes::kFiles,
     "write the uncompressed form of compressed packages",
     "Writes each compressed package's uncompressed form (LZO or zlib chunks, or a\n"
     "whole-file stream): <stem>.uncompressed<ext> beside the package, or OUT. The output\n"
     "is written under a temporary name and moved into place when complete; an existing\n"
     "output is kept as <name>.bak (an older .bak is never replaced). The package itself\n"
     "is never changed. An uncompressed package is reported and left alone. With -o and\n"
     "a FOLDER, the folders below it are kept inside OUT.\n",
     {{kOutput, "OUT",
       "the file to write (one PACKAGE), or a directory that receives OUT/<file name>\n"
       "for every PACKAGE (it must exist, unless a FOLDER is given)"},
      {kRecursive, nullptr, kRecursiveHelp},
      {kVerbose, nullptr, "also show the exact numbers of bytes read and written"},
      {kQuiet, nullptr, "show only errors"},
      {kJobs, "N", "expand N packages side by side (default: one per processor)"}}},
    {Command::kCompress, "compress", "PACKAGE|FOLDER...", Completes::kFiles,
     "write packages compressed",
     "Writes each package compressed: in chunks of whole exports (about 1 MiB each, in\n"
     "131072-byte blocks) as the engine lays them out, or with --whole-file as one stream\n"
     "with <output>.uncompressed_size beside it. A compressed package is compressed again\n"
     "from its uncompressed form. The output is <stem>.compressed<ext> beside the package,\n"
     "or OUT; an existing output is kept as <name>.bak (an older .bak is never replaced).\n"
     "The package itself is never changed. With -o and a FOLDER, the folders below it are\n"
     "kept inside OUT. A package in another title's layout is written as that title\n"
     "writes it (the chunk table behind its own summary words, its packageSource and\n"
     "what follows in the clear behind the table).\n",
     {{kMethod, "METHOD",
       "lzo or zlib; without it a package in another title's layout takes the title's\n"
       "own codec, and one in the standard layout fails",
       "lzo zlib"},
      {kLevel, "LEVEL",
       "best (the default: LZO1X-999, zlib level 9) or fast (LZO1X-1, zlib level 1)",
       "fast best"},
      {kWholeFile, nullptr, "one stream for the whole package instead of chunks"},
      {kThreads, "N",
       "threads that compress each package's blocks (default: the processors, shared\n"
       "among the packages of -j); the output is the same bytes whatever N is"},
      {kOutput, "OUT",
       "the output file (one package) or a directory that receives OUT/<file name> (it\n"
       "must exist, unless a FOLDER is given)"},
      {kRecursive, nullptr, kRecursiveHelp},
      {kJobs, "N", "compress N packages side by side"},
      {kVerbose, nullptr, "also show the chunk count and the time of each package"},
      {kQuiet, nullptr, "show only errors"}}},
    {Command::kDiff, "diff", "OLD NEW", Completes::kFiles, "say what changed between two packages",
     "Compares two packages (compressed ones in their uncompressed forms), one line per\n"
     "change: each export (matched by number) whose data differ, whose object path or\n"
     "class differs, or that was added or removed; the summary's fields (export sizes\n"
     "and offsets aside); names and imports added, removed or changed. Exit status 0\n"
     "when the packages are the same, 1 when they differ, 2 on trouble.\n"
     "OLD and NEW may be two folders: their packages (known by their content) are\n"
     "matched by relative path, one line each, `same`, `changed` with its count of\n"
     "changed exports, `added`, `removed` or `failed`, then a summary line. Files equal\n"
     "byte for byte are the same without being read as packages. Exit status 0 when\n"
     "every package is the same, 1 when one changed, was added or removed, 2 when one\n"
     "could not be compared or on trouble.\n",
     {{kJson, nullptr,
       "the same as one JSON object (two folders: {path, state, exports} per package, the\n"
       "exports as for two packages)"},
      {kRecursive, nullptr, "two folders: their subfolders too"},
      {kJobs, "N", "two folders: compare N packages side by side (default: one per processor)"},
      {kExtract, "DIR",
       "write the mod into DIR (made when missing, else empty): every export of NEW that\n"
       "changed, was renamed or added, under the name an unpack of NEW gives it, and\n"
       "NEW's .UPKpkginfo when its header differs beyond export sizes and offsets; two\n"
       "folders: one mod folder per changed package at its relative path\n"
       "(DIR/Maps/Level1.upk/), for `patch -r OLD DIR`; added and removed packages have\n"
       "none"}}},
    {Command::kPatch, "patch", "PACKAGE MODDIR", Completes::kFiles,
     "write a package with a mod's exports in place",
     "Writes PACKAGE with every export for which MODDIR holds a file (named as an unpack\n"
     "names it) taking that file's bytes: what unpacking PACKAGE, copying MODDIR over the\n"
     "tree and repacking would give, without the tree. A file of MODDIR that matches no\n"
     "export is an error and nothing is written. Without -o, PACKAGE is replaced and the\n"
     "original kept as <name>.bak (an older .bak is never replaced). The result is\n"
     "uncompressed.\n"
     "With -r, PACKAGE is a game folder and MODDIR a mod tree (as `diff OLD NEW --extract`\n"
     "writes one): each folder of the tree named like a package at the same place in the\n"
     "game folder is that package's mod folder, and is applied; one with no package there\n"
     "is an error naming it, and the others proceed. Exit status 1 when one failed.\n",
     {{kOutput, "OUTPUT",
       "the package to write (an existing one is kept as .bak); with -r, a folder that\n"
       "receives each package at its relative path"},
      {kRecursive, nullptr, "apply a mod tree to a game folder"},
      {kJobs, "N", "with -r, patch N packages side by side (default: one per processor)"},
      {kVerbose, nullptr, "also list every export taken from MODDIR"},
      {kQuiet, nullptr, "show only errors"},
      {kKeepOffsets, nullptr, kKeepOffsetsHelp}}},
    {Command::kVersion, "version", "", Completes::kNothing,
     "show the tool's and the library's version",
     "Shows the tool's and the library's version.\n", {}},
    {Command::kHelp, "help", "[COMMAND]", Completes::kCommands,
     "show the help of the tool or of one command",
     "Shows the help of the tool or of one command.\n", {}},
};

// These are the general meanings. The descriptions of find, check and diff give 1 and 2 meanings
// of their own, such as 1 for packages that differ, so a change here has to be weighed against
// those texts too. 130 follows the shell convention of 128 plus the signal number, 2 for SIGINT,
// and covers SIGTERM as well.
const std::vector<ExitStatusSpec> kExitStatuses = {
    {0, "everything succeeded"},
    {1, "a package, directory or file failed (the others still ran)"},
    {2, "the command line cannot be used"},
    {130, "interrupted with Ctrl-C or SIGTERM (one line \"interrupted\"; children stopped, "
          "nothing half-written left)"},
};

// DIR and PACKAGE stand for the user's own paths, and * for the part of a name that varies. The
// names are spelled out here as plain text, so renaming a file in the code that writes it does not
// change this list.
const std::vector<FileSpec> kFiles = {
    {"DIR/.UPKpkginfo", "an unpacked package's header, read back by repack"},
    {"DIR/.UPKpkgname", "the package's file name, which repack gives the package it writes"},
    {"DIR/NameTable.Log, ImportTable.Log, ExportTable.Log",
     "the three tables as text (unpack --detail-logs)"},
    {"PACKAGE.bak", "the package a repack replaced (an older one is never replaced)"},
    {".kestrune-*.tmp",
     "a package being written; removed by a later run once its process has ended"},
};

// Uses FileSpec for a variable's name and meaning. KESTRUNE_THREADS is also set by the tool
// itself: setChildPoolThreads puts it into the environment that children inherit, so the name must
// stay the same there and here. TMPDIR is the Linux variable; on Windows
// setChildTemporaryDirectory sets TMP and TEMP instead.
const std::vector<FileSpec> kEnvironment = {
    {"KESTRUNE_THREADS",
     "the threads that write one package's export files (1: one by one); unset, each of\n"
     "the packages side by side gets its share of the processors"},
    {"TMPDIR", "where private temporary directories are made (Linux; default /tmp)"},
};

// Stands outside kCommands so that no command's list has to repeat it. Code that walks a command's
// options directly does not meet it and has to add it for itself. It needs static storage because
// commandOptionOf returns its address.
const CommandOption kHelpEntry{kHelpOption, nullptr, "show this help"};

}  // namespace

const char* toolSummary() {
    return "takes packages apart into one file per export and rebuilds them";
}

// The lines are already broken and the last one ends in a newline. Adjacent literals are joined
// into one string, so a line added without its own newline would run into the next.
const char* toolDescription() {
    return "kestrune unpacks a game engine's package into a directory with one file per\n"
           "export (every object the package holds), so that modders and translators can\n"
           "change what they need with their own tools, and repacks such a directory into a\n"
           "package, every changed export at its new size. Several packages run side by side,\n"
           "one child process each; results come in the order given, and one failing package\n"
           "does not stop the others. Patterns (* and ?) are expanded by the tool where the\n"
           "shell does not (Windows), sorted by name with letter case ignored; a pattern that\n"
           "matches nothing is an error.\n";
}

// These accessors return the tables themselves, not copies, with the entries in the order written
// above. The tables are vectors filled at start-up, so static initialisers in other source files
// must not count on them being filled yet.
const std::vector<CommandSpec>& commandSpecs() { return kCommands; }
const std::vector<OptionSpec>& optionSpecs() { return kOptions; }
const std::vector<ExitStatusSpec>& exitStatusSpecs() { return kExitStatuses; }
const std::vector<FileSpec>& fileSpecs() { return kFiles; }
const std::vector<FileSpec>& environmentSpecs() { return kEnvironment; }

// Finds a command's entry; the pointer refers into kCommands and must not be freed. A nullptr
// means the command has no entry, so a value added to Command needs one before its callers can go
// without a check.
const CommandSpec* commandSpecOf(Command command) {
    for (const CommandSpec& spec : kCommands)
        if (spec.command == command) return &spec;
    return nullptr;
}

const OptionSpec& optionSpecOf(OptionId id) {
    for (const OptionSpec& o : kOptions)
        if (o.id == id) return o;
    // Reached only for an id without a row; each id used in kCommands and kHelpEntry has one. A
    // reference must refer to something, so the last row stands in, --imports as the table is now,
    // and the caller cannot tell it from a match.
    return kOptions.back();
}

// Tells whether a command takes an option and, if so, with which value name and help. A nullptr
// means it does not: kOutput gives an entry for unpack but nullptr for verify, although kOptions
// knows the option.
const CommandOption* commandOptionOf(const CommandSpec& command, OptionId id) {
    for (const CommandOption& o : command.options)
        if (o.id == id) return &o;
    // --help belongs to every command, even version, whose own list is empty. The command's list
    // is searched first, so an entry for --help there would win over the shared one.
    return id == kHelpOption ? &kHelpEntry : nullptr;
}

// Builds the compact form, with the one-letter name where there is one: unpack's output option
// gives "-o DIR", and the JSON option gives "--json". Choices win over the value name, so
// compress's level option gives "--level fast|best" and not "--level LEVEL".
std::string optionSynopsis(const CommandOption& option) {
    const OptionSpec& spec = optionSpecOf(option.id);
    // The literal has to become a std::string first: adding a char to a plain literal would move a
    // pointer instead of appending the letter. A shortName of 0 counts as false and selects the
    // long name.
    std::string text = spec.shortName ? std::string("-") + spec.shortName
                                      : std::string("--") + spec.longName;
    if (option.choices) {
        // Works on a copy because the table's text is constant. Each space becomes a bar, so "lzo
        // zlib" turns into "lzo|zlib"; a choice that itself held a space would come out as two.
        std::string choices = option.choices;
        for (char& c : choices)
            if (c == ' ') c = '|';
        text += " " + choices;
    } else if (option.valueName) {
        text += std::string(" ") + option.valueName;
    }
    return text;
}

// Gives both spellings where optionSynopsis gives one: "-o, --output DIR" for unpack, and "--level
// LEVEL" for compress, which has no one-letter name. The value name is used even where a list of
// choices exists.
std::string optionHeading(const CommandOption& option) {
    const OptionSpec& spec = optionSpecOf(option.id);
    std::string text;
    if (spec.shortName) text = std::string("-") + spec.shortName + ", ";
    text += std::string("--") + spec.longName;
    if (option.valueName) text += std::string(" ") + option.valueName;
    return text;
}

// Decides from the value name alone, so renaming a value in kCommands can change its completion.
// DIR leads to directories, while N and NAME lead to nothing, being a number and free text.
Completes valueCompletion(const CommandOption& option) {
    // An option without a value name takes no value. The check has to come first, because a
    // std::string must not be built from a null pointer.
    if (!option.valueName) return Completes::kNothing;
    const std::string value = option.valueName;
    if (value == "DIR") return Completes::kDirectories;
    if (value == "N" || value == "NAME") return Completes::kNothing;
    // The remaining names end up here: FILE, OUT and OUTPUT, but also METHOD and LEVEL, whose
    // accepted values are in option.choices, which this function does not look at.
    return Completes::kFiles;
}
