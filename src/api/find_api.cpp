// The C entry point of the search over many packages (include/kestrune/game.h): checks the
// arguments, runs the search of src/game/ and turns each package's result into the caller's
// records. Built into each host of the library, as the package API's entry points are.
#include <new>
#include <string>

#include "api/api_records.h"
#include "game/find_packages.h"
#include "kestrune/game.h"

namespace {

struct Delivery {
    const char* const* packages;
    const kestrune_find_options* options;
    kestrune_find_info* totals;
};

bool deliverPackage(void* context, size_t index, const PackageFindResult& result) {
    Delivery* d = static_cast<Delivery*>(context);
    const kestrune_find_options& o = *d->options;
    const char* package = d->packages[index];
    if (result.status != KESTRUNE_OK) {
        ++d->totals->packages_skipped;
        if (!o.on_skip) return true;
        kestrune_error why{};
        why.size = sizeof why;
        apiError(&why, result.status, std::string(package) + ": " + result.why);
        return o.on_skip(o.context, package, index, &why) == 0;
    }
    ++d->totals->packages_read;
    d->totals->matches += result.found.size();
    if (!o.on_match) return true;
    kestrune_match match{};
    match.size = sizeof match;
    match.package = package;
    match.package_index = index;
    match.kind = (o.flags & KESTRUNE_FIND_IMPORTS) ? KESTRUNE_MATCH_IMPORT : KESTRUNE_MATCH_EXPORT;
    for (const FoundObject& f : result.found) {
        match.number = f.number;
        match.class_name = result.texts.c_str() + f.classAt;
        match.object_path = result.texts.c_str() + f.pathAt;
        match.serial_size = f.serialSize;
        if (o.on_match(o.context, &match) != 0) return false;
    }
    return true;
}

}  // namespace

extern "C" KESTRUNE_PACKAGE_API int KESTRUNE_PACKAGE_CALL kestrune_find(
    const char* pattern, const char* const* packages, size_t package_count,
    const kestrune_find_options* options, kestrune_find_info* info, kestrune_error* err) {
    if (!pattern || (!packages && package_count != 0) ||
        (options && options->size < sizeof(size_t)) || !recordUsable(info))
        return apiError(err, KESTRUNE_E_ARGUMENT, "a null argument or a record too small");
    for (size_t i = 0; i < package_count; ++i)
        if (!packages[i])
            return apiError(err, KESTRUNE_E_ARGUMENT,
                            "package " + std::to_string(i) + " of the array is null");
    const kestrune_find_options given = takeOptions(options);
    kestrune_find_info totals{};
    totals.size = sizeof totals;
    giveResult(totals, info);

    FindRequest request;
    try {
        if (!makeObjectPattern(pattern, &request.pattern))
            return apiError(err, KESTRUNE_E_ARGUMENT, *pattern ? "the pattern is not UTF-8"
                                                               : "the pattern is empty");
        if (given.class_name) {
            if (!*given.class_name)
                return apiError(err, KESTRUNE_E_ARGUMENT, "the class name is empty");
            if (!makeClassFilter(given.class_name, &request.className))
                return apiError(err, KESTRUNE_E_ARGUMENT, "the class name is not UTF-8");
            request.byClass = true;
        }
        request.imports = (given.flags & KESTRUNE_FIND_IMPORTS) != 0;

        Delivery delivery{packages, &given, &totals};
        const bool finished = findInPackages(request, packages, package_count, given.threads,
                                             deliverPackage, &delivery);
        giveResult(totals, info);
        if (!finished) return apiError(err, KESTRUNE_E_CANCELLED, "cancelled");
    } catch (const std::bad_alloc&) {
        giveResult(totals, info);
        return apiError(err, KESTRUNE_E_MEMORY, "not enough memory");
    }
    return apiOk(err);
}
