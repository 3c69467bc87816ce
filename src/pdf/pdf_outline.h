// Document outlines (bookmarks) for PDF files the page has made: the headings become a tree
// of outline items, each jumping to its page, and the document information names us.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

namespace velk::pdf {

struct Bookmark {
  std::string title;
  int level = 1;       // 1 for h1 ... 6 for h6; other values are clamped
  uint32_t page = 1;   // 1-based
};

// One outline item; `parent` is the index of an earlier item, or -1 at the top level.
struct OutlineItem {
  std::string title;
  uint32_t page = 1;
  int parent = -1;
};

// Nests the bookmarks by level (a deeper level goes under the nearest shallower one before
// it); a bookmark whose page does not exist is left out and its children attach to the
// nearest remaining ancestor.
std::vector<OutlineItem> plan_outline(std::span<const Bookmark> bookmarks, size_t page_count);

// A PDF text string: the bytes as they are for ASCII, else UTF-16BE after the mark FE FF.
std::string pdf_text_string(const std::string& utf8);

// Rewrites the PDF bytes with the outline and the fixed information entries. Fails with the
// PDF library's description of the problem.
std::expected<std::string, std::string> add_bookmarks(const std::string& pdf_bytes, const std::string& description,
                                                      std::span<const Bookmark> bookmarks);

}  // namespace velk::pdf
