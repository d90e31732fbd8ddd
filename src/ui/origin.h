// Where a background result belongs.
//
//   origin = Origin::Next("inbox");              // on entering the screen
//   return errMsg{e, origin.tag};                // in the commands it starts
//   if (!origin.Mine(*err)) return {};           // in its Update
//
// A screen takes a fresh origin when it is entered, and again for a request
// whose older answers it must drop (a login restarted, a message laid out
// anew). Numbers never repeat within a run, so the late answer to a screen
// that was left never passes for an answer to the screen shown now.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "ui/msgs.h"

namespace zelvo::ui {

struct Origin {
  uint64_t gen = 0;  // carried by the results that have a number
  std::string tag;   // carried by errors: "inbox#12"

  // A new origin for the screen (or request) `name`.
  static Origin Next(std::string_view name);

  // The one test of whether a result answers this origin: it carries this
  // origin's number, or, for an error, its tag. Errors the root model owns
  // (a claim's, a command that failed) reach the screen shown retagged as its
  // own; anything else is somebody else's news.
  bool Mine(uint64_t resultGen) const { return gen != 0 && resultGen == gen; }
  bool Mine(const errMsg& e) const { return !tag.empty() && e.origin == tag; }
};

}  // namespace zelvo::ui
