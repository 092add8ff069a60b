# The public API's function names, one a line, sorted: every kestrune_* function that a
# header of include/kestrune/ declares (the name right behind KESTRUNE_PACKAGE_CALL; the
# progress callback's type has a '*' there and is no function). Sourced by scripts/test and
# the suites that check what a library exports.
public_api_names() {  # the repository's root
  cat "$1"/include/kestrune/*.h | tr '\n' ' ' |
    grep -oE 'KESTRUNE_PACKAGE_CALL[[:space:]]+kestrune_[a-z0-9_]+[[:space:]]*\(' |
    sed -E 's/^KESTRUNE_PACKAGE_CALL[[:space:]]+//; s/[[:space:]]*\($//' | LC_ALL=C sort -u
}
