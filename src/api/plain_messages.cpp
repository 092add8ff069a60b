// The message table and the findings behind it, see plain_messages.h.
#include "api/plain_messages.h"

#include "api/api_text.h"

#include <cerrno>
#include <cstring>
#include <vector>

#include "text/tool_text.h"
#include "text/shown_text.h"
#include "codec/codec_method.h"
#include "package/summary.h"
#include "package/upk_info.h"
#include "platform/platform.h"
#include "repack/output_commit.h"

namespace {

// The rules are tried from top to bottom and the first that fits wins, so a narrower pattern has
// to stand before a wider one: the line with "\\.UPKpkgInfo" at its end comes before the same line
// ending in a bare %s, which would match it too. The patterns are compared letter by letter with
// the library's lines, so their spelling must stay as it is. In the plain text {1} and {2} are the
// values in the order of the pattern's placeholders, and {why} is what the rule's Finding works
// out.
const MessageRule kRules[] = {
    // The frame around every call.
    {kEveryCall, "!!!!! ERROR !!!!!:Current directory too long",
     "the current folder's path is too long for the library", Finding::kNone},
    {kEveryCall, "!!!!! ERROR !!!!!:Can't get the current directory",
     "the current folder cannot be read", Finding::kNone},
    // Unpack.
    {kUnpackCall, "!!!!! ERROR !!!!!:File:%s is cant'open", "cannot open package: {why}",
     Finding::kPackageOpen},
    {kUnpackCall, "!!!!! ERROR !!!!!:Faild to Read UPK-Info", "{why}", Finding::kSummary},
    {kUnpackCall, "!!!!! ERROR !!!!!:Unsupport compress type.",
     "cannot unpack: the package is compressed with {why}, which is not supported",
     Finding::kCompression},
    {kUnpackCall, "!!!!! ERROR !!!!!:Can't make a temporary directory in %s",
     "cannot make a temporary folder in {1} to expand the package into", Finding::kNone},
    {kUnpackCall, "!!!!! ERROR !!!!!:Temporary file name too long:%s",
     "the temporary copy's name would be too long for the library: {1}", Finding::kNone},
    {kUnpackCall, "!!!! ERROR !!!!!:Decompressing Error!",
     "damaged package: its compressed chunks cannot be expanded", Finding::kNone},
    {kUnpackCall, "!!!!! ERROR !!!!!:Can't read the decompressed copy,%s",
     "cannot read the package's uncompressed copy {1}", Finding::kNone},
    {kUnpackCall, "!!!!! ERROR !!!!!:Can't make a directory,%s",
     "cannot make the folder to unpack into: {why}", Finding::kDestination},
    {kUnpackCall, "!!!!! ERROR !!!!!:Faild to Read NameTable", "damaged package: {why}",
     Finding::kNameTable},
    {kUnpackCall, "!!!!! ERROR !!!!!:Faild to Read ImportTable", "damaged package: {why}",
     Finding::kImportTable},
    {kUnpackCall, "!!!!! ERROR !!!!!:Faild to Read ExportTable", "damaged package: {why}",
     Finding::kExportTable},
    {kUnpackCall, "!!!!! ERROR !!!!!:Can't write PKGInfoFile:%s",
     "cannot write the package's header file {1} into the folder", Finding::kNone},
    {kUnpackCall, "!!!!! ERROR !!!!!:Faild to Read Export(%d):%s",
     "damaged package: the data of export {1} ({2}) run past the end of the file",
     Finding::kNone},
    {kUnpackCall, "!!!!! ERROR !!!!!:Failed to open outputfile:%s",
     "cannot create the export file {1}", Finding::kNone},
    {kUnpackCall, "!!!!! ERROR !!!!!:Failed to write outputfile:%s",
     "cannot write the export file {1} (is the disk full?)", Finding::kNone},
    {kUnpackCall, "!!!!! ERROR !!!!!:Can't remove old outputfile:%s",
     "cannot remove {1}, left by an earlier unpack, which a repack would take instead",
     Finding::kNone},
    // Repack.
    {kRepackCall, "!!!!! ERROR !!!!!:Directory:%s is not found.",
     "no such folder: {1}", Finding::kNone},
    {kRepackCall, "!!!!! ERROR !!!!!:Can't open OutPutFile:%s",
     "cannot create the package {1}: {why}", Finding::kOutput},
    {kRepackCall, "!!!!! ERROR !!!!!:Can't open PKGInfoFile:%s\\.UPKpkgInfo",
     "not an unpacked package: {1} has no .UPKpkginfo", Finding::kNone},
    {kRepackCall, "!!!!! ERROR !!!!!:Can't open PKGInfoFile:%s",
     "not an unpacked package: {1} cannot be opened", Finding::kNone},
    {kRepackCall, "!!!!! ERROR !!!!!:Faild to Read UPKinfo",
     "damaged unpacked package: its .UPKpkginfo does not begin with a whole package summary",
     Finding::kNone},
    {kRepackCall, "!!!!! ERROR !!!!!:Faild to Read NameTable",
     "damaged unpacked package: the name table in its .UPKpkginfo cannot be read",
     Finding::kNone},
    {kRepackCall, "!!!!! ERROR !!!!!:Faild to Read ImportTable",
     "damaged unpacked package: the import table in its .UPKpkginfo cannot be read",
     Finding::kNone},
    {kRepackCall, "!!!!! ERROR !!!!!:Faild to Read ExportTable",
     "damaged unpacked package: the export table in its .UPKpkginfo cannot be read",
     Finding::kNone},
    {kRepackCall, "!!!!! ERROR !!!!!:Can't find file:%s (%s)",
     "an export file is missing: neither {1} nor {2} is in the folder", Finding::kNone},
    {kRepackCall, "!!!!! ERROR !!!!!:Package would pass 2GB at file:%s",
     "the package would reach 2 GiB at {1}, more than a package can hold", Finding::kNone},
    {kRepackCall, "!!!!! ERROR !!!!!:Export data start past PKGInfoFile:%s",
     "damaged unpacked package: its first export would start past the end of {1}",
     Finding::kNone},
    {kRepackCall, "!!!!! ERROR !!!!!:Can't open file:%s", "cannot open the export file {1}{why}",
     Finding::kExportFile},
    {kRepackCall, "!!!!! ERROR !!!!!:Can't read file:%s",
     "cannot read {1} (did it change while the package was written?)", Finding::kNone},
    {kRepackCall, "!!!!! ERROR !!!!!:Can't write OutPutFile:%s",
     "cannot write the package {1} (is the disk full?)", Finding::kNone},
    // Both.
    {kEveryCall, "!!!!! ERROR !!!!!:Path too long:%s", "a path is too long for the library: {1}",
     Finding::kNone},
    {kEveryCall, "!!!!! ERROR !!!!!:Not enough memory", "not enough memory", Finding::kNone},
};

// A value of the line shown: native separators, control bytes escaped.
std::string shownValue(const std::string& bytes) {
    // The separators are changed on the UTF-8 text, where they can't be part of another character,
    // and before the escaping, so that whatever the escapes are made of is left alone.
    std::string text = utf8FromBytes(bytes);
    for (char& c : text)
        if (c == '\\' || c == '/') c = char(kNativeSeparator);
    return escapeControls(text);
}

// The pattern's literal text from `p` up to the next % placeholder.
bool matchFrom(const char* p, const std::string& line, size_t at, std::string values[2],
               int next) {
    while (*p && *p != '%') {
        if (at >= line.size() || line[at] != *p) return false;
        ++p;
        ++at;
    }
    // A pattern has to cover the whole line: text left over after its end means no match.
    if (!*p) return at == line.size();
    // Only %s and %d are known, and two values at most, which keeps the writes inside `values`. A
    // pattern with anything else never matches.
    const char kind = p[1];
    if (next > 1 || (kind != 's' && kind != 'd')) return false;
    // Longest value first: a path may hold the text that follows it ("a (b).x (c)").
    size_t end = line.size();
    // Each shorter end is tried by matching the rest of the pattern from there. With "file:%s
    // (%s)" and "file:a (b).x (c)", the first value shrinks until " (" follows it, which gives "a
    // (b).x"; the second then shrinks from "c)" to "c", so that the closing bracket is left for
    // the pattern.
    for (;; --end) {
        bool fits = end >= at;
        if (fits && kind == 'd') {
            // A number needs at least one digit, while a %s may also match nothing.
            fits = end > at;
            for (size_t k = at; k < end && fits; ++k) fits = line[k] >= '0' && line[k] <= '9';
        }
        if (fits && matchFrom(p + 2, line, end, values, next + 1)) {
            // Values are stored only on the way back from a full match, so a try that fails leaves
            // nothing behind in them.
            values[next] = line.substr(at, end - at);
            return true;
        }
        // Tested before the count goes down: with `at` 0, one more step would wrap the unsigned
        // `end` round to a huge value.
        if (end == at) return false;
    }
}

// Why the package cannot be opened, without the "cannot open package: " in front; "" when
// it opens.
std::string openFinding(const KString& input) {
    PathStatus status{};
    if (statPath(input.c_str(), &status) != 0) {
        // The reason is taken from an attempt to open the file, not from the failed status call.
        // errno is cleared first, since a call need not set it, and ENOENT stands in when it's
        // still 0.
        errno = 0;
        FILE* f = openFile(input.c_str(), "rb");
        if (f) closeFile(f);
        return systemReason(errno ? errno : ENOENT);
    }
    if (status.isDirectory) return "it is a folder";
    if (status.size == 0) return "the file is empty";
    // The largest size let through is 4,294,967,295 bytes; exactly 4 GiB is already refused.
    if (status.size > 0xFFFFFFFFu) return "it is 4 GiB or larger, more than a package can be";
    errno = 0;
    FILE* f = openFile(input.c_str(), "rb");
    if (!f) return systemReason(errno ? errno : EIO);
    closeFile(f);
    return std::string();
}

std::string packageOpenFinding(const KString& input) {
    const std::string why = openFinding(input);
    // The file may open by now although the library failed on it. The rule's text ends with {why},
    // so an empty reason would leave the sentence unfinished.
    return why.empty() ? "it could not be read" : why;
}

std::string summaryFinding(const KString& input) { return summaryFailureText(input); }

std::string destinationFinding(const std::string& value) {
    // The pattern's %s also matches an empty text, so a line that names no folder arrives here as
    // an empty value.
    if (value.empty()) return "the package's file name gives no folder name";
    KString path;
    wideText(utf8FromBytes(value), &path);
    const std::string shown = shownValue(value);
    PathStatus status{};
    if (statPath(path.c_str(), &status) == 0 && !status.isDirectory)
        return shown + " is a file";
    // An empty parent means the path names no folder above it, so there is nothing to look for.
    const KString parent = parentOf(nativeSeparators(path));
    if (!parent.empty() && statPath(parent.c_str(), &status) != 0)
        return "the folder above " + shown + " does not exist";
    // Left for the cases the two tests don't explain, among them a folder that exists but can't be
    // entered.
    return shown + " cannot be made or entered";
}

std::string outputFinding(const std::string& value) {
    KString path;
    wideText(utf8FromBytes(value), &path);
    PathStatus status{};
    if (path.empty()) return "no name given";
    if (statPath(path.c_str(), &status) == 0 && status.isDirectory)
        return "a folder of that name is in the way";
    const KString parent = parentOf(nativeSeparators(path));
    if (!parent.empty() && statPath(parent.c_str(), &status) != 0)
        return "its folder does not exist";
    // The system's reason, from a file made and removed again as the repack makes its own.
    std::vector<kchar> probe(kTemporaryOutputRoom + path.size());
    errno = 0;
    FILE* f = createTemporaryOutput(nativeSeparators(path).c_str(), probe.data(), probe.size());
    if (!f) return errno ? systemReason(errno) : "no file can be created in its folder";
    closeFile(f);
    removeFile(probe.data());
    // The probe could be made, so the system has no reason to give now and only the general one
    // remains.
    return "no file can be created in its folder";
}

// ": <the system's reason>" for an export file of the directory `input` that cannot be
// opened; "" when it opens now or is not there under that name.
std::string exportFileFinding(const std::string& value, const KString& input) {
    // The value is relative to the unpacked folder, so it is joined to `input` before it is
    // opened. The ": " is part of the result because the rule puts {why} straight after the file
    // name, and an empty result then leaves a complete sentence.
    KString relative;
    wideText(utf8FromBytes(value), &relative);
    if (relative.empty()) return std::string();
    errno = 0;
    FILE* f = openFile(joinPath(input, nativeSeparators(relative)).c_str(), "rb");
    if (f) {
        closeFile(f);
        return std::string();
    }
    // A file that is missing under this name adds no reason, so the message stays without one.
    return errno && errno != ENOENT ? ": " + systemReason(errno) : std::string();
}

// Releases the summary on every way out of the functions that use it, also after a failed read. It
// is handed on by pointer, as a copy would release the same summary again.
struct SummaryRead {
    bool ok = false;
    uint64_t fileSize = 0;
    UpkInfo info;
    ~SummaryRead() { releaseUpkInfo(&info); }
};

// `ok` stays false when the file can't be opened, is empty or has no readable summary, so callers
// must test it before they use `info`.
void readPackageSummary(const KString& input, SummaryRead* read) {
    FILE* f = openFile(input.c_str(), "rb");
    if (!f) return;
    const int64_t size = sizeOfFile(f);
    read->ok = size > 0 && readSummary(&read->info, f) >= 0;
    read->fileSize = size > 0 ? uint64_t(size) : 0;
    closeFile(f);
}

std::string compressionFinding(const KString& input) {
    SummaryRead read;
    readPackageSummary(input, &read);
    if (!read.ok) return "an unknown method";
    // The flags are compared as a whole value: two method bits set together match no case and are
    // shown in hexadecimal.
    switch (read.info.compressionFlags) {
    case kCodecZlib: return "zlib (1)";
    case kCodecLzo: return "LZO (2)";
    case kCodecLzx: return "LZX (4)";
    default: return "unknown compression method " + hexText(read.info.compressionFlags);
    }
}

// Where a table goes wrong, as far as the summary tells. The library reads the tables of a
// compressed package from its expanded copy, so the package's own size says nothing there.
std::string tableFinding(const KString& input, Finding which) {
    const char* name = which == Finding::kNameTable     ? "the name table"
                       : which == Finding::kImportTable ? "the import table"
                                                        : "the export table";
    SummaryRead read;
    readPackageSummary(input, &read);
    if (!read.ok) return std::string(name) + " cannot be read";
    const UpkInfo& info = read.info;
    uint32_t count, offset;
    uint64_t smallest;   // the fewest bytes a record can take
    if (which == Finding::kNameTable) {
        count = info.nameCount;
        offset = info.nameOffset;
        smallest = 5;
    } else if (which == Finding::kImportTable) {
        count = info.importCount;
        offset = info.importOffset;
        smallest = kImportRecordSize;
    } else {
        count = info.exportCount;
        offset = info.exportOffset;
        smallest = kExportFixedSize;
    }
    // A count of 0 is given as the reason, since this runs only after the library has failed to
    // read the table.
    if (count == 0) return std::string(name) + " is empty";
    if (info.chunkCount != 0)
        return std::string(name) + " of its uncompressed form cannot be read";
    // An offset equal to the file size is already past the end, because the last byte is at size -
    // 1.
    if (offset >= read.fileSize)
        return std::string(name) + " starts past the end of the file";
    // Added up in 64 bits, as a damaged count or offset could wrap a 32-bit sum back into range.
    // For example, 1000 names at offset 100 need at least 100 + 1000 * 5 = 5100 bytes, so a file
    // of 5000 is too short. The sum is a lower bound: a table that passes can still run over the
    // end with longer records, which the last message covers.
    if (uint64_t(offset) + uint64_t(count) * smallest > read.fileSize)
        return std::string(name) + " runs past the end of the file";
    return std::string(name) + " holds a record that is malformed or runs past the end of the "
                               "file";
}

// Only the first value of the line is ever looked into. `input` is what the call was given: the
// package for an unpack, the unpacked folder for a repack. The reasons are found by looking at the
// disk again after the failure, so they tell its state now, not at the time of the call.
std::string finding(Finding which, const std::string values[2], const KString& input) {
    switch (which) {
    case Finding::kPackageOpen: return packageOpenFinding(input);
    case Finding::kSummary: return summaryFinding(input);
    case Finding::kDestination: return destinationFinding(values[0]);
    case Finding::kNameTable:
    case Finding::kImportTable:
    case Finding::kExportTable: return tableFinding(input, which);
    case Finding::kCompression: return compressionFinding(input);
    case Finding::kOutput: return outputFinding(values[0]);
    case Finding::kExportFile: return exportFileFinding(values[0], input);
    case Finding::kNone: break;
    }
    return std::string();
}

}  // namespace

