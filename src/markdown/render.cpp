/*
 * Turns Markdown into wrapped, styled terminal lines. Render cleans the input, parses it with
 * cmark-gfm under a process-wide lock, then walks the tree once with a Renderer made for that
 * call. Enter and Exit keep stacks of line prefixes, lists, links and attributes. Inline nodes
 * only collect spans; the end of a paragraph or heading wraps them, while table cells are gathered
 * until their table ends. Output lines are written by Emit and EmitBlank, which draw the prefixes
 * of the enclosing quotes and items, so a push in Enter needs its matching pop in Exit.
 */
#include "markdown/render.h"

#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm-extension_api.h>
#include <cmark-gfm.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "markdown/styled_text.h"
#include "markdown/table_layout.h"
#include "tui/ansi.h"
#include "util/text.h"

namespace zelvo::markdown {
namespace {

constexpr int kTabStop = 4;

// ---- cmark ------------------------------------------------------------------

struct NodeFree {
  // Frees the node with everything below it, so a NodePtr belongs on the document node alone;
  // nodes met during the walk are borrowed.
  void operator()(cmark_node* n) const { cmark_node_free(n); }
};
struct ParserFree {
  void operator()(cmark_parser* p) const { cmark_parser_free(p); }
};
struct IterFree {
  void operator()(cmark_iter* it) const { cmark_iter_free(it); }
};
using NodePtr = std::unique_ptr<cmark_node, NodeFree>;

// The packaged cmark-gfm switches the special characters of the inline parser
// in a process-wide table while a parser with extensions runs, so parses must
// not overlap. Layout, the costly part that is ours, runs outside the lock.
std::mutex& ParseMutex() {
  static std::mutex m;
  return m;
}

// The returned document belongs to the caller and outlives the parser. Null means that no parser
// or no document came back, which Render turns into an error.
NodePtr Parse(std::string_view md) {
  static std::once_flag registered;
  std::call_once(registered, [] { cmark_gfm_core_extensions_ensure_registered(); });
  std::lock_guard lock(ParseMutex());
  // Declared after the lock, so the parser is freed before the mutex is released.
  std::unique_ptr<cmark_parser, ParserFree> parser(cmark_parser_new(CMARK_OPT_DEFAULT));
  if (!parser) return nullptr;
  for (const char* name : {"table", "strikethrough", "autolink", "tasklist"}) {
    // An extension that is not found is skipped; the text is then parsed without its syntax rather
    // than not at all.
    if (cmark_syntax_extension* ext = cmark_find_syntax_extension(name)) {
      cmark_parser_attach_syntax_extension(parser.get(), ext);
    }
  }
  cmark_parser_feed(parser.get(), md.data(), md.size());
  return NodePtr(cmark_parser_finish(parser.get()));
}

enum class Ext { kNone, kTable, kTableRow, kTableCell, kStrike, kTask };

// Node types of extensions get their numbers when the extensions are registered, so they cannot be
// case labels like the built-in ones. The type's name is compared instead.
Ext ExtOf(cmark_node* n) {
  const char* t = cmark_node_get_type_string(n);
  if (t == nullptr) return Ext::kNone;
  if (std::strcmp(t, "table") == 0) return Ext::kTable;
  if (std::strcmp(t, "table_row") == 0 || std::strcmp(t, "table_header") == 0) {
    return Ext::kTableRow;
  }
  if (std::strcmp(t, "table_cell") == 0) return Ext::kTableCell;
  if (std::strcmp(t, "strikethrough") == 0) return Ext::kStrike;
  if (std::strcmp(t, "tasklist") == 0) return Ext::kTask;
  return Ext::kNone;
}

std::string_view Literal(cmark_node* n) {
  const char* s = cmark_node_get_literal(n);
  return s != nullptr ? std::string_view(s) : std::string_view();
}

// ---- Text cleaning --------------------------------------------------------------

// Whether CleanInput would give `md` back unchanged: no carriage return, no
// control character, no bidirectional control, no invalid UTF-8. Most messages
// are; they skip the copies.
bool AlreadyClean(std::string_view md) {
  for (size_t i = 0; i < md.size();) {
    const auto c = static_cast<unsigned char>(md[i]);
    if (c < 0x80) {
      if ((c < 0x20 && c != '\n' && c != '\t') || c == 0x7f) return false;
      ++i;
      continue;
    }
    size_t len;
    const char32_t cp = DecodeRune(md, i, &len);
    // A U+FFFD that really stands in the text is three bytes long, so only a length of 1 marks a
    // byte that failed to decode. Code points from U+0080 to U+009F are the C1 controls.
    if ((cp == 0xFFFD && len == 1) || cp < 0xA0 || IsBidiControl(cp)) return false;
    i += len;
  }
  return true;
}

// Line ends made "\n" and control characters removed before parsing: the
// text a copy of the message holds.
std::string CleanInput(std::string_view md) { return DrawnText(md); }

// Text of an inline node: character references may spell control characters
// ("&#x1b;", "&#x202e;"), so every literal is cleaned again; line feeds and
// tabs become spaces. Most literals hold nothing to clean; they are used as
// they are.
bool Clean(std::string_view s) {
  for (size_t i = 0; i < s.size(); ++i) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x20 || c == 0x7f) return false;
    // C1 controls are C2 80 to C2 9F in UTF-8. C2 A0, the no-break space, is the first one let
    // through.
    if (c == 0xc2 && i + 1 < s.size() && static_cast<unsigned char>(s[i + 1]) < 0xa0) return false;
    // The bidirectional controls all start with E2 80 or E2 81.
    if (c == 0xe2 && i + 1 < s.size() && (s[i + 1] == '\x80' || s[i + 1] == '\x81')) {
      size_t len;
      if (IsBidiControl(DecodeRune(s, i, &len))) return false;
    }
  }
  return true;
}

