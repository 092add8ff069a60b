// Any argument list given to the tool (the input split at zero bytes: the command, then its
// arguments, at most 12 of at most 240 bytes each), run in a sandbox that holds a package,
// a compressed package, a folder with a package, an unpacked tree, a mod folder and a file
// that is none of these. Whatever the arguments: no crash, nothing left in the temporary
// directory, no staging folder left anywhere, and every file or directory made, changed or
// removed is one the arguments chose: at or below a path an argument names, a level above
// it (made for it), or beside such
// a path under a name that begins with its stem ("tree" -> "tree.upk", "a.upk" ->
// "a.compressed.upk", "a/", "a.upk.bak"). Nothing above the sandbox is touched unless an
// argument leads there. Lists with a path that leads out of the work area's root are not
// run (a search below "/" would only measure the machine). (Windows: the commands that start child processes are skipped, as
// a child would be this program.)
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif
#include <fcntl.h>

#include "cli/arguments.h"
#include "cli/cli_text.h"
#include "cli/commands.h"
#include "fuzz_support.h"
#include "upk_builder.h"

namespace fs = std::filesystem;

namespace {

constexpr size_t kMostArguments = 12;
constexpr size_t kLongestArgument = 240;

// The sandbox as every run finds it, made once beside the work area's "work".
struct Sandbox {
    fs::path pristine;
    bool made = false;
};

void makePristine(const WorkArea& area, Sandbox* box) {
    box->pristine = area.root / "pristine";
    fs::create_directories(box->pristine / "sub");
    fs::create_directories(box->pristine / "mod");
    fs::create_directories(box->pristine / "fence");
    const BuiltPackage plain = buildPackage(randomPackageSpec(7, 6));
    CompressOptions options;
    options.chunkSize = 256;
    options.blockSize = 128;
    writeWhole(box->pristine / "a.upk", plain.bytes);
    writeWhole(box->pristine / "c.upk", compressPackage(plain, options).bytes);
    writeWhole(box->pristine / "sub" / "b.upk", buildPackage(randomPackageSpec(9, 4)).bytes);
    writeWhole(box->pristine / "notes.txt", std::vector<uint8_t>{'n', 'o', 't', 'e'});
    writeWhole(box->pristine / "fence" / "keep.upk", plain.bytes);
    // An unpacked tree of a.upk, and a mod of one of its files.
    {
        KeepDirectory keep;
        const FuzzText package = libraryPath(box->pristine / "a.upk");
        const FuzzText into = libraryPath(box->pristine);
        UPKunpack(package.c_str(), into.c_str(), 0, nullptr, 0);
    }
    std::error_code ec;
    fs::rename(box->pristine / "a", box->pristine / "tree", ec);
    for (const auto& e : fs::recursive_directory_iterator(box->pristine / "tree", ec)) {
        if (!e.is_regular_file() || e.path().filename() == ".UPKpkginfo") continue;
        fs::copy_file(e.path(), box->pristine / "mod" / e.path().filename(), ec);
        break;
    }
    box->made = true;
}

typedef std::map<std::string, std::vector<uint8_t>> Snapshot;   // path -> bytes ("/" ends a directory)

void snapshot(const fs::path& dir, const fs::path& skip, Snapshot* out) {
    std::error_code ec;
    for (fs::recursive_directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        const fs::path p = it->path();
        if (p == skip) {
            it.disable_recursion_pending();
            continue;
        }
        if (it->is_directory(ec))
            (*out)[p.generic_string() + "/"];
        else
            (*out)[p.generic_string()] = readWhole(p);
    }
}

fs::path normalOf(const fs::path& work, const std::string& arg) {
    fs::path p = fs::path(arg).is_absolute() ? fs::path(arg) : work / fs::path(arg);
    return p.lexically_normal();
}

bool under(const std::string& path, const std::string& prefix) {
    std::string base = prefix;
    while (base.size() > 1 && base.back() == '/') base.pop_back();
    return path == base || path == base + "/" ||
           (path.size() > base.size() && path.compare(0, base.size(), base) == 0 &&
            (path[base.size()] == '/' || base == "/"));
}

// Whether an argument chose `path` (generic form): at or below what it names, or directly
// beside it under a name that begins with its stem.
bool chosen(const std::string& path, const std::vector<fs::path>& named) {
    std::string p = path;
    if (p.size() > 1 && p.back() == '/') p.pop_back();
    const fs::path as(p);
    for (const fs::path& n : named) {
        const std::string text = n.generic_string();
        // At or below it, or a level above it (made so that it can be made).
        if (under(p, text) || under(text, p)) return true;
        std::string stem = n.filename().generic_string();
        if (stem.empty()) continue;
        const size_t dot = stem.find('.', 1);
        if (dot != std::string::npos) stem = stem.substr(0, dot);
        // A path below such a sibling (an unpacked tree beside its package) counts too.
        for (fs::path level = as; !level.empty() && level != level.parent_path();
             level = level.parent_path()) {
            if (level.parent_path() == n.parent_path() &&
                level.filename().generic_string().compare(0, stem.size(), stem) == 0)
                return true;
        }
    }
    return false;
}

bool staysStarted(Command c) {
#ifdef _WIN32
    return c == Command::kUnpack || c == Command::kRepack || c == Command::kVerify;
#else
    (void)c;
    return false;
#endif
}

// The tool's output is not what is tested: both streams go nowhere while a command runs.
class Silence {
public:
    Silence() {
        std::fflush(nullptr);
        null_ = open(kNull, O_WRONLY);
        out_ = dup(1);
        err_ = dup(2);
        if (null_ >= 0) {
            dup2(null_, 1);
            dup2(null_, 2);
        }
    }
    ~Silence() {
        std::fflush(nullptr);
        if (out_ >= 0) dup2(out_, 1);
        if (err_ >= 0) dup2(err_, 2);
        for (int fd : {null_, out_, err_})
            if (fd >= 0) close(fd);
    }

private:
#ifdef _WIN32
    static constexpr const char* kNull = "NUL";
#else
    static constexpr const char* kNull = "/dev/null";
#endif
    int null_ = -1, out_ = -1, err_ = -1;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const WorkArea& area = workArea("tool_arguments");
    static Sandbox box;
    if (!box.made) makePristine(area, &box);

