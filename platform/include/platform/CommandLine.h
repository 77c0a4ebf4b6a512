#pragma once
// Windows command-line texts (the command texts of the outside tools) split into argv vectors.

#include <string>
#include <string_view>
#include <vector>

namespace platform {

// Splits a command text as Windows splits a command line into argv:
// - the first word (the program) ends at the first blank or tab; when it starts with a quote it runs
//   to the next quote, with no backslash rules;
// - the other words are separated by blanks and tabs outside quotes; quotes are removed;
//   2n backslashes before a quote give n backslashes and the quote opens or closes a quoted part,
//   2n+1 backslashes before a quote give n backslashes and a literal quote,
//   backslashes not followed by a quote stay as they are; "" inside a quoted part gives a literal quote.
// An empty or blank text gives no words.
std::vector<std::string> splitCommandLine(std::string_view text);

}  // namespace platform
