// "/" over a list or a text: a one-line field that narrows what is shown as
// the user types. "enter" keeps the query and gives the keyboard back to the
// list; "esc" clears it. The query is matched without regard to case.
//
//   ListFilter f;                     // closed, empty
//   cmd = f.Open();                   // "/" pressed: the field has the keyboard
//   if (f.Editing()) changed = f.Key(key, cmd);   // every key goes to it
//   if (f.Matches(rowText)) ...       // lower-case substring
#pragma once

#include <string>
#include <string_view>

#include "tui/msg.h"
#include "tui/widgets/text_input.h"

namespace zelvo::ui {

class ListFilter {
 public:
  ListFilter();

  // The field takes the keyboard, keeping the query there is.
  tui::Cmd Open();
  // Whether the field has the keyboard.
  bool Editing() const { return input_.Focused(); }
  // Whether a query narrows the list.
  bool Active() const { return !query_.empty(); }
  // The query, trimmed and lower-case.
  const std::string& Query() const { return query_; }

  // A key while editing: "enter" closes the field, "esc" clears the query
  // and closes it, anything else edits it. Returns whether the query changed.
  bool Key(const tui::KeyMsg& key, tui::Cmd& cmd);
  // Any other message while editing (a paste, the cursor's blink).
  bool Update(const tui::Msg& msg, tui::Cmd& cmd);
  // Empties the query and closes the field; returns whether it was active.
  bool Clear();

  // Whether `text` holds the query (any text when there is none).
  bool Matches(std::string_view text) const;

  // The field ("/ query", the cursor while editing), `width` columns at most.
  std::string View(int width) const;

 private:
  bool take();
  tui::TextInput input_;
  std::string query_;
};

}  // namespace zelvo::ui