    std::vector<std::string> words;
    size_t start = 0;
    for (size_t i = 0; i <= size && words.size() < kMostArguments; ++i) {
        if (i < size && data[i] != 0) continue;
        words.emplace_back(reinterpret_cast<const char*>(data) + start, i - start);
        if (words.back().size() > kLongestArgument) return 0;
        start = i + 1;
    }
    std::vector<KString> args;
    for (const std::string& w : words) {
        KString wide;
        if (!wideText(w, &wide)) return 0;   // the tool refuses what is not UTF-8
        args.push_back(wide);
    }

    // Paths that lead out of the work area's root are the user's own choice, and a search
    // below "/" only measures the machine: such lists are not run.
    for (size_t i = 1; i < words.size(); ++i) {
        if (words[i].empty()) continue;
        const std::string normal = normalOf(area.work, words[i]).generic_string();
        if (!under(normal, (area.root / "a").generic_string())) return 0;   // not the pristine copy
    }

    Arguments parsed;
    std::string error;
    if (parseArguments(args, &parsed, &error) != 0) return 0;
    if (parsed.command == Command::kNone || parsed.command == Command::kVersion ||
        parsed.command == Command::kHelp || staysStarted(parsed.command))
        return 0;

    emptyDirectory(area.work);
    std::error_code ec;
    fs::copy(box.pristine, area.work, fs::copy_options::recursive, ec);
    fs::create_directories(area.temp, ec);
    Snapshot before, after;
    snapshot(area.root, box.pristine, &before);

    {
        KeepDirectory keep;
        fs::current_path(area.work, ec);
        Silence quiet;
        runCommand(parsed);
    }

    FUZZ_CHECK(entriesOf(area.temp).empty(), "the temporary directory holds " +
                                                 (entriesOf(area.temp).empty() ? std::string()
                                                                               : entriesOf(area.temp)[0]));
    snapshot(area.root, box.pristine, &after);
    std::vector<fs::path> named;
    for (size_t i = 1; i < words.size(); ++i) {
        const std::string& w = words[i];
        if (w.empty()) continue;
        named.push_back(normalOf(area.work, w));
        // An option's value given in the same argument: "-oDIR", "--extract=DIR".
        const size_t equals = w.find('=');
        if (w.size() > 2 && w[0] == '-' && w[1] != '-') named.push_back(normalOf(area.work, w.substr(2)));
        if (w.size() > 2 && w[0] == '-' && w[1] == '-' && equals != std::string::npos && equals + 1 < w.size())
            named.push_back(normalOf(area.work, w.substr(equals + 1)));
    }
    auto check = [&](const std::string& path, const char* what) {
        const std::string inside = path.substr(area.root.generic_string().size());
        FUZZ_CHECK(inside.find("/kestrune-") == std::string::npos ||
                       under(path, area.temp.generic_string()),
                   std::string("a staging folder is left: ") + path);
        FUZZ_CHECK(chosen(path, named), std::string(what) + " where no argument leads: " + path);
    };
    for (const auto& entry : after) {
        const auto old = before.find(entry.first);
        if (old == before.end()) check(entry.first, "made");
        else if (old->second != entry.second) check(entry.first, "changed");
    }
    for (const auto& entry : before)
        if (!after.count(entry.first)) check(entry.first, "removed");
    return 0;
}