// The result points either into `s` or into `scratch`, so it must be used before `scratch` is
// written again. The renderer shares one scratch string among all its literals.
std::string_view CleanInline(std::string_view s, std::string& scratch) {
  if (Clean(s)) return s;
  scratch = StripControlOneLine(s);
  return scratch;
}

// Text of a code or HTML block: cleaned, tabs expanded to stops of four columns.
std::string CleanBlock(std::string_view s) {
  const std::string clean = StripControl(s);
  std::string out;
  out.reserve(clean.size());
  int col = 0;
  for (size_t i = 0; i < clean.size();) {
    const char c = clean[i];
    if (c == '\n') {
      out += c;
      col = 0;
      ++i;
    } else if (c == '\t') {
      // From column 2 a tab becomes 4 - 2 = 2 spaces; from column 4, already on a stop, it becomes
      // a full 4. Columns are counted by cluster width, not by bytes, so stops line up after wide
      // characters too.
      const int n = kTabStop - col % kTabStop;
      out.append(static_cast<size_t>(n), ' ');
      col += n;
      ++i;
    } else {
      int w;
      const size_t len = tui::ansi::ClusterLength(clean, i, &w);
      out.append(clean, i, len);
      col += w;
      i += len;
    }
  }
  return out;
}

std::string Repeat(std::string_view s, int n) {
  std::string out;
  // Also keeps a negative count from turning into a huge size in the reserve below.
  if (n <= 0) return out;
  out.reserve(s.size() * static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// ---- The renderer ---------------------------------------------------------------

class Renderer {
 public:
  Renderer(int width, tui::ColorProfile profile, const Style& style)
      : width_(std::max(width, 1)),
        sgr_(profile),
        style_(style),
        // Indentation stops where the text would get narrower than half the
        // width (or ten columns), however deep the nesting.
        max_indent_(width_ - std::max(width_ / 2, std::min(width_, 10))),
        quote_prefix_(sgr_.Paint(style_.quote_mark, style_.quote_bar) + " "),
        quote_width_(TextWidth(style_.quote_mark) + 1),
        table_marks_{style_.table_border, style_.rule_char} {
    for (int i = 0; i < 3; ++i) bullets_[i] = sgr_.Paint(style_.bullets[i], style_.list_marker);
  }

  // Walks the tree and returns the text without its last line feed. The output is moved out and
  // the blank-line state is not reset, so a Renderer serves one document only.
  std::string Run(cmark_node* doc, size_t input_size) {
    // The output runs to two or three times the input (escape sequences,
    // indentation). Growing it step by step would copy it into ever larger
    // fresh blocks whose pages all have to be faulted in: most of the layout's
    // time on a long message. Pages reserved but never written cost nothing.
    out_.reserve(input_size * 3 + 1024);
    std::unique_ptr<cmark_iter, IterFree> it(cmark_iter_new(doc));
    cmark_event_type ev;
    while ((ev = cmark_iter_next(it.get())) != CMARK_EVENT_DONE) {
      cmark_node* n = cmark_iter_get_node(it.get());
      if (ev == CMARK_EVENT_ENTER) {
        Enter(n);
      } else if (ev == CMARK_EVENT_EXIT) {
        Exit(n);
      }
    }
    if (!out_.empty() && out_.back() == '\n') out_.pop_back();
    return std::move(out_);
  }

 private:
  struct Prefix {
    std::string first;  // on the first line of the block (a list marker)
    std::string rest;   // on the lines after
    // Set by Emit once `first` has been drawn; from then on `rest` takes its place.
    bool used = false;
  };
  struct List {
    bool ordered;
    bool paren;
    // Number of the next item, counted up from the list's start number.
    long long next;
    int depth;  // among the unordered lists it sits in
  };
  struct Link {
    std::string url;
    std::string text;  // its plain text, cut once longer than the address could match
    bool image;
  };
  // ---- Output lines ----

  std::string Styled(std::string_view text, const Attr& a) { return sgr_.Paint(text, a); }

  // Prefixes drawn: those that fit in the indentation limit.
  size_t VisiblePrefixes() const {
    // prefix_end_ never decreases, so a binary search finds how many prefixes end within the
    // limit. With a limit of 40 and quotes two columns wide, 20 levels are drawn and the 21st is
    // left out.
    return static_cast<size_t>(
        std::upper_bound(prefix_end_.begin(), prefix_end_.end(), max_indent_) -
        prefix_end_.begin());
  }

  // Prefixes that are not drawn take no columns, so deeper nesting stops narrowing the text. At
  // least one column is left for the wrapping.
  int ContentWidth() const {
    const size_t n = VisiblePrefixes();
    return std::max(width_ - (n > 0 ? prefix_end_[n - 1] : 0), 1);
  }

  // `first` and `rest` must both be `width` columns wide, or the lines after the first would not
  // align. Ends add up: a quote of 2 columns holding an item of 3 gives 2 and 5.
  void PushPrefix(std::string first, std::string rest, int width) {
    prefixes_.push_back({std::move(first), std::move(rest), false});
    prefix_end_.push_back((prefix_end_.empty() ? 0 : prefix_end_.back()) + width);
  }

  void PopPrefix() {
    prefixes_.pop_back();
    prefix_end_.pop_back();
  }

  void EmitBlank() {
    std::string line;
    const size_t n = VisiblePrefixes();
    // Stops at the first prefix not yet used: a blank line before a new list item must neither
    // show its marker nor use it up. Quote bars already begun carry on through the blank line.
    for (size_t i = 0; i < n && prefixes_[i].used; ++i) line += prefixes_[i].rest;
    while (!line.empty() && line.back() == ' ') line.pop_back();
    out_ += line;
    out_ += '\n';
  }

  void Emit(std::string_view content) {
    // The blank line is drawn only now that something follows it, so none appears at the top or
    // the end of the text. It has to come before the loop below marks new prefixes as used.
    if (pending_blank_ && any_line_) EmitBlank();
    pending_blank_ = false;
    const size_t n = VisiblePrefixes();
    for (size_t i = 0; i < n; ++i) {
      Prefix& p = prefixes_[i];
      out_ += p.used ? p.rest : p.first;
      p.used = true;
    }
    out_ += content;
    while (!out_.empty() && out_.back() == ' ') out_.pop_back();
    out_ += '\n';
    any_line_ = true;
  }

  // A block ended: a blank line goes before whatever comes next, except
  // between the blocks of a tight list.
  void EndBlock(cmark_node* n) {
    // The list's tightness is stored on the list node, which is the parent of the item, hence two
    // steps up from the block.
    cmark_node* parent = cmark_node_parent(n);
    const bool in_tight_item = parent != nullptr &&
                               cmark_node_get_type(parent) == CMARK_NODE_ITEM &&
                               cmark_node_get_list_tight(cmark_node_parent(parent)) != 0;
    pending_blank_ = !in_tight_item;
  }

  // ---- Inline runs ----

  void StartInline(const Attr& base) {
    // Paragraphs, headings and table cells share these members, so each one starts from empty
    // stacks; leftovers would colour or lengthen the next block.
    spans_.clear();
    saved_.clear();
    links_.clear();
    attr_ = base;
  }

  void PushAttr(const Attr& a) {
    // Saves the whole attribute, not the difference, so PopAttr restores the outer look exactly
    // however the two were merged.
    saved_.push_back(attr_);
    attr_ = Over(attr_, a);
  }

  void PopAttr() {
    if (saved_.empty()) return;
    attr_ = saved_.back();
    saved_.pop_back();
  }

  void AddText(std::string_view text, const Attr& a) {
    AddSpan(spans_, text, a);
    if (!links_.empty()) {
      Link& l = links_.back();
      // Only a text no longer than the address can match it, so one byte more is enough to tell
      // them apart. This keeps a long text under a short address from being stored a second time.
      if (l.text.size() <= l.url.size()) l.text.append(text.substr(0, l.url.size() + 1));
    }
  }

  // Whether the address says more than the link text (an autolink shows it once).
  static bool ShowURL(const Link& l) {
    if (l.url.empty()) return false;
    if (l.image) return true;
    for (std::string_view scheme : {"", "http://", "https://", "mailto:"}) {
      if (l.url.size() == scheme.size() + l.text.size() && HasPrefix(l.url, scheme) &&
          std::string_view(l.url).substr(scheme.size()) == l.text) {
        return false;
      }
    }
    return true;
  }

  void EndLink() {
    if (links_.empty()) return;
    Link l = std::move(links_.back());
    links_.pop_back();
    PopAttr();
    if (l.image && l.text.empty()) AddText("image", Over(attr_, style_.image));
    if (ShowURL(l)) {
      // AddSpan is called directly: through AddText the address of an image inside a link would
      // count as text of that link and spoil the comparison in ShowURL.
      AddSpan(spans_, " ", attr_);
      AddSpan(spans_, "(" + l.url + ")", Over(attr_, style_.url));
    }
  }

  void EmitWrapped(const std::vector<Span>& spans) {
    Wrap(spans, ContentWidth(), sgr_, [this](std::string_view line, int) { Emit(line); });
  }

  // ---- Blocks ----

  void EmitCode(cmark_node* n, const Attr& a, std::string_view indent) {
    std::string text = CleanBlock(Literal(n));
    // The line feed that ends the last line would otherwise make the loop below see one more,
    // empty line.
    if (!text.empty() && text.back() == '\n') text.pop_back();
    const int indent_w = TextWidth(indent);
    const int w = std::max(ContentWidth() - indent_w, 1);
    size_t start = 0;
    // The test is <= so that an empty line at the end still gets its turn. After the last line
    // `start` is one past the size, which ends the loop.
    while (start <= text.size()) {
      size_t nl = text.find('\n', start);
      if (nl == std::string::npos) nl = text.size();
      for (std::string_view piece : Chop(std::string_view(text).substr(start, nl - start), w)) {
        line_.clear();
        // Empty lines get neither indent nor escape sequences, so Emit can strip them down to the
        // bare prefixes.
        if (!piece.empty()) {
          line_ += indent;
          const std::string& sgr = sgr_.Get(a);
          line_ += sgr;
          line_ += piece;
          if (!sgr.empty()) line_ += tui::ansi::kReset;
        }
        Emit(line_);
      }
      start = nl + 1;
    }
    EndBlock(n);
  }

  void StartItem(cmark_node* n) {
    // Exit skips EndItem under the same condition, so no prefix is popped that was not pushed
    // here.
    if (lists_.empty()) return;
    List& list = lists_.back();
    // `mark` is the plain text used for measuring, `marker` the same text with escape sequences
    // for drawing. Whatever is added to one must be added to the other.
    std::string mark;
    std::string marker;
    if (list.ordered) {
      mark = std::to_string(list.next++) + (list.paren ? ")" : ".");
      marker = Styled(mark, style_.list_marker);
    }
    if (ExtOf(n) == Ext::kTask) {
      const bool done = cmark_gfm_extensions_get_tasklist_item_checked(n);
      const std::string& box = done ? style_.task_done_mark : style_.task_open_mark;
      const std::string styled = Styled(box, done ? style_.task_done : style_.task_open);
      // A numbered task keeps its number, as in "3. [ ]", while a bulleted one shows the box in
      // place of the bullet.
      marker = list.ordered ? marker + " " + styled : styled;
      mark = list.ordered ? mark + " " + box : box;
    } else if (!list.ordered) {
      mark = style_.bullets[list.depth % 3];
      marker = bullets_[list.depth % 3];
    }
    // The extra column is the space after the mark: "3." takes 3 columns and "10." takes 4, so
    // later lines of an item align with its own text, not with that of its neighbours.
    const int w = TextWidth(mark) + 1;
    PushPrefix(marker + " ", std::string(static_cast<size_t>(w), ' '), w);
  }

  void EndItem(cmark_node* n) {
    // An empty item still shows its marker.
    if (!prefixes_.empty() && !prefixes_.back().used && prefixes_.size() <= VisiblePrefixes()) {
      Emit("");
    }
    PopPrefix();
    // Overrides what the item's last block left behind, so the gap between items follows this
    // list. After the last item, leaving the list decides again through EndBlock.
    pending_blank_ = cmark_node_get_list_tight(cmark_node_parent(n)) == 0;
  }

  // ---- Tables ----

  void EmitTable(cmark_node* n) {
    LayoutTable(*table_, ContentWidth(), table_marks_, sgr_,
                [this](std::string_view line) { Emit(line); });
    // Dropped once drawn, so that rows and cells outside a table find nothing to add to.
    table_.reset();
    EndBlock(n);
  }

  // ---- The walk ----

  void Enter(cmark_node* n) {
    switch (cmark_node_get_type(n)) {
      case CMARK_NODE_BLOCK_QUOTE: {
        PushPrefix(quote_prefix_, quote_prefix_, quote_width_);
        return;
      }
      case CMARK_NODE_LIST: {
        // Only unordered lists count, as the depth picks the bullet. An unordered list inside a
        // numbered list that is itself in an unordered one gets depth 1, the second bullet.
        const int depth =
            lists_.empty() ? 0 : lists_.back().depth + (lists_.back().ordered ? 0 : 1);
        lists_.push_back({cmark_node_get_list_type(n) == CMARK_ORDERED_LIST,
                          cmark_node_get_list_delim(n) == CMARK_PAREN_DELIM,
                          cmark_node_get_list_start(n), depth});
        return;
      }
      case CMARK_NODE_ITEM:
        StartItem(n);
        return;
      case CMARK_NODE_PARAGRAPH:
        StartInline(style_.text);
        return;
      case CMARK_NODE_HEADING: {
        // Keeps the index into the six heading attributes within 0 to 5.
        const int level = std::clamp(cmark_node_get_heading_level(n), 1, 6);
        StartInline(style_.heading[level - 1]);
        // The marks go in as ordinary text of the heading and are wrapped together with it.
        AddText(Repeat("#", level) + " ", attr_);
        return;
      }
      case CMARK_NODE_CODE_BLOCK:
        EmitCode(n, style_.code_block, style_.code_indent);
        return;
      case CMARK_NODE_HTML_BLOCK:
        EmitCode(n, style_.html, "");
        return;
      case CMARK_NODE_THEMATIC_BREAK:
        // Nothing wraps this line, so it fits only as long as rule_char is one column wide.
        Emit(Styled(Repeat(style_.rule_char, ContentWidth()), style_.rule));
        EndBlock(n);
        return;
      case CMARK_NODE_TEXT:
        AddText(CleanInline(Literal(n), scratch_), attr_);
        return;
      case CMARK_NODE_CODE:
        AddText(CleanInline(Literal(n), scratch_), Over(attr_, style_.code));
        return;
      case CMARK_NODE_HTML_INLINE:
        AddText(CleanInline(Literal(n), scratch_), Over(attr_, style_.html));
        return;
      case CMARK_NODE_SOFTBREAK:
        // A line end in the source becomes a space, so the paragraph is wrapped anew to the width.
        AddText(" ", attr_);
        return;
      case CMARK_NODE_LINEBREAK:
        // A hard break is an empty span with its flag set. It bypasses AddText, so it adds nothing
        // to a link's text.
        spans_.push_back({std::string(), attr_, true});
        return;
      case CMARK_NODE_EMPH:
        PushAttr(style_.emph);
        return;
      case CMARK_NODE_STRONG:
        PushAttr(style_.strong);
        return;
      case CMARK_NODE_LINK:
      case CMARK_NODE_IMAGE: {
        const bool image = cmark_node_get_type(n) == CMARK_NODE_IMAGE;
        const char* url = cmark_node_get_url(n);
        PushAttr(image ? style_.image : style_.link);
        // The address is copied because the view may point into scratch_, which the link's own
        // text will overwrite.
        links_.push_back(
            {std::string(CleanInline(url != nullptr ? url : "", scratch_)), std::string(), image});
        return;
      }
      default:
        break;
    }
    switch (ExtOf(n)) {
      case Ext::kStrike:
        PushAttr(style_.strike);
        return;
      case Ext::kTable: {
        table_.emplace();
        const uint16_t cols = cmark_gfm_extensions_get_table_columns(n);
        const uint8_t* align = cmark_gfm_extensions_get_table_alignments(n);
        if (align != nullptr) table_->align.assign(align, align + cols);
        return;
      }
      case Ext::kTableRow:
        if (table_) {
          const char* t = cmark_node_get_type_string(n);
          // The row starts without cells; each cell is appended when the walk leaves it. Its
          // header flag must be set now, as it chooses the attribute the cells start with.
          table_->rows.push_back({{},
                                  cmark_gfm_extensions_get_table_row_is_header(n) != 0 ||
                                      (t != nullptr && std::strcmp(t, "table_header") == 0)});
        }
        return;
      case Ext::kTableCell:
        StartInline(table_ && !table_->rows.empty() && table_->rows.back().header
                        ? style_.table_header
                        : style_.text);
        return;
      default:
        return;
    }
  }

  // Mirrors Enter for nodes with children. Prefixes and lists are popped before the blank-line
  // decision, so what follows is laid out at the outer level.
  void Exit(cmark_node* n) {
    switch (cmark_node_get_type(n)) {
      case CMARK_NODE_BLOCK_QUOTE:
        PopPrefix();
        EndBlock(n);
        return;
      case CMARK_NODE_LIST:
        if (!lists_.empty()) lists_.pop_back();
        EndBlock(n);
        return;
      case CMARK_NODE_ITEM:
        if (!lists_.empty()) EndItem(n);
        return;
      case CMARK_NODE_PARAGRAPH:
      case CMARK_NODE_HEADING:
        EmitWrapped(spans_);
        spans_.clear();
        EndBlock(n);
        return;
      case CMARK_NODE_EMPH:
      case CMARK_NODE_STRONG:
        PopAttr();
        return;
      case CMARK_NODE_LINK:
      case CMARK_NODE_IMAGE:
        EndLink();
        return;
      default:
        break;
    }
    switch (ExtOf(n)) {
      case Ext::kStrike:
        PopAttr();
        return;
      case Ext::kTable:
        if (table_) EmitTable(n);
        return;
      case Ext::kTableCell:
        // Cells are only stored here, since the whole table is needed before it can be laid out.
        if (table_ && !table_->rows.empty()) {
          TableCell cell;
          // Measured before the spans are moved away on the next line.
          for (const Span& s : spans_) cell.width += TextWidth(s.text);
          cell.spans = std::move(spans_);
          table_->rows.back().cells.push_back(std::move(cell));
        }
        // A vector that was moved from has unspecified contents; clearing makes it empty for the
        // next block.
        spans_.clear();
        return;
      default:
        return;
    }
  }

  const int width_;
  SgrCache sgr_;
  // Only a reference, so the caller's style has to live until Run returns.
  const Style& style_;
  // A width of 80 gives 80 - 40 = 40 and a width of 15 gives 15 - 10 = 5. At 10 columns or fewer
  // it is 0, and no prefix is drawn at all.
  const int max_indent_;
  // Marks drawn once per block, styled once per render.
  const std::string quote_prefix_;
  const int quote_width_;
  const TableMarks table_marks_;
  std::string bullets_[3];
  std::string scratch_;  // a cleaned literal
  std::string line_;     // a line being put together

  std::string out_;
  bool any_line_ = false;
  bool pending_blank_ = false;
  std::vector<Prefix> prefixes_;
  std::vector<int> prefix_end_;  // columns taken by the prefixes up to each one

  std::vector<Span> spans_;
  Attr attr_;
  std::vector<Attr> saved_;
  std::vector<Link> links_;
  std::vector<List> lists_;
  // Set only while the walk is inside a table.
  std::optional<Table> table_;
};

}  // namespace

Result<std::string> Render(std::string_view md, const Options& options) {
  try {
    const tui::ColorProfile profile = options.profile.value_or(tui::DefaultColorProfile());
    // Declared outside the expression below because `input` may point into it until the layout is
    // done.
    std::string cleaned;
    const std::string_view input = AlreadyClean(md) ? md : (cleaned = CleanInput(md));
    NodePtr doc = Parse(input);
    if (!doc) return Error("markdown: parser failed");
    return Renderer(options.width, profile, options.style != nullptr ? *options.style : Dark())
        .Run(doc.get(), input.size());
  } catch (const std::exception& e) {
    // Exceptions derived from std::exception, running out of memory included, become an error
    // result; the document is freed while the stack unwinds.
    return Error(std::string("markdown: ") + e.what());
  }
}

// Shorthand for the default colour profile and the dark style.
Result<std::string> Render(std::string_view md, int width) {
  return Render(md, Options{.width = width, .profile = std::nullopt, .style = nullptr});
}

std::string CmarkVersion() { return "cmark-gfm " + std::string(cmark_version_string()); }

}  // namespace zelvo::markdown
