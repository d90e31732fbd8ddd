/*
 * Feeds terminal bytes through libvterm and keeps what a test asks about. Write parses its input
 * at once; meanwhile libvterm calls the static handlers, which get the object back from the user
 * pointer and record modes, scrolled rows and replies. Lines, Text and AttrsAt read libvterm's
 * cells on demand, so no second copy of the screen exists. libvterm keeps the addresses of the
 * callback table and of the object, so both must stay in place until the destructor frees it.
 */
#include "support/headless_terminal.h"

#include "util/text.h"

namespace zelvo::testutil {

HeadlessTerminal::HeadlessTerminal(int cols, int rows)
    : vt_(vterm_new(rows, cols)), cols_(cols), rows_(rows) {
  vterm_set_utf8(vt_, 1);
  screen_ = vterm_obtain_screen(vt_);
  callbacks_.settermprop = &HeadlessTerminal::OnTermProp;
  callbacks_.sb_pushline = &HeadlessTerminal::OnPushLine;
  vterm_screen_set_callbacks(screen_, &callbacks_, this);
  vterm_screen_enable_altscreen(screen_, 1);
  vterm_output_set_callback(vt_, &HeadlessTerminal::OnOutput, this);
  // The reset comes after the callbacks are set, so the initial property values reach OnTermProp
  // too.
  vterm_screen_reset(screen_, 1);
}

HeadlessTerminal::~HeadlessTerminal() { vterm_free(vt_); }

void HeadlessTerminal::Write(std::string_view bytes) {
  if (!bytes.empty()) vterm_input_write(vt_, bytes.data(), bytes.size());
}

void HeadlessTerminal::Resize(int cols, int rows) {
  cols_ = cols;
  rows_ = rows;
  vterm_set_size(vt_, rows, cols);
}

std::vector<std::string> HeadlessTerminal::Lines() const {
  std::vector<std::string> lines;
  for (int row = 0; row < rows_; ++row) {
    std::string line;
    for (int col = 0; col < cols_;) {
      VTermScreenCell cell;
      vterm_screen_get_cell(screen_, VTermPos{row, col}, &cell);
      if (cell.chars[0] == 0) {
        line += ' ';
      } else {
        for (int k = 0; k < VTERM_MAX_CHARS_PER_CELL && cell.chars[k] != 0; ++k) {
          AppendRune(line, cell.chars[k]);
        }
      }
      // A double-width character covers two columns, so its width skips the second one. A width of
      // 0 still advances by one, or the loop would not end.
      col += cell.width > 0 ? cell.width : 1;
    }
    while (!line.empty() && line.back() == ' ') line.pop_back();
    lines.push_back(std::move(line));
  }
  return lines;
}

std::string HeadlessTerminal::Text() const {
  std::vector<std::string> lines = Lines();
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  std::string out;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) out += '\n';
    out += lines[i];
  }
  return out;
}

CellAttrs HeadlessTerminal::AttrsAt(int col, int row) const {
  VTermScreenCell cell;
  vterm_screen_get_cell(screen_, VTermPos{row, col}, &cell);
  auto rgb = [this](VTermColor c, bool is_default) -> std::optional<uint32_t> {
    if (is_default) return std::nullopt;
    vterm_screen_convert_color_to_rgb(screen_, &c);
    // Red 0x12, green 0x34 and blue 0x56 give 0x123456.
    return (uint32_t{c.rgb.red} << 16) | (uint32_t{c.rgb.green} << 8) | c.rgb.blue;
  };
  CellAttrs a;
  a.bold = cell.attrs.bold != 0;
  a.italic = cell.attrs.italic != 0;
  a.underline = cell.attrs.underline != 0;
  a.reverse = cell.attrs.reverse != 0;
  a.strike = cell.attrs.strike != 0;
  a.fg = rgb(cell.fg, VTERM_COLOR_IS_DEFAULT_FG(&cell.fg));
  a.bg = rgb(cell.bg, VTERM_COLOR_IS_DEFAULT_BG(&cell.bg));
  return a;
}

std::string HeadlessTerminal::TakeReplies() {
  std::string r;
  // The swap empties replies_, so a reply is handed out once and PtyScreen does not answer the
  // same query twice.
  r.swap(replies_);
  return r;
}

int HeadlessTerminal::OnTermProp(VTermProp prop, VTermValue* val, void* user) {
  auto* self = static_cast<HeadlessTerminal*>(user);
  switch (prop) {
    case VTERM_PROP_ALTSCREEN:
      self->alt_screen_ = val->boolean;
      break;
    case VTERM_PROP_CURSORVISIBLE:
      self->cursor_visible_ = val->boolean;
      break;
    case VTERM_PROP_MOUSE:
      self->mouse_mode_ = val->number;
      break;
    default:
      break;
  }
  // libvterm takes 0 as a refusal and would not apply the property, so ignored properties return 1
  // as well.
  return 1;
}

int HeadlessTerminal::OnPushLine(int, const VTermScreenCell*, void* user) {
  ++static_cast<HeadlessTerminal*>(user)->scrolled_rows_;
  return 1;
}

void HeadlessTerminal::OnOutput(const char* s, size_t len, void* user) {
  static_cast<HeadlessTerminal*>(user)->replies_.append(s, len);
}

}  // namespace zelvo::testutil
