// Manual page and bash completion, see docs_text.h.
#include "cli/docs/docs_text.h"

#include "cli/arguments.h"
#include "cli/command_table.h"

namespace {

// A text as roff reads it: backslashes and hyphens escaped, and no line that starts with a
// control character ('.' or '\'').
std::string roff(const std::string& text) {
    std::string out;
    // Starts true because callers put the result at the start of a line as well as behind a macro.
    bool lineStart = true;
    for (char c : text) {
        // Puts roff's zero-width \& in front, so ".UPKpkginfo" is printed instead of being read as
        // a macro. The character itself is still added below.
        if (lineStart && (c == '.' || c == '\'')) out += "\\&";
        if (c == '\\')
            out += "\\e";
        else if (c == '-')
            out += "\\-";
        else
            out.push_back(c);
        lineStart = c == '\n';
    }
    return out;
}

std::string synopsisLine(const CommandSpec& spec) {
    std::string usage = usageText(spec.command);
    const std::string prefix = "usage: ";
    // Cuts the leading "usage: " so that the synopsis starts with the command itself; a text
    // without it is kept whole.
    if (usage.compare(0, prefix.size(), prefix) == 0) usage.erase(0, prefix.size());
    return usage;   // ends with "\n"
}

std::string words(const std::vector<std::string>& list) {
    std::string out;
    for (const std::string& w : list) out += (out.empty() ? "" : " ") + w;
    return out;
}

// Gives compgen's flag for file or directory names. Null means the kind has no such flag, and
// callers must test for it.
const char* compgenFor(Completes kind) {
    switch (kind) {
    case Completes::kFiles: return "-f";
    case Completes::kDirectories: return "-d";
    default: return nullptr;
    }
}

}  // namespace

// The empty third field of .TH is the date, so the page depends only on the version and the
// command table.
std::string manualPage(const std::string& version) {
    std::string page = ".TH KESTRUNE 1 \"\" \"kestrune " + roff(version) + "\" \"User Commands\"\n";
    page += ".SH NAME\nkestrune \\- " + roff(toolSummary()) + "\n";
    // .nf stops roff from filling lines, which keeps each usage on a line of its own until .fi
    // turns filling on again.
    page += ".SH SYNOPSIS\n.nf\n";
    for (const CommandSpec& spec : commandSpecs()) page += roff(synopsisLine(spec));
    page += roff("kestrune COMMAND --help\n") + ".fi\n";
    // No line end is added here, so the description must bring its own; otherwise the .SH that
    // follows would be printed as text. The same goes for each command's description below.
    page += ".SH DESCRIPTION\n" + roff(toolDescription());
    page += ".SH COMMANDS\n";
    for (const CommandSpec& spec : commandSpecs()) {
        page += ".SS " + roff(std::string(spec.name) + " - " + spec.summary) + "\n";
        page += ".nf\n" + roff(synopsisLine(spec)) + ".fi\n.PP\n" + roff(spec.description);
        // A copy, so that the help option can be added without changing the table. The lookup is
        // dereferenced unchecked: every command must have that option.
        std::vector<CommandOption> options = spec.options;
        options.push_back(*commandOptionOf(spec, kHelpOption));
        for (const CommandOption& o : options)
            page += ".TP\n.B " + roff(optionHeading(o)) + "\n" + roff(o.help) + "\n";
    }
    page += ".SH \"EXIT STATUS\"\n";
    for (const ExitStatusSpec& e : exitStatusSpecs())
        page += ".TP\n.B " + std::to_string(e.status) + "\n" + roff(e.meaning) + "\n";
    page += ".SH ENVIRONMENT\n";
    for (const FileSpec& e : environmentSpecs())
        page += ".TP\n.B " + roff(e.name) + "\n" + roff(e.meaning) + "\n";
    page += ".SH FILES\n";
    for (const FileSpec& f : fileSpecs())
        page += ".TP\n.I " + roff(f.name) + "\n" + roff(f.meaning) + "\n";
    return page;
}

