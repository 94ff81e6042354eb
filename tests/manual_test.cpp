// The manual page installed with the batch tool against the tool itself.
#include "batchrun.h"

#include <set>

namespace {

// The options named in `text`: "--" and a lower-case word with dashes.
std::set<std::string> optionsIn(const std::string& text)
{
    std::set<std::string> out;
    for (std::size_t at = text.find("--"); at != std::string::npos; at = text.find("--", at + 2)) {
        std::size_t end = at + 2;
        while (end < text.size() && ((text[end] >= 'a' && text[end] <= 'z') || text[end] == '-'))
            ++end;
        if (end > at + 2 && text[at + 2] != '-')
            out.insert(text.substr(at, end - at));
    }
    return out;
}

// Whether the page has an entry for `option`: a tagged paragraph whose tag, in bold, is the
// option, its dashes written "\-" as roff wants them.
bool hasEntry(const std::string& page, const std::string& option)
{
    std::string roff;
    for (const char c : option)
        roff += c == '-' ? std::string("\\-") : std::string(1, c);
    for (const char* macro : {".B ", ".BI ", ".BR "})
        for (const char* after : {" ", "\n"})
            if (page.find("\n.TP\n" + std::string(macro) + roff + after) != std::string::npos)
                return true;
    return false;
}

TEST(BatchManual, DescribesEveryOptionOfTheHelp)
{
    const auto help = brevold::test::runBatch({"--help"}, ".");
    ASSERT_EQ(help.status, 0) << help.err;
    const std::string page = brevold::test::slurp(BREVOLD_MANUAL);
    ASSERT_FALSE(page.empty());
    const std::set<std::string> options = optionsIn(help.out);
    EXPECT_GT(options.size(), 10u);
    for (const std::string& o : options)
        EXPECT_TRUE(hasEntry(page, o)) << o << " has no entry in the manual page";
}

} // namespace
