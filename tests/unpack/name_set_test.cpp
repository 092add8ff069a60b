// The set of names an unpack has written: exact (no two keys taken for one, whatever their
// hashes), and still exact after its table has grown many times.
#include "unpack/name_set.h"

#include <gtest/gtest.h>

#include <string>

TEST(NameSet, HoldsEveryKeyOnceAcrossGrowth) {
    NameSet set;
    EXPECT_FALSE(containsName(&set, "a", 1));
    for (int i = 0; i < 20000; ++i) {
        const std::string key = "outer\\name_" + std::to_string(i) + ".class";
        ASSERT_EQ(insertName(&set, key.data(), key.size()), 1) << key;
    }
    for (int i = 0; i < 20000; ++i) {
        const std::string key = "outer\\name_" + std::to_string(i) + ".class";
        ASSERT_TRUE(containsName(&set, key.data(), key.size())) << key;
        ASSERT_EQ(insertName(&set, key.data(), key.size()), 0) << key;
    }
    EXPECT_FALSE(containsName(&set, "outer\\name_20000.class", 22));
    // A prefix, an empty key and a key with a zero byte are keys of their own.
    EXPECT_FALSE(containsName(&set, "outer\\name_1", 12));
    EXPECT_EQ(insertName(&set, "", 0), 1);
    EXPECT_EQ(insertName(&set, "a\0b", 3), 1);
    EXPECT_FALSE(containsName(&set, "a", 1));
    EXPECT_EQ(set.count, 20002u);
    releaseNameSet(&set);
    EXPECT_FALSE(containsName(&set, "", 0));
}
