// A fresh temporary directory for one test, and a temporary file opened for reading.
#include "support/test_support.h"

#ifdef _WIN32
#include <process.h>
#else
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace {

unsigned processId() {
#ifdef _WIN32
    return unsigned(_getpid());
#else
    return unsigned(getpid());
#endif
}

// A path under the system's temporary directory that did not exist; made as a directory
// when `directory`, else left for the caller to create.
fs::path freshName(const char* kind, bool directory) {
    static unsigned counter = 0;
    std::error_code ec;
    const fs::path base = fs::temp_directory_path(ec);
    for (int attempt = 0; attempt < 1000; ++attempt) {
        const fs::path candidate =
            base / (std::string("kestrune-") + kind + "-" + std::to_string(processId()) + "-" +
                    std::to_string(++counter));
        if (directory) {
            if (fs::create_directory(candidate, ec)) return candidate;
        } else if (!fs::exists(candidate, ec)) {
            return candidate;
        }
    }
    return fs::path();
}

}  // namespace

TempDir::TempDir() {
    std::error_code ec;
    previous_ = fs::current_path(ec);
    root_ = freshName("test", true);
    if (root_.empty()) {
        ADD_FAILURE() << "cannot make a temporary directory";
        return;
    }
    // The canonical form, so that what the library reports as the current directory
    // compares equal to path() (on Linux /tmp may be a link; Wine may shorten names).
    fs::current_path(root_, ec);
    if (ec) ADD_FAILURE() << "cannot enter " << root_.string();
    const fs::path here = fs::current_path(ec);
    path_ = libraryPath(ec ? root_ : here);
}

TempDir::~TempDir() {
    std::error_code ec;
    fs::current_path(previous_, ec);
    if (root_.empty()) return;
    fs::remove_all(root_, ec);
    if (ec || fs::exists(root_))
        ADD_FAILURE() << "cannot remove " << root_.string() << " (is a file still open?)";
}

KString TempDir::join(const std::string& relative) const {
#ifdef _WIN32
    return path_ + KT("\\") + k(relative);
#else
    return path_ + KT("/") + k(relative);
#endif
}

TempFile::TempFile(const std::vector<uint8_t>& bytes) {
    name_ = freshName("file", false);
    path_ = libraryPath(name_);
    if (name_.empty() || !writeBytes(path_, bytes)) {
        ADD_FAILURE() << "cannot write a temporary file";
        return;
    }
#ifdef _WIN32
    file_ = _wfopen(name_.c_str(), L"rb");
#else
    file_ = std::fopen(name_.c_str(), "rb");
#endif
    if (!file_) ADD_FAILURE() << "cannot reopen " << name_.string();
}

TempFile::~TempFile() {
    if (file_) std::fclose(file_);
    std::error_code ec;
    if (!name_.empty()) fs::remove(name_, ec);
}
