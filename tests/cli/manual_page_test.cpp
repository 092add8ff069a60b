// The manual page the build writes says what `kestrune help` says: every line of the tool's
// help and of each command's help (synopsis, description, every option and its text, exit
// statuses, files) is found in the page once its roff is read back as text.
#include "cli/arguments.h"
#include "cli/command_table.h"
#include "support/test_support.h"

#ifdef KESTRUNE_MAN_PAGE
namespace {

// The page as text: macros dropped (their arguments kept), escapes undone, every run of
// white space one space.
std::string pageText(const std::string& roff) {
    std::string plain;
    size_t start = 0;
    while (start < roff.size()) {
        size_t end = roff.find('\n', start);
        if (end == std::string::npos) end = roff.size();
        std::string line = roff.substr(start, end - start);
        start = end + 1;
        if (!line.empty() && line[0] == '.') {
            const size_t space = line.find(' ');
            line = space == std::string::npos ? "" : line.substr(space + 1);
            if (line.size() >= 2 && line.front() == '"' && line.back() == '"')
                line = line.substr(1, line.size() - 2);
        }
        plain += line + "\n";
    }
    std::string out;
    for (size_t i = 0; i < plain.size(); ++i) {
        if (plain[i] == '\\' && i + 1 < plain.size()) {
            const char c = plain[++i];
            if (c == '-') out.push_back('-');
            else if (c == 'e') out.push_back('\\');
            else if (c != '&') out += std::string("\\") + c;
            continue;
        }
        out.push_back(plain[i]);
    }
    return out;
}

std::string collapsed(const std::string& text) {
    std::string out;
    bool space = false;
    for (char c : text) {
        if (c == ' ' || c == '\n' || c == '\t') {
            space = !out.empty();
            continue;
        }
        if (space) out.push_back(' ');
        space = false;
        out.push_back(c);
    }
    return out;
}

// The pieces of a help text: each line, an option's heading apart from its text, and the
// wrapped lines of one text joined again.
std::vector<std::string> helpPieces(const std::string& help) {
    std::vector<std::string> pieces;
    std::string current;
    size_t start = 0;
    while (start < help.size()) {
        size_t end = help.find('\n', start);
        if (end == std::string::npos) end = help.size();
        std::string line = help.substr(start, end - start);
        start = end + 1;
        if (line.compare(0, 7, "usage: ") == 0) line = line.substr(7);
        const bool continued = line.compare(0, 4, "    ") == 0 && !current.empty();
        if (!continued && !current.empty()) {
            pieces.push_back(collapsed(current));
            current.clear();
        }
        const size_t gap = line.find("  ", line.find_first_not_of(' '));
        if (!continued && line.compare(0, 2, "  ") == 0 && gap != std::string::npos) {
            pieces.push_back(collapsed(line.substr(0, gap)));
            line = line.substr(gap);
        }
        current += " " + line;
    }
    if (!current.empty()) pieces.push_back(collapsed(current));
    return pieces;
}

TEST(ManualPage, SaysWhatTheHelpSays) {
    const std::string page = collapsed(pageText(readText(std::string(KESTRUNE_MAN_PAGE))));
    ASSERT_FALSE(page.empty()) << KESTRUNE_MAN_PAGE;
    std::vector<Command> topics{Command::kNone};
    for (const CommandSpec& spec : commandSpecs()) topics.push_back(spec.command);
    size_t checked = 0;
    for (Command topic : topics) {
        for (const std::string& piece : helpPieces(helpText(topic))) {
            if (piece.empty() || piece == "Commands:" || piece == "Exit status:" ||
                piece == "Files:" || piece == "Environment:" || piece.compare(0, 10, "kestrune: ") == 0)
                continue;
            EXPECT_NE(page.find(piece), std::string::npos)
                << "help " << commandName(topic) << ": not in the page: " << piece;
            ++checked;
        }
    }
    EXPECT_GT(checked, 50u);
}

TEST(BashCompletion, OffersEveryCommandAndOption) {
    const std::string script = readText(std::string(KESTRUNE_COMPLETION));
    for (const CommandSpec& spec : commandSpecs()) {
        EXPECT_NE(script.find(std::string("    ") + spec.name + ")\n"), std::string::npos)
            << spec.name;
        for (const CommandOption& o : spec.options)
            EXPECT_NE(script.find("--" + std::string(optionSpecOf(o.id).longName)),
                      std::string::npos)
                << spec.name;
    }
}

}  // namespace
#endif
