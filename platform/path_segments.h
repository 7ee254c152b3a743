#pragma once
// The one splitter of "/"-separated paths (settings paths, remote addresses, registry file names).

#include <string>
#include <vector>

namespace platform {

// The pieces between "/", in order; empty pieces (a leading, trailing or doubled "/") are kept
// only when asked for.
std::vector<std::string> split_slash_path(const std::string& path, bool keep_empty = false);

}  // namespace platform
