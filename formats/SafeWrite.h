// Writing a whole file to where the user pointed, without replacing what is not ours to replace.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace rel {

// Writes text as the whole content of path.
//
// A regular file (or a new one) gets a temporary file in the same folder, written, synced and
// renamed over it, so that a failed write leaves the old file as it was; an existing file keeps
// its mode, and its owner and group where the process may set them; a new file gets the mode
// the umask allows. A symbolic link is followed to its target, which is written the same way.
// A FIFO, a character device or another special file is opened and written directly, never
// replaced.
// Returns nothing on success, else the system's reason ("No space left on device").
std::optional<std::string> WriteFileSafely(const std::string& path, std::string_view text);

} // namespace rel
