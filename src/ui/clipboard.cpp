#include "ui/clipboard.h"

#include <string.h>  // explicit_bzero

#include <memory>
#include <utility>

#include "ui/msgs.h"
#include "util/text.h"

namespace zelvo::ui {

tui::Cmd copyToClipboardCmd(std::string text) {
  return copyToClipboardCmd(std::move(text), platform::ClipboardOptions{});
}

tui::Cmd copyToClipboardCmd(std::string text, platform::ClipboardOptions options) {
  return [raw = std::move(text), options = std::move(options)]() mutable -> tui::Msg {
    // What the screen shows, never the sender's bytes: an escape sequence or
    // a carriage return hidden in a message would act when pasted.
    std::string text = DrawnText(raw);
    if (!raw.empty()) ::explicit_bzero(raw.data(), raw.size());
    if (text.empty()) return clipboardCopiedMsg{0, zelvo::Error("nothing to copy")};
    std::string sequence;
    options.write_terminal = [&sequence](std::string_view seq) -> Status {
      sequence = seq;
      return {};
    };
    if (Status st = platform::CopyToClipboard(text, options); !st) {
      return clipboardCopiedMsg{0, Wrap("clipboard", st.error())};
    }
    return clipboardCopiedMsg{static_cast<int>(text.size()), std::nullopt, std::move(sequence)};
  };
}

}  // namespace zelvo::ui