// Gives out the table itself, which lives as long as the program; the caller frees nothing.
const MessageRule* messageRules(size_t* count) {
    *count = sizeof kRules / sizeof kRules[0];
    return kRules;
}

// Both values are emptied first, so after a failed match, or with a pattern of fewer placeholders,
// the unused ones are empty and not left from an earlier line.
bool matchLibraryLine(const char* pattern, const std::string& line, std::string values[2]) {
    values[0].clear();
    values[1].clear();
    return matchFrom(pattern, line, 0, values, 0);
}

// Turns a line of the library into the tool's wording by the first rule that is meant for `call`
// and matches. A line that no rule knows is still shown, without its prefix and with control bytes
// escaped, so a failure is never reported with no text unless the line itself was empty.
std::string plainFailure(LibraryCall call, const std::string& errorLine, const KString& input) {
    // Works on a copy without its line end, because the patterns have none and must match up to
    // the last character.
    std::string line = errorLine;
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    for (const MessageRule& rule : kRules) {
        std::string values[2];
        if (!(rule.calls & call) || !matchLibraryLine(rule.library, line, values)) continue;
        std::string out;
        for (const char* p = rule.tool; *p; ++p) {
            if (std::strncmp(p, "{1}", 3) == 0 || std::strncmp(p, "{2}", 3) == 0) {
                // The digit in the braces picks the value: '1' gives index 0 and '2' index 1. The
                // jump of 2 and the loop's own step together pass the three characters.
                out += shownValue(values[p[1] - '1']);
                p += 2;
            } else if (std::strncmp(p, "{why}", 5) == 0) {
                // Asked for only where the text holds {why}, so rules without it cause no file
                // access here.
                out += finding(rule.finding, values, input);
                p += 4;
            } else {
                out.push_back(*p);
            }
        }
        return out;
    }
    // The tool's own error lines in the run log (a package it expands itself) carry the
    // library's prefix too; the plain line goes without it.
    for (const char* prefix : {"!!!!! ERROR !!!!!:", "!!!! ERROR !!!!!:"}) {
        const size_t n = std::strlen(prefix);
        // A line that is nothing but the prefix is kept whole, as cutting it would leave an empty
        // message.
        if (line.compare(0, n, prefix) == 0 && line.size() > n) {
            line.erase(0, n);
            break;
        }
    }
    return escapeControls(utf8FromBytes(line));
}

