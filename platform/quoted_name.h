// A file name as messages show it, quoted and escaped the way the system's own tools quote names
// in their messages: as it is when nothing in it needs quoting, else in shell quotes, with each
// control byte or byte that is not text written as an escape, so that a name can neither split
// a one-line message nor send a control sequence to the terminal.
#pragma once

#include <string>
#include <string_view>

namespace Vorn {

// "song.wav" stays song.wav; "my song.wav" becomes 'my song.wav', "it's.wav" "it's.wav", a
// newline 'a'$'\n''b', an escape byte 'a'$'\033''b', an empty name ''. Text in UTF-8 stays as it
// is; a byte that is not part of it is written in octal.
std::string quotedName(std::string_view name);

}  // namespace Vorn
