// Claiming the account's key: upload the public key of a GnuPG key and prove
// possession of its secret half by decrypting the service's challenge.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "tui/msg.h"
#include "ui/session.h"

namespace zelvo::ui {

// Claims the GnuPG key `fingerprint` (spaces and colons allowed, any case) as
// the account's key, all within 60 seconds. Yields pgpVerifiedMsg (with
// `already` when the account had claimed this key before, in which case
// nothing is uploaded) or errMsg with the step that failed.
tui::Cmd claimAndVerifyPgpCmd(std::shared_ptr<Session> session, std::string fingerprint);

// The verification code in a decrypted challenge, lower case: the hex digits
// at the start of the text (white space between groups skipped) when there
// are at least 8, else the first word if it is all hex digits, else empty.
//   extractVerifyCode(" DEADBEEF\n") == "deadbeef"
//   extractVerifyCode("dead beef cafe") == "deadbeefcafe"
//   extractVerifyCode("code: deadbeef") == ""
std::string extractVerifyCode(std::string_view plaintext);

}  // namespace zelvo::ui
