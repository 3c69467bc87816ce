#include "net/remote_image_command.h"

#include "net/remote_image.h"

namespace velk::net {

common::Result<std::function<common::CommandOutcome()>> fetch_remote_image_work(const common::CommandArgs& args) {
  auto url = args.string("url");
  if (!url) return std::unexpected(url.error());
  return [url = std::move(*url)]() -> common::CommandOutcome {
    auto bytes = fetch_remote_image(url);
    if (!bytes) return std::unexpected(std::move(bytes.error()));
    return common::RawBytes{std::move(*bytes)};
  };
}

}  // namespace velk::net
