// The manual page installed with the batch tool against the tool itself.
#include "batchrun.h"

#include <regex>
#include <set>

namespace {

// The start of the page's entry for `option`: a tagged paragraph whose tag, in bold, is the
// option, its dashes written "\-" as roff wants them.
std::regex entryOf(const std::string& option)
{
    std::string pattern = R"(\n\.TP\n\.B[IR]? )";
    for (const char c : option)
        pattern += c == '-' ? std::string(R"(\\-)") : std::string(1, c);
    return std::regex(pattern + R"(( |\n))");
}

TEST(BatchManual, DescribesEveryOptionOfTheHelp)
{
    const auto help = brevold::test::runBatch({"--help"}, ".");
    ASSERT_EQ(help.status, 0) << help.err;
    const std::string page = brevold::test::slurp(BREVOLD_MANUAL);
    ASSERT_FALSE(page.empty());
    std::set<std::string> options;
    const std::regex option("--[a-z][a-z-]*");
    for (auto it = std::sregex_iterator(help.out.begin(), help.out.end(), option); it != std::sregex_iterator();
         ++it)
        options.insert(it->str());
    EXPECT_GT(options.size(), 10u);
    for (const std::string& o : options)
        EXPECT_TRUE(std::regex_search(page, entryOf(o))) << o << " has no entry in the manual page";
}

} // namespace
