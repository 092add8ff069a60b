// The set of names an unpack has written: exact (a name is found only when the caller's
// own comparison says it is the same), and still exact after its table has grown many times.
#include "unpack/name_set.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// The names a value stands for: value v is names[v - 1].
bool sameAsListed(uint32_t value, const char* key, size_t length, void* context) {
    const std::string& name = (*static_cast<std::vector<std::string>*>(context))[value - 1];
    return name.size() == length && std::memcmp(name.data(), key, length) == 0;
}

bool has(const NameSet& set, const std::string& name) {
    return containsName(&set, hashName(name.data(), name.size()), name.data(), name.size());
}

int add(NameSet& set, const std::string& name, uint32_t value) {
    return insertName(&set, hashName(name.data(), name.size()), name.data(), name.size(), value);
}

}  // namespace

TEST(NameSet, HoldsEveryNameOnceAcrossGrowth) {
    std::vector<std::string> names;
    for (int i = 0; i < 20000; ++i) names.push_back("outer\\name_" + std::to_string(i) + ".class");
    names.push_back("");
    names.push_back(std::string("a\0b", 3));
    NameSet set;
    set.same = sameAsListed;
    set.context = &names;
    EXPECT_FALSE(has(set, "a"));
    for (size_t i = 0; i < names.size(); ++i)
        ASSERT_EQ(add(set, names[i], uint32_t(i + 1)), 1) << i;
    for (size_t i = 0; i < names.size(); ++i) {
        ASSERT_TRUE(has(set, names[i])) << i;
        ASSERT_EQ(add(set, names[i], 99999), 0) << i;
    }
    EXPECT_FALSE(has(set, "outer\\name_20000.class"));
    EXPECT_FALSE(has(set, "outer\\name_1"));   // a prefix is a name of its own
    EXPECT_FALSE(has(set, "a"));
    EXPECT_EQ(add(set, "x", 0), -1);              // 0 marks an empty slot
    EXPECT_EQ(set.count, names.size());
    releaseNameSet(&set);
    EXPECT_FALSE(has(set, ""));
}

TEST(NameSet, ReservedRoomHoldsTheCountWithoutGrowing) {
    NameSet set;
    ASSERT_TRUE(reserveNames(&set, 100000));
    EXPECT_GE(set.slotCount * 3, size_t(100000) * 4);
    EXPECT_EQ(set.slotCount & (set.slotCount - 1), 0u);     // a power of two
}
