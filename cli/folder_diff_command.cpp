// kestrune diff OLD NEW on two folders: one line per package as the library hands it on
// (`changed  Maps/Level1.upk  (3 exports)`), then a summary line; or one JSON object whose
// packages carry their export changes as the package diff's --json gives them. Lines are
// printed as they come, so a whole game's diff holds one package's result at a time.
#include <string>

#include "cli/cli_text.h"
#include "cli/console.h"
#include "cli/diff_json.h"
#include "cli/folder_commands.h"
#include "cli/interrupt.h"
#include "cli/json_text.h"
#include "kestrune/game.h"
#include "platform/platform.h"

namespace {

constexpr int kSame = 0;
constexpr int kDifferent = 1;
constexpr int kTrouble = 2;

// The paths handed to the library and those the user gave, to name things the user's way.
struct Shown {
    std::string oldUtf8, newUtf8, oldLabel, newLabel;
};

// A message of the library with the absolute folder at its start put back as given.
std::string asGiven(const Shown& shown, const std::string& message) {
    if (message.compare(0, shown.oldUtf8.size(), shown.oldUtf8) == 0)
        return shown.oldLabel + message.substr(shown.oldUtf8.size());
    if (message.compare(0, shown.newUtf8.size(), shown.newUtf8) == 0)
        return shown.newLabel + message.substr(shown.newUtf8.size());
    return message;
}

std::string padRight(const std::string& text, size_t width) {
    return text.size() >= width ? text : text + std::string(width - text.size(), ' ');
}

std::string countText(uint64_t n, const char* one, const char* many) {
    return decimalText(n) + " " + (n == 1 ? one : many);
}

struct Printer {
    const Shown* shown;
    bool json;
    bool opened = false;     // the JSON object's head is out
    size_t printed = 0;      // packages printed
    size_t modFolders = 0;
};

void openJson(Printer& p) {
    if (!p.json || p.opened) return;
    p.opened = true;
    printOut("{\n  \"old\": " + jsonString(p.shown->oldUtf8) + ",\n  \"new\": " +
             jsonString(p.shown->newUtf8) + ",\n  \"packages\": [");
}

int KESTRUNE_PACKAGE_CALL printEntry(void* context, const kestrune_folder_entry* e) {
    Printer& p = *static_cast<Printer*>(context);
    if (e->mod_folder) ++p.modFolders;
    const std::string path = e->relative_path;
    if (!p.json) {
        std::string line = padRight(e->state_name, 9) + path;
        if (e->state == KESTRUNE_PACKAGE_CHANGED)
            line += "  (" + countText(e->changed_exports, "export", "exports") + ")";
        printOut(line + "\n");
        if (e->error) printErr("kestrune: " + asGiven(*p.shown, e->error->message) + "\n");
    } else {
        openJson(p);
        std::string item = (p.printed ? ",\n    {" : "\n    {");
        item += "\"path\": " + jsonString(path) + ", \"state\": " + jsonString(e->state_name);
        if (e->state == KESTRUNE_PACKAGE_CHANGED)
            item += ", \"changedExports\": " + jsonNumber(e->changed_exports);
        item += ", \"exports\": " +
                (e->diff ? jsonExportList(diffExports(e->diff), "    ") : std::string("[]"));
        if (e->mod_folder) item += ", \"modFolder\": " + jsonString(e->mod_folder);
        if (e->error) item += ", \"error\": " + jsonString(asGiven(*p.shown, e->error->message));
        printOut(item + "}");
    }
    ++p.printed;
    return interruptRequested() ? 1 : 0;
}

}  // namespace

bool isFolderPath(const KString& path) {
    PathStatus status{};
    return statPath(path.c_str(), &status) == 0 && status.isDirectory;
}

int runFolderDiff(const Arguments& args, const KString& oldPath, const KString& newPath) {
    Shown shown{utf8Text(oldPath), utf8Text(newPath), utf8Text(args.inputs[0]),
                utf8Text(args.inputs[1])};
    std::string extractUtf8;
    if (args.hasExtract) {
        const KString extractPath = absolutePath(args.extract);
        if (extractPath.empty()) {
            printErr("kestrune: " + utf8Text(args.extract) + ": the current directory cannot be had\n");
            return kTrouble;
        }
        extractUtf8 = utf8Text(extractPath);
    }
    Printer printer{&shown, args.json};
    kestrune_folder_diff_options options{};
    options.size = sizeof options;
    options.flags = args.recursive ? KESTRUNE_FOLDERS_RECURSIVE : 0u;
    options.extract = args.hasExtract ? extractUtf8.c_str() : nullptr;
    options.threads = args.jobs > 0 ? unsigned(args.jobs) : 0u;
    options.on_entry = printEntry;
    options.context = &printer;
    kestrune_folder_diff_info info{};
    info.size = sizeof info;
    kestrune_error err{};
    err.size = sizeof err;
    const int status = kestrune_diff_folders(shown.oldUtf8.c_str(), shown.newUtf8.c_str(),
                                             &options, &info, &err);
    if (status == KESTRUNE_E_CANCELLED) return kInterruptedStatus;
    if (status == KESTRUNE_OK) openJson(printer);
    if (printer.opened) {
        std::string tail = printer.printed ? "\n  ]" : "]";
        tail += ",\n  \"same\": " + jsonNumber(info.same) + ", \"changed\": " +
                jsonNumber(info.changed) + ", \"added\": " + jsonNumber(info.added) +
                ", \"removed\": " + jsonNumber(info.removed) + ", \"failed\": " +
                jsonNumber(info.failed);
        if (status == KESTRUNE_OK && args.hasExtract)
            tail += ",\n  \"extract\": " + jsonString(extractUtf8);
        printOut(tail + "\n}\n");
    }
    if (status != KESTRUNE_OK) {
        std::string message = asGiven(shown, err.message);
        if (args.hasExtract && message.compare(0, extractUtf8.size(), extractUtf8) == 0)
            message = utf8Text(args.extract) + message.substr(extractUtf8.size());
        printErr("kestrune: " + message + "\n");
        return kTrouble;
    }
    if (!args.json)
        printOut(decimalText(info.same) + " same, " + decimalText(info.changed) + " changed, " +
                 decimalText(info.added) + " added, " + decimalText(info.removed) +
                 " removed, " + decimalText(info.failed) + " failed\n");
    if (args.hasExtract && !args.json)
        printErr("kestrune: " + countText(printer.modFolders, "mod folder", "mod folders") +
                 " written to " + extractUtf8 +
                 (info.added || info.removed
                      ? " (added and removed packages have none: a mod folder only patches)"
                      : "") +
                 "\n");
    if (info.failed) return kTrouble;
    return info.changed || info.added || info.removed ? kDifferent : kSame;
}
