// Which language the locale asks for: the first of the variables that is
// set and not empty decides, as it does for the system's own programs.
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <optional>
#include <string>

#include "platform/console.h"

namespace tarvo {
namespace {

// Highest priority first. The index into this list is also the index into saved_ and into the
// array given to set(), so a change of order here must be made in the table of cases too.
constexpr const char* LANGUAGE_VARIABLES[] = {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"};

// Saves the variables before a test and puts them back after it, so that the cases can overwrite
// the environment of the whole process without later tests seeing it.
class EnglishFromEnvironment : public testing::Test {
  protected:
    void SetUp() override {
        for (std::size_t i = 0; i < std::size(LANGUAGE_VARIABLES); ++i) {
            const char* value = std::getenv(LANGUAGE_VARIABLES[i]);
            if (value != nullptr) saved_[i] = value;
        }
    }
    // An empty optional means the variable was not set, and it is unset again; an optional holding
    // an empty string restores a variable that was set but empty.
    void TearDown() override {
        for (std::size_t i = 0; i < std::size(LANGUAGE_VARIABLES); ++i)
            apply(LANGUAGE_VARIABLES[i], saved_[i] ? saved_[i]->c_str() : nullptr);
    }
    // LANGUAGE, LC_ALL, LC_MESSAGES, LANG in that order; nullptr unsets.
    void set(const std::array<const char*, std::size(LANGUAGE_VARIABLES)>& values) {
        for (std::size_t i = 0; i < values.size(); ++i) apply(LANGUAGE_VARIABLES[i], values[i]);
    }

  private:
    static void apply(const char* name, const char* value) {
        if (value == nullptr) {
            unsetenv(name);
        } else {
            setenv(name, value, 1);
        }
    }
    std::optional<std::string> saved_[std::size(LANGUAGE_VARIABLES)];
};

TEST_F(EnglishFromEnvironment, TheFirstVariableSetDecides) {
    struct Case {
        const char* language;
        const char* all;
        const char* messages;
        const char* lang;
        bool english;
    };
    // With LC_ALL=ja_JP.SJIS, LC_MESSAGES=en_GB.UTF-8 and LANG=en_US.UTF-8 the answer is false:
    // LC_ALL is met first, and the English values behind it have no say. LANGUAGE may hold a list,
    // and en:ja counts as English.
    const Case cases[] = {
        {nullptr, nullptr, nullptr, nullptr, false},
        {nullptr, nullptr, nullptr, "en_US.UTF-8", true},
        {nullptr, nullptr, nullptr, "ja_JP.UTF-8", false},
        {nullptr, nullptr, nullptr, "C", false},
        {nullptr, nullptr, "en_GB.UTF-8", "ja_JP.UTF-8", true},
        {nullptr, "ja_JP.SJIS", "en_GB.UTF-8", "en_US.UTF-8", false},
        {"en:ja", "ja_JP.UTF-8", nullptr, nullptr, true},
        {"ja", nullptr, nullptr, "en_US.UTF-8", false},
        // An empty variable is passed over.
        {"", "", "", "en_US.UTF-8", true},
    };
    for (const Case& c : cases) {
        // A null pointer must not reach std::string, so an unset variable is traced as a dash,
        // which also tells it from an empty one.
        SCOPED_TRACE(std::string(c.language ? c.language : "-") + " " + (c.all ? c.all : "-") + " " +
                     (c.messages ? c.messages : "-") + " " + (c.lang ? c.lang : "-"));
        set({c.language, c.all, c.messages, c.lang});
        EXPECT_EQ(englishFromEnvironment(), c.english);
    }
}

}  // namespace
}  // namespace tarvo
