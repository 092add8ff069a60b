// Expanded copies for the tool, see expanded_copy.h.
#include "cli/expanded_copy.h"

#include <vector>

#include "cli/cli_text.h"
#include "cli/plain_messages.h"
#include "decompress/size_file.h"
#include "platform/platform.h"

// Expands a compressed package into a private directory and words what was found or went wrong.
// makeExpandedCopy classifies the package first and makes a directory only for a kind it can
// expand. Its ExpandError failures pass through the two error text functions. The ExpandedCopy
// owns the directory, so it must live as long as the copy is read; an empty workDirectory means
// there is nothing to remove.
ExpandedCopy::~ExpandedCopy() {
    if (!workDirectory.empty()) removeTree(workDirectory.c_str());
}

std::string expandErrorText(const ExpandError& error, const KString& packagePath) {
    const std::string sizeFile = utf8Text(lastLevel(sizeFilePath(packagePath)));
    char text[512];
    const size_t length = formatExpandError(&error, sizeFile.c_str(), text, sizeof text);
    return std::string(text, length);
}

std::string classifyErrorText(const ExpandError& error, const KString& packagePath) {
    // packageFailure is asked first for both failures. If it has nothing to say, a file that is no
    // package gets the summary text, while a read failure falls through to expandErrorText.
    if (error.failure == kExpandNotPackage || error.failure == kExpandRead) {
        const std::string why = packageFailure(packagePath);
        if (!why.empty()) return why;
        if (error.failure == kExpandNotPackage) return packageSummaryFailure(packagePath);
    }
    return expandErrorText(error, packagePath);
}

int makeExpandedCopy(const KString& package, const KString& parentGiven, ExpandedCopy* copy,
                     PackageKind* kind, std::string* error) {
    ExpandError failure;
    if (classifyPackageFile(package.c_str(), kind, &failure) != 0) {
        *error = classifyErrorText(failure, package);
        return -1;
    }
    // `copy` is still untouched here, so the caller goes on with the package itself.
    if (kind->kind == kPackageUncompressed) return 1;
    if (kind->kind == kPackageRefused) {
        // Turns the refusal into an ExpandError, so that it is worded by the same function as a
        // failed expansion.
        refusalError(*kind, &failure);
        *error = expandErrorText(failure, package);
        return -1;
    }
    KString parent = parentGiven;
    if (parent.empty()) {
        std::vector<kchar> temporary(1040);
        if (temporaryDirectory(temporary.data(), temporary.size()) != 0) {
            *error = "there is no temporary directory to expand it in";
            return -1;
        }
        parent = temporary.data();
    } else if (!isSeparator(parent.back())) {
        // Reached only for a parent the caller gave, which is not empty, so back() is valid.
        parent.push_back(kNativeSeparator);
    }
    std::vector<kchar> work(1040);
    if (makePrivateDirectory(parent.c_str(), work.data(), work.size()) != 0) {
        *error = "cannot make a temporary directory in " + utf8Text(parent);
        return -1;
    }
    // Recorded before the expansion starts, so the destructor already knows the directory.
    copy->workDirectory = work.data();
    copy->path = joinPath(copy->workDirectory, lastLevel(package));
    if (expandPackageToFile(package.c_str(), copy->path.c_str(), kind, &failure) !=
        kExpandWritten) {
        *error = expandErrorText(failure, package);
        removeTree(copy->workDirectory.c_str());
        // Cleared after the removal so that the destructor does not try to remove the directory
        // again.
        copy->workDirectory.clear();
        copy->path.clear();
        return -1;
    }
    return 0;
}

std::string methodKey(uint32_t method) {
    switch (method) {
    case kCodecLzo: return "lzo";
    case kCodecZlib: return "zlib";
    case kCodecLzx: return "lzx";
    // A method without a name here still gets a key, its number in hexadecimal.
    default: return hexText(method);
    }
}

std::string packageKindText(const PackageKind& kind) {
    // May be null for a method without a name, which the whole-file and refused kinds below allow
    // for.
    const char* codec = codecName(kind.method);
    switch (kind.kind) {
    case kPackageUncompressed: return "none";
    case kPackageChunks: {
        std::string text = std::string(codec) + ", " + decimalText(kind.chunkCount) +
                           (kind.chunkCount == 1 ? " chunk" : " chunks");
        // A block size of 0 leaves this part out, giving for example "LZO, 1 chunk".
        if (kind.blockSize) text += ", " + decimalText(kind.blockSize) + "-byte blocks";
        return text;
    }
    case kPackageWholeFile:
        return std::string("whole file, ") + (codec ? codec : "stored blocks") + ", " +
               decimalText(kind.blockSize) + "-byte blocks, " +
               decimalText(kind.uncompressedSize) + " bytes uncompressed";
    case kPackageRefused:
        if (kind.refusal == LayoutRefusal::kEncrypted)
            return "encrypted tables (version " + decimalText(kind.fileVersion) + ", licensee " +
                   decimalText(kind.licenseeVersion) + "), not read";
        if (kind.refusal == LayoutRefusal::kOodle)
            return "Oodle (" + hexText(kind.method) + "), " + decimalText(kind.chunkCount) +
                   (kind.chunkCount == 1 ? " chunk" : " chunks") + ", not decoded";
        // Refusals other than the two above end here: a known codec is shown with its number in
        // decimal, an unknown one by its hexadecimal number alone.
        return (codec ? std::string(codec) + " (" + decimalText(kind.method) + ")"
                      : "unknown method " + hexText(kind.method)) +
               ", " + decimalText(kind.chunkCount) +
               (kind.chunkCount == 1 ? " chunk" : " chunks") + ", not decoded";
    }
    return "none";
}
