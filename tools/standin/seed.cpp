/*
 * Holds the built-in contacts with their waiting messages, and writes the echo contact's answer.
 * The contacts are constant data: a message carries an age instead of a point in time, so the same
 * table serves an account whenever it is created. The texts also exercise a Markdown reader, with
 * headings, tables, nested emphasis, code blocks, task lists, links, long paragraphs and
 * characters outside ASCII. EchoReply is independent of the table and builds its text from its two
 * arguments alone.
 */
#include "standin/seed.h"

namespace zelvo::standin {

using std::chrono::hours;
using std::chrono::minutes;

// Callers share one table and must not expect a copy. It is built on the first call, which C++
// makes safe even when several threads arrive together, and the reference stays valid until the
// program ends.
const std::vector<SeedSender>& SeedSenders() {
  // Each entry gives slug, name, echo flag and messages, in the order of SeedSender's fields; a
  // contact's messages run from oldest to newest. Ages are stored in minutes, so hours(26) becomes
  // 1560. The texts are raw strings closed by a parenthesis, md and a quote: quotes, backslashes
  // and parentheses need no escaping, but that closing sequence must not occur inside a text. Line
  // breaks and leading spaces are part of the Markdown, so re-indenting a text changes how it is
  // displayed.
  static const std::vector<SeedSender> senders = {
      {"echo", "Echo", true, {{minutes(5), R"md(# Echo here 👋

Send me a message and I answer at once, so you can watch a whole round trip:

1. your message is **encrypted on your machine** to my public key,
2. the service stores only the ciphertext,
3. I answer with a note that is encrypted to *your* key.

I never see what you wrote — only how many bytes of ciphertext arrived.

> Tip: press `r` in this thread to reply.
)md"}}},
      {"welcome",
       "Zelvo Team",
       false,
       {{hours(26), R"md(# Welcome to zelvo-host

Your account is ready. Every message in this inbox was encrypted to the key
you claimed, and it is decrypted **only on your machine**.

## What you can do

- Read a thread: select it and press `Enter`.
- Reply to a sender, or write to any fingerprint with *compose*.
- Mute a sender you no longer want to hear from.
- Decrypt an armored block that someone pasted to you.

## Useful links

- [How end-to-end encryption works](https://example.com/zelvo/e2e)
- [OpenPGP in one page](https://example.com/zelvo/openpgp)
- <https://example.com/zelvo/help>

Enjoy the quiet.
)md"},
        {hours(25), R"md(## Keyboard cheat sheet

| Key      | Where        | Action                    |
|----------|--------------|---------------------------|
| `j` `k`  | lists        | move down / up            |
| `Enter`  | lists        | open                      |
| `c`      | inbox        | compose a new message     |
| `r`      | thread       | reply to the sender       |
| `m`      | inbox/thread | mute or unmute the sender |
| `q`      | most screens | quit                      |

~~Passwords~~ are never typed into the terminal: you sign in by approving the
device in your browser.
)md"}}},
      {"builds",
       "Build Bot",
       false,
       {{hours(3), R"md(# Nightly build #4711 — passed ✅

All **312** checks passed in `14m 05s`.

```cpp
// The fix that made the flaky test stable:
auto deadline = Clock::now() + 20s;
while (!ready() && Clock::now() < deadline) {
  std::this_thread::sleep_for(50ms);
}
```

| Stage    | Time   | Result |
|----------|--------|--------|
| build    | 6m 12s | ok     |
| unit     | 4m 40s | ok     |
| e2e      | 3m 13s | ok     |

- [x] sanitizers clean
- [x] no new warnings
- [ ] benchmarks (skipped on this runner)
)md"},
        {minutes(40), R"md(# Nightly build #4712 — failed ❌

`inbox_test` timed out after 300 s:

```
[ RUN      ] Inbox.RefreshKeepsRows
timeout: no frame drawn within 300000 ms
```

See the [full log](https://example.com/builds/4712/log) for details.
)md"}}},
      {"ada",
       "Ada",
       false,
       {{hours(50), R"md(# Notes from the workshop

Thanks again for coming along yesterday. I promised to write down the points we
kept returning to, so here they are, in no particular order and at far greater
length than anyone asked for. The first thing, and the one that took most of
the afternoon, was the question of where trust actually lives in a system like
this: not in the server, which only ever holds ciphertext, and not in the
network, which we assume is hostile, but in the small piece of software on your
own machine that holds the secret key and turns ciphertext back into words. If
that piece is careless, nothing else matters.

The second point was about *metadata*. Even when the server cannot read a
single message, it still knows that one account wrote to a fingerprint, when it
did so and roughly how long the message was. Pairwise sender hashes help — each
recipient sees a different identifier for the same sender — but they do not
make the pattern of traffic disappear. We agreed that an honest client says so
plainly instead of promising more than it delivers.

Third, and briefly: keys should be boring. Generate them, claim them, keep a
backup, and stop thinking about them. Every extra decision we ask of a user is a
chance to get it wrong.

### Reading list

1. *The Design of Everyday Things* — for the part about boring keys.
2. RFC 4880, sections 5.1 and 5.13.
3. Anything about traffic analysis written after 2013.

— Ada
)md"},
        {hours(2), R"md(Quick one: are we still on for Thursday? I can bring the
slides if you bring the coffee ☕.

- 10:00 — walk-through
- 11:30 — questions
- 12:00 — lunch, probably
)md"}}},
  };
  return senders;
}

std::string EchoReply(size_t bytes, const std::string& received_at) {
  return "# Echo\n\n"
         "I received **" +
         std::to_string(bytes) + " bytes** of ciphertext at `" + received_at +
         "`.\n\n"
         "I can't read it: it is encrypted end to end, and all I see is its size. "
         "This answer was encrypted to your key before it was stored.\n";
}

}  // namespace zelvo::standin
