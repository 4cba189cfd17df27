#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <string_view>

#include "error/error.h"
#include "platform/unique_fd.h"

namespace vorpa::distribution {

using PlaceResult = std::expected<void, error::IoCause>;

// The current errno as the cause of a failure on an entry: "{path}: {description} (os error
// {n})".
error::IoCause entry_os_error(std::string_view path);

// Places the entries of an archive, whatever its format, below one directory and nowhere
// else. An entry path is "/"-separated and relative: a path with a ".." component or a root
// is refused, "." components and empty names are dropped, and a path of nothing else is
// passed over. Every directory on the way is opened without following links, so an entry
// that would be reached through a link an earlier entry planted is refused; a link whose
// target leaves the destination is refused. Later entries replace earlier files and links,
// never directories.
class EntryPlacer {
  public:
    // Writes the content of a new regular file, given its descriptor.
    using WriteContent = std::function<PlaceResult(int fd)>;

    // The destination directory must exist.
    static std::expected<EntryPlacer, error::IoCause> open(
        const std::filesystem::path& destination);

    PlaceResult directory(std::string_view path);
    // Permission bits beyond 0777 (set-user-ID and the like) are dropped.
    PlaceResult file(std::string_view path, unsigned mode, const WriteContent& write_content);
    // `target` is read from the link's own directory: it may climb with leading ".." only
    // as far as the destination, and holds no ".." after a name.
    PlaceResult symlink(std::string_view path, std::string_view target);
    // `target` is the entry path of a regular file placed before.
    PlaceResult hard_link(std::string_view path, std::string_view target);

  private:
    explicit EntryPlacer(platform::UniqueFd root) : root_(std::move(root)) {}

    platform::UniqueFd root_;
};

}  // namespace vorpa::distribution