// Builds the script in three parts: helper functions, the completion of the first word from the
// command names, and one case arm for each command, written by the loop below.
std::string bashCompletion() {
    std::vector<std::string> commands;
    for (const CommandSpec& spec : commandSpecs()) commands.push_back(spec.name);
    // File names are completed from the word as typed without its quoting (backslashes,
    // single and double quotes; nothing in it is run), and each name is one reply, read
    // line by line: a name with spaces, quotes or any letters stays whole. Bash quotes what
    // it inserts (-o filenames).
    std::string text =
        "# bash completion for kestrune, made from the same table as `kestrune help`.\n"
        "_kestrune_dequote() {  # the word without its quoting; no expansion is run\n"
        "    local in=$1 out= c q= i\n"
        "    for ((i = 0; i < ${#in}; i++)); do\n"
        "        c=${in:i:1}\n"
        "        if [[ $q == \"'\" ]]; then\n"
        "            if [[ $c == \"'\" ]]; then q=; else out+=$c; fi\n"
        "        elif [[ $q == '\"' ]]; then\n"
        "            if [[ $c == '\"' ]]; then q=\n"
        "            elif [[ $c == '\\' && ${in:i+1:1} == [\\\"\\\\\\$\\`] ]]; then out+=${in:i+1:1}; ((i++))\n"
        "            else out+=$c; fi\n"
        "        elif [[ $c == \"'\" || $c == '\"' ]]; then q=$c\n"
        "        elif [[ $c == '\\' ]]; then out+=${in:i+1:1}; ((i++))\n"
        "        else out+=$c; fi\n"
        "    done\n"
        "    printf '%s' \"$out\"\n"
        "}\n"
        "_kestrune_names() {  # -f or -d: the names that begin with the word, one reply each\n"
        "    local word\n"
        "    word=$(_kestrune_dequote \"$cur\")\n"
        "    mapfile -t COMPREPLY < <(compgen \"$1\" -- \"$word\")\n"
        "}\n"
        "_kestrune() {\n"
        "    local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]}\n"
        "    COMPREPLY=()\n"
        "    if [ \"$COMP_CWORD\" -eq 1 ]; then\n"
        "        COMPREPLY=($(compgen -W \"" + words(commands) +
        " --help --version\" -- \"$cur\"))\n"
        "        return\n"
        "    fi\n"
        "    case \"${COMP_WORDS[1]}\" in\n";
    // Inside an arm the previous word is looked at first, as it may be an option waiting for its
    // value. Then come option names if the word starts with a hyphen, and operands otherwise.
    for (const CommandSpec& spec : commandSpecs()) {
        std::vector<CommandOption> options = spec.options;
        options.push_back(*commandOptionOf(spec, kHelpOption));
        std::vector<std::string> names;
        std::string values;
        for (const CommandOption& o : options) {
            const OptionSpec& os = optionSpecOf(o.id);
            std::vector<std::string> forms;
            if (os.shortName) forms.push_back(std::string("-") + os.shortName);
            forms.push_back(std::string("--") + os.longName);
            names.insert(names.end(), forms.begin(), forms.end());
            // An option without a value is offered by name only; the word after it is completed
            // like any other.
            if (!o.valueName) continue;
            std::string pattern;
            // Joins the spellings into one case pattern: a short name a and a long name abc give
            // "-a|--abc".
            for (const std::string& f : forms) pattern += (pattern.empty() ? "" : "|") + f;
            const char* gen = compgenFor(valueCompletion(o));
            // The colon is the shell's command that does nothing, so an option with neither
            // choices nor file names leaves COMPREPLY empty. Fixed choices win over file names.
            std::string reply = ":";
            if (o.choices)
                reply = std::string("COMPREPLY=($(compgen -W \"") + o.choices + "\" -- \"$cur\"))";
            else if (gen)
                reply = std::string("_kestrune_names ") + gen;
            values += "            " + pattern + ") " + reply + "; return ;;\n";
        }
        text += "    " + std::string(spec.name) + ")\n";
        if (!values.empty()) text += "        case \"$prev\" in\n" + values + "        esac\n";
        text += "        if [[ $cur == -* ]]; then\n"
                "            COMPREPLY=($(compgen -W \"" + words(names) + "\" -- \"$cur\"))\n";
        // Operands of any other kind get no else branch, which leaves the replies empty.
        if (spec.operandKind == Completes::kCommands)
            text += "        else\n            COMPREPLY=($(compgen -W \"" + words(commands) +
                    "\" -- \"$cur\"))\n";
        else if (const char* gen = compgenFor(spec.operandKind))
            text += std::string("        else\n            _kestrune_names ") + gen + "\n";
        text += "        fi\n        ;;\n";
    }
    // The name after -F must match the function defined above. With bashdefault, bash tries its
    // own completions when the function gives no reply.
    text += "    esac\n}\ncomplete -o filenames -o bashdefault -F _kestrune kestrune\n";
    return text;
}
