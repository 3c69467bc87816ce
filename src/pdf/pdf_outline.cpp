/*
 * Adds an outline and fixed document information to a PDF held in memory, using qpdf.
 * add_bookmarks loads the bytes, sets the information, lets plan_outline turn the flat bookmark
 * list into items with parent indexes, and has link_items build the PDF objects from that plan.
 * The plan must come first, because link_items indexes the page list with its page numbers
 * unchecked. Exceptions from the library are turned into error results at the outer function.
 */
#include "pdf/pdf_outline.h"

#include <qpdf/Buffer.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFWriter.hh>
#include <qpdf/QUtil.hh>

#include <algorithm>
#include <exception>

#ifndef VELK_PRODUCT_SITE
#define VELK_PRODUCT_SITE "https://velk.app"
#endif

namespace velk::pdf {

namespace {

using Object = QPDFObjectHandle;

const std::pair<const char*, const char*> kInfoEntries[] = {
    {"/Creator", "Velk"},
    {"/Producer", "Velk (" VELK_PRODUCT_SITE ")"},
    {"/Author", "Velk"},
    {"/Subject", "Created with Velk"},
    {"/Keywords", "Velk, Markdown"},
};

void set_info(QPDF& pdf) {
  Object trailer = pdf.getTrailer();
  Object old = trailer.getKey("/Info");
  // An existing indirect dictionary is copied, so entries not listed above, such as a title,
  // survive. In other cases the information starts from an empty dictionary.
  Object info = old.isIndirect() && old.isDictionary() ? old.shallowCopy() : Object::newDictionary();
  for (const auto& [key, value] : kInfoEntries) info.replaceKey(key, Object::newString(value));
  trailer.replaceKey("/Info", pdf.makeIndirectObject(info));
}

// The items as linked outline dictionaries under `root`; answers the number of top-level items.
void link_items(QPDF& pdf, const std::vector<OutlineItem>& plan, Object root) {
  // The page numbers in the plan must lie between 1 and the page count, which plan_outline
  // ensures; entry.page - 1 then converts them to 0-based indexes.
  const auto& pages = pdf.getAllPages();
  std::vector<Object> items;
  items.reserve(plan.size());
  for (const auto& entry : plan) {
    Object action = Object::newDictionary();
    action.replaceKey("/S", Object::newName("/GoTo"));
    action.replaceKey("/D", Object::newArray({pages[entry.page - 1], Object::newName("/Fit")}));
    // Each item is an indirect object because its parent, siblings and children all refer to it.
    // The handles in the vector share those objects, so keys set later through a copy reach the
    // same item.
    Object item = pdf.makeIndirectObject(Object::newDictionary());
    item.replaceKey("/Title", Object::newString(pdf_text_string(entry.title)));
    item.replaceKey("/A", pdf.makeIndirectObject(action));
    item.replaceKey("/F", Object::newInteger(0));
    item.replaceKey("/C", Object::newArray({Object::newReal("0.0"), Object::newReal("0.0"), Object::newReal("0.0")}));
    items.push_back(item);
  }
  auto link_children = [&](Object parent, int parent_index) {
    std::vector<size_t> children;
    // Children are collected in plan order, which keeps the siblings in document order. Each call
    // scans the whole plan, so the linking takes quadratic time in the number of items.
    for (size_t i = 0; i < plan.size(); ++i)
      if (plan[i].parent == parent_index) children.push_back(i);
    if (children.empty()) return;
    for (size_t k = 0; k < children.size(); ++k) {
      Object item = items[children[k]];
      item.replaceKey("/Parent", parent);
      if (k > 0) item.replaceKey("/Prev", items[children[k - 1]]);
      if (k + 1 < children.size()) item.replaceKey("/Next", items[children[k + 1]]);
    }
    parent.replaceKey("/First", items[children.front()]);
    parent.replaceKey("/Last", items[children.back()]);
    parent.replaceKey("/Count", Object::newInteger(static_cast<long long>(children.size())));
  };
  // Index -1 selects the top-level items, matching the parent value plan_outline gives them.
  link_children(root, -1);
  for (size_t i = 0; i < plan.size(); ++i) link_children(items[i], static_cast<int>(i));
}

}  // namespace

// The stack holds the chain of open ancestors with strictly rising levels. For levels 1, 3, 2 the
// second item goes under the first; the third pops level 3 and also goes under the first.
std::vector<OutlineItem> plan_outline(std::span<const Bookmark> bookmarks, size_t page_count) {
  std::vector<OutlineItem> items;
  std::vector<std::pair<int, int>> stack;  // (level, item index)
  for (const auto& bookmark : bookmarks) {
    int level = std::clamp(bookmark.level, 1, 6);
    while (!stack.empty() && stack.back().first >= level) stack.pop_back();
    // The check comes after the popping, so a left-out bookmark still closes deeper sections. For
    // levels 1, 2, 2, 3 with the second level 2 left out, the level 3 goes under the level 1, not
    // under the first level 2.
    if (bookmark.page < 1 || bookmark.page > page_count) continue;
    int parent = stack.empty() ? -1 : stack.back().second;
    items.push_back({bookmark.title, bookmark.page, parent});
    stack.emplace_back(level, static_cast<int>(items.size() - 1));
  }
  return items;
}

std::string pdf_text_string(const std::string& utf8) {
  bool ascii = std::all_of(utf8.begin(), utf8.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  if (ascii) return utf8;
  std::string utf16 = QUtil::utf8_to_utf16(utf8);
  // A PDF reader recognises UTF-16 text by this mark, so it is added only when the conversion has
  // not already put it there.
  if (!utf16.starts_with("\xfe\xff")) utf16.insert(0, "\xfe\xff");
  return utf16;
}

std::expected<std::string, std::string> add_bookmarks(const std::string& pdf_bytes, const std::string& description,
                                                      std::span<const Bookmark> bookmarks) {
  try {
    QPDF pdf;
    pdf.setSuppressWarnings(true);
    // qpdf reads from this buffer without copying it, so pdf_bytes must stay unchanged until the
    // writer has finished.
    pdf.processMemoryFile(description.c_str(), pdf_bytes.data(), pdf_bytes.size());
    // The information is set even when there are no bookmarks or none has a valid page; the PDF is
    // then rewritten without touching its outline.
    set_info(pdf);
    if (!bookmarks.empty()) {
      auto plan = plan_outline(bookmarks, pdf.getAllPages().size());
      if (!plan.empty()) {
        Object root = pdf.makeIndirectObject(Object::newDictionary());
        root.replaceKey("/Type", Object::newName("/Outlines"));
        link_items(pdf, plan, root);
        Object catalog = pdf.getRoot();
        catalog.replaceKey("/Outlines", root);
        catalog.replaceKey("/PageMode", Object::newName("/UseOutlines"));
      }
    }
    QPDFWriter writer(pdf);
    // The output target must be chosen before write(), and the buffer can be fetched only
    // afterwards.
    writer.setOutputMemory();
    writer.write();
    auto buffer = writer.getBufferSharedPointer();
    return std::string(reinterpret_cast<const char*>(buffer->getBuffer()), buffer->getSize());
  } catch (const std::exception& error) {
    return std::unexpected(error.what());
  }
}

}  // namespace velk::pdf
