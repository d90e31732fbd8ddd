// An empty mouse-zone tracker for the lifetime of a test, and an empty one
// again after it: the tracker is process-wide, and zones a test scanned
// (also one that stopped at a failed ASSERT) must not answer hit tests in the
// next one. For test programs that link zelvo_tui.
//
//   class ScreenTest : public ::testing::Test {
//     testutil::ScopedZones zones_;
//   };
#pragma once

#include "tui/zone.h"

namespace zelvo::testutil {

class ScopedZones {
 public:
  ScopedZones() { tui::zone::Clear(); }
  ~ScopedZones() { tui::zone::Clear(); }
  ScopedZones(const ScopedZones&) = delete;
  ScopedZones& operator=(const ScopedZones&) = delete;
};

}  // namespace zelvo::testutil
