// Every text users can see has an English text that takes the same
// arguments, so that either language can be printed from one call.
#include "base/messages.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tarvo {
namespace {

// The printf conversions of a format in order, each with its flags, width
// and length ("%ld", "%.3d", "%%").
std::vector<std::string> conversionsOf(std::string_view format) {
    std::vector<std::string> found;
    for (std::size_t at = format.find('%'); at != std::string_view::npos; at = format.find('%', at)) {
        std::size_t end = at + 1;
        while (end < format.size() && std::string_view("-+ #0123456789.lhz").find(format[end]) != std::string_view::npos)
            ++end;
        end = std::min(end + 1, format.size());
        found.emplace_back(format.substr(at, end - at));
        at = end;
    }
    return found;
}

TEST(ConversionsOf, TakesEachConversionWhole) {
    EXPECT_EQ(conversionsOf("Writing... %d / %ld tracks %%"), (std::vector<std::string>{"%d", "%ld", "%%"}));
    EXPECT_EQ(conversionsOf("no conversion"), std::vector<std::string>{});
}

struct Table {
    const char* name;
    std::span<const MessageText> texts;
};

TEST(MessageTexts, EveryTextHasAnEnglishTextWithTheSameConversions) {
    const Table tables[] = {
        {"error", errorTexts},
        {"warning", warningTexts},
        {"progress", progressTexts},
        {"usage", usageLines()},
    };
    for (const Table& table : tables) {
        for (std::size_t number = 0; number < table.texts.size(); ++number) {
            const MessageText& entry = table.texts[number];
            SCOPED_TRACE(std::string(table.name) + " " + std::to_string(number) + ": " + entry.text);
            if (*entry.text == '\0') {
                EXPECT_STREQ(entry.english, "");
                continue;
            }
            EXPECT_STRNE(entry.english, "");
            EXPECT_EQ(conversionsOf(entry.english), conversionsOf(entry.text));
        }
    }
}

}  // namespace
}  // namespace tarvo
