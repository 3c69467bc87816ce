/*
 * Keeps a list of running scans, each held as its caller and a shared stop flag, so that a newer
 * scan or program exit can end older ones; one mutex guards the list and the closed state.
 */
#include "text_scan/scan_control.h"

#include <algorithm>

namespace velk::text_scan {

std::unique_ptr<ScanRegistry::Ticket> ScanRegistry::begin(const std::string& caller) {
  auto flag = std::make_shared<CancelFlag>(false);
  std::lock_guard lock(mutex_);
  if (closed_) flag->store(true);
  for (auto& entry : running_)
    if (!caller.empty() && entry.caller == caller) entry.flag->store(true);
  std::erase_if(running_, [&](const Entry& e) { return !caller.empty() && e.caller == caller; });
  running_.push_back({caller, flag});
  return std::make_unique<Ticket>(*this, std::move(flag));
}

void ScanRegistry::finish(const std::shared_ptr<CancelFlag>& flag) {
  std::lock_guard lock(mutex_);
  // Matched by flag, not caller: an older ticket destroyed after its caller began again must not
  // remove the newer entry.
  std::erase_if(running_, [&](const Entry& e) { return e.flag == flag; });
}

void ScanRegistry::cancel_all() {
  std::lock_guard lock(mutex_);
  closed_ = true;
  for (auto& entry : running_) entry.flag->store(true);
}

ScanRegistry& ScanRegistry::shared() {
  static ScanRegistry registry;
  return registry;
}

void cancel_all() { ScanRegistry::shared().cancel_all(); }

}  // namespace velk::text_scan
