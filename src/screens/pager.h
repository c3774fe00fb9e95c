#pragma once
// Paged lists (search listings, the log viewer): which items each page shows.
#include <cstddef>
#include <span>

namespace qcf {

// What follows a page that is full. A listing that asks to go on as soon as its page fills
// (before it looks for more) ends on an empty page when the items fill the last page exactly;
// one that knows whether more follows ends on the full page.
enum class AfterFullPage { AlwaysAnotherPage, AnotherPageOnlyForMore };

struct Pager {
    std::size_t items;
    std::size_t pageSize;
    AfterFullPage afterFull;

    // At least one page: an empty list is shown as one empty page.
    std::size_t pageCount() const {
        if (pageSize == 0) return 1;
        if (afterFull == AfterFullPage::AlwaysAnotherPage) return items / pageSize + 1;
        return items == 0 ? 1 : (items + pageSize - 1) / pageSize;
    }
    bool isLast(std::size_t page) const { return page + 1 >= pageCount(); }
    // The items of page `page` (from 0).
    template <class T>
    std::span<const T> itemsOf(std::span<const T> all, std::size_t page) const {
        const std::size_t first = page * pageSize;
        if (first >= all.size()) return {};
        const std::size_t n = all.size() - first < pageSize ? all.size() - first : pageSize;
        return all.subspan(first, n);
    }
};

}  // namespace qcf
