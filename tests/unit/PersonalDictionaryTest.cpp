// The personal word lists as enchant-based programs write them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Views/PersonalDictionary.h"

using korvel::PersonalDictionary;

TEST(PersonalDictionaryTest, ReadsOneWordALineAsEnchantWritesThem) {
    struct Case {
        const char* name;
        std::string contents;
        std::vector<std::string> words;
    } cases[] = {
        {"plain", "Korvel\nZilpquab\n", {"Korvel", "Zilpquab"}},
        {"no final line break", "Korvel\nZilpquab", {"Korvel", "Zilpquab"}},
        {"byte order mark", "\xEF\xBB\xBFKorvel\n", {"Korvel"}},
        {"CRLF and blanks around", "  Korvel \r\n\r\n\tStraße\r\n", {"Korvel", "Straße"}},
        {"comments", "# mine\nKorvel\n#Zilpquab\n", {"Korvel"}},
        {"not UTF-8", "Korvel\n\xFF\xFEx\nZilpquab\n", {"Korvel", "Zilpquab"}},
        {"empty", "", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(PersonalDictionary::parse(c.contents), c.words);
    }
}
