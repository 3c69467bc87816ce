// Ending text scans early: a newer scan from the same caller supersedes the older one,
// and quitting the program cancels every scan.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace velk::text_scan {

// The error text of a scan that was superseded or cancelled.
inline constexpr const char* kCancelledText = "扫描已取消";

// Set once the scan should stop; the workers look at it between files, between pieces of
// a file and every so many matches.
using CancelFlag = std::atomic<bool>;

class ScanRegistry {
 public:
  // A running scan; it leaves the registry when destroyed.
  class Ticket {
   public:
    Ticket(ScanRegistry& registry, std::shared_ptr<CancelFlag> flag)
        : registry_(registry), flag_(std::move(flag)) {}
    ~Ticket() { registry_.finish(flag_); }
    Ticket(const Ticket&) = delete;
    Ticket& operator=(const Ticket&) = delete;
    const CancelFlag& flag() const { return *flag_; }
    bool cancelled() const { return flag_->load(std::memory_order_relaxed); }

   private:
    ScanRegistry& registry_;
    std::shared_ptr<CancelFlag> flag_;
  };

  // Starts a scan for `caller` (the calling window), cancelling that caller's running
  // scans. An empty caller supersedes nothing. After cancel_all the scan starts cancelled.
  std::unique_ptr<Ticket> begin(const std::string& caller);

  // Cancels every running scan and every scan begun later.
  void cancel_all();

  // The registry of the program's scan command.
  static ScanRegistry& shared();

 private:
  struct Entry {
    std::string caller;
    std::shared_ptr<CancelFlag> flag;
  };
  void finish(const std::shared_ptr<CancelFlag>& flag);

  std::mutex mutex_;
  std::vector<Entry> running_;
  bool closed_ = false;
};

// Cancels every text scan of the program, now and later (called when the program quits).
void cancel_all();

}  // namespace velk::text_scan
