// The pager, as the text of every page of a list.
#include "screens/pager.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qcf {
namespace {

// The pages of the letters of `items`, a "|" between pages.
std::string pagesOf(const std::string& items, std::size_t size, AfterFullPage after) {
    // A Pager built from an item count, a page size and what follows a full last page.
    const Pager pager{items.size(), size, after};
    std::string out;
    const std::span<const char> all(items.data(), items.size());
    // Pages are joined by "|", so a trailing "|" marks an empty last page.
    for (std::size_t p = 0; p < pager.pageCount(); ++p) {
        if (p > 0) out += "|";
        const auto page = pager.itemsOf(all, p);
        out.append(page.begin(), page.end());
    }
    return out;
}

TEST(Pager, PagesAsText) {
    struct Case {
        const char* items;
        std::size_t size;
        AfterFullPage after;
        const char* pages;
    };
    // With AlwaysAnotherPage, a list that fills its last page exactly gets one more, empty page;
    // AnotherPageOnlyForMore adds a page only when items remain. An empty list has no pages either
    // way.
    constexpr auto kAlways = AfterFullPage::AlwaysAnotherPage;
    constexpr auto kOnly = AfterFullPage::AnotherPageOnlyForMore;
    const Case cases[] = {
        {"", 8, kAlways, ""},
        {"abc", 8, kAlways, "abc"},
        {"abcdefgh", 8, kAlways, "abcdefgh|"},
        {"abcdefghi", 8, kAlways, "abcdefgh|i"},
        {"abcdefghijklmnop", 8, kAlways, "abcdefgh|ijklmnop|"},
        {"", 4, kOnly, ""},
        {"abcd", 4, kOnly, "abcd"},
        {"abcde", 4, kOnly, "abcd|e"},
        {"abcdefghi", 4, kOnly, "abcd|efgh|i"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(pagesOf(c.items, c.size, c.after), c.pages) << c.items << " by " << c.size;
    }
}

TEST(Pager, LastPage) {
    // 8 items in pages of 8 make two pages, the second one empty.
    const Pager full{8, 8, AfterFullPage::AlwaysAnotherPage};
    EXPECT_FALSE(full.isLast(0));
    EXPECT_TRUE(full.isLast(1));
    // 8 items in pages of 4 also make two pages, with no empty page after.
    const Pager log{8, 4, AfterFullPage::AnotherPageOnlyForMore};
    EXPECT_FALSE(log.isLast(0));
    EXPECT_TRUE(log.isLast(1));
}

}  // namespace
}  // namespace qcf
