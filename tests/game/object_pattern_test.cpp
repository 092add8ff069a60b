// The object path pattern: letter case ignored (ASCII and Latin-1), '*' across dots, '?' one
// character, the number suffix part of the name, and a plain name that also matches the
// last component alone (but never a first or middle one).
#include "game/object_pattern.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

struct PatternCase {
    const char* pattern;   // UTF-8
    const char* path;      // the package's bytes (Latin-1)
    bool match;
};

TEST(ObjectPattern, MatchesObjectPaths) {
    const PatternCase cases[] = {
        // a plain name: the whole path or its last component, case ignored
        {"Rifle_D", "Weapons.Rifle_D", true},
        {"rIFLE_d", "Weapons.Rifle_D", true},
        {"Rifle_D", "Rifle_D", true},
        {"Weapons", "Weapons.Rifle_D", false},
        {"Sub", "Weapons.Sub.Rifle_D", false},
        {"Rifle", "Weapons.Rifle_D", false},
        // the number suffix is part of the name
        {"Rifle_D", "Weapons.Rifle_D_2", false},
        {"Rifle_D_2", "Weapons.Rifle_D_2", true},
        // with a dot: the whole path
        {"weapons.rifle_d", "Weapons.Rifle_D", true},
        {"Weapons.Rifle_D", "Rifle_D", false},
        {"Sub.Rifle_D", "Weapons.Sub.Rifle_D", false},
        {"Rifle.D", "Rifle_D", false},
        // globs: the whole path, '*' across dots
        {"Rifle*", "Weapons.Rifle_D", false},
        {"*Rifle*", "Weapons.Rifle_D", true},
        {"*_D", "Weapons.Rifle_D", true},
        {"*_D", "Weapons.Rifle_D_2", false},
        {"Weapons.*", "Weapons.Sub.Rifle_D", true},
        {"*.Sub.*", "Weapons.Sub.Rifle_D", true},
        {"*", "Rifle_D", true},
        {"Weapons.Rifle_?", "Weapons.Rifle_D", true},
        {"Weapons.Rifle_?", "Weapons.Rifle_DD", false},
        {"?", "\xe9", true},                         // one Latin-1 character, one byte
        // Latin-1 letters fold as the engine folds them; nothing beyond Latin-1 matches
        {"\xc3\xa9p\xc3\xa9\x65", "\xc9P\xc9" "E", true},   // "épée" ~ "ÉPÉE"
        {"\xc3\x97", "\xf7", false},                 // U+00D7 is no capital of U+00F7
        {"\xce\xa9*", "\xd9rest", false},            // U+03A9 matches no byte
        {"*\xf0\x9f\x98\x80", "a", false},           // nor a character beyond U+FFFF
    };
    for (const PatternCase& c : cases) {
        ObjectPattern pattern;
        ASSERT_TRUE(makeObjectPattern(c.pattern, &pattern)) << c.pattern;
        const size_t length = std::strlen(c.path);
        const char* dot = std::strrchr(c.path, '.');
        const size_t last = dot ? size_t(dot - c.path) + 1 : 0;
        EXPECT_EQ(objectPathMatches(pattern, reinterpret_cast<const unsigned char*>(c.path),
                                    length, last),
                  c.match)
            << c.pattern << " ~ " << c.path;
    }
}

TEST(ObjectPattern, RefusesEmptyAndBrokenPatterns) {
    ObjectPattern pattern;
    EXPECT_FALSE(makeObjectPattern("", &pattern));
    EXPECT_FALSE(makeObjectPattern(nullptr, &pattern));
    EXPECT_FALSE(makeObjectPattern("Rifle\xff", &pattern));
}

TEST(ObjectPattern, ClassComparedWholeCaseIgnored) {
    std::vector<uint32_t> wanted;
    ASSERT_TRUE(makeClassFilter("texture2d", &wanted));
    EXPECT_TRUE(classMatches(wanted, "Texture2D"));
    EXPECT_FALSE(classMatches(wanted, "Texture2DArray"));
    EXPECT_FALSE(classMatches(wanted, "Texture2"));
    ASSERT_TRUE(makeClassFilter("Tex*", &wanted));
    EXPECT_FALSE(classMatches(wanted, "Texture2D"));   // no glob in a class name
    EXPECT_FALSE(makeClassFilter("\xc3", &wanted));
}

}  // namespace