std::string failureLine(const std::string& label, const std::string& reason) {
    // Only the label is escaped here; `reason` goes in as it is, so it has to come already
    // escaped, as plainFailure returns it.
    return escapeControls(label) + ": failed: " + reason + "\n";
}

std::string systemReason(int error) { return systemReasonText(error); }

std::string packageOpenFailure(const KString& path) {
    const std::string why = openFinding(path);
    // An empty result means the package opens, so it is passed on without the words in front.
    return why.empty() ? why : "cannot open package: " + why;
}

std::string packageSummaryFailure(const KString& path) { return summaryFinding(path); }

std::string packageFailure(const KString& path) {
    // Goes first, so that a missing, empty or oversized file gets its own reason and not the one
    // about the tag.
    const std::string open = packageOpenFailure(path);
    if (!open.empty()) return open;
    uint8_t head[4] = {};
    FILE* f = openFile(path.c_str(), "rb");
    // A file of fewer than four bytes can't hold the tag and is refused like one with a wrong tag.
    const bool read = f && readFile(head, 4, f) == 4;
    if (f) closeFile(f);
    // Compared byte by byte in file order, so the result doesn't depend on the machine's byte
    // order; a file with the tag's bytes reversed is refused.
    if (!read || head[0] != 0xC1 || head[1] != 0x83 || head[2] != 0x2A || head[3] != 0x9E)
        return "not a package: the file does not begin with the package tag";
    return std::string();
}

std::string backupNote(const KString& backup) {
    // Begins with a comma because it is meant to be added to the end of a sentence.
    return ", the old one kept as " + escapeControls(utf8Text(nativeSeparators(backup)));
}
