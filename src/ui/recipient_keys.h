// The recipient keys of the compose screen: fetched from the service,
// checked against what was asked for, and held against the pins.
//
// Each function here runs inside a command (it talks to the service and may
// write contacts.json) and returns the message the compose screen takes: a
// key message, wrapped in contactsMsg when the pins changed, or errMsg with
// `origin`. No key reaches the screen unless CheckServedKey passed.
#pragma once

#include <cstdint>
#include <string>

#include "tui/msg.h"
#include "ui/session.h"

namespace zelvo::ui {

// The reply key of a sender (20 s): checked against the answer's own
// fingerprint, then pinned on first use, or reported as changed (recorded,
// not pinned). Refused while contacts.json is broken.
tui::Msg fetchReplyKey(Session& session, const std::string& senderHash, uint64_t gen,
                       const std::string& origin);

// The key of a typed fingerprint (20 s): normalised, looked up, checked
// against it, and recorded as a contact when new (not while contacts.json is
// broken: the check alone still guards the send).
tui::Msg lookUpKey(Session& session, const std::string& typed, uint64_t gen,
                   const std::string& origin);

// The user accepted the changed key of a sender: it becomes the pin.
tui::Cmd acceptKeyCmd(std::shared_ptr<Session> session, std::string senderHash,
                      std::string fingerprint, uint64_t gen, std::string origin);

}  // namespace zelvo::ui
