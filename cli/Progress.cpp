#include "Progress.h"

#include <algorithm>

#include "SystemCalls.h"
#include "TextConv.h"

namespace zelkdb::cli {

Progress::Progress(std::string label, std::int64_t totalFiles, std::int64_t totalBytes,
                   std::int64_t alreadyFiles, std::int64_t alreadyBytes, std::FILE* out,
                   std::string unit)
    : label_(std::move(label)),
      unit_(std::move(unit)),
      totalFiles_(totalFiles),
      totalBytes_(totalBytes),
      out_(out),
      terminal_(sys::isTerminal(out)),
      now_([] { return Clock::now(); }),
      doneFiles_(alreadyFiles),
      doneBytes_(alreadyBytes),
      start_(now_()),
      lastDraw_(start_) {}

void Progress::setTotals(std::int64_t totalFiles, std::int64_t totalBytes,
                         std::int64_t alreadyFiles, std::int64_t alreadyBytes) {
  std::lock_guard<std::mutex> lock(mutex_);
  totalFiles_ = totalFiles;
  totalBytes_ = totalBytes;
  doneFiles_ += alreadyFiles;
  doneBytes_ += alreadyBytes;
}

void Progress::useClock(Now now) {
  std::lock_guard<std::mutex> lock(mutex_);
  now_ = std::move(now);
  start_ = now_();
  lastDraw_ = start_;
}

void Progress::add(std::int64_t files, std::int64_t bytes, std::int64_t reported) {
  std::lock_guard<std::mutex> lock(mutex_);
  doneFiles_ += files;
  doneBytes_ += bytes;
  movedBytes_ += bytes;
  if (reported != 0) inProgress_.fetch_sub(reported, std::memory_order_relaxed);
  if (out_ != nullptr && due(now_())) draw(false);
}

void Progress::moving(std::int64_t bytes) {
  inProgress_.fetch_add(bytes, std::memory_order_relaxed);
  if (out_ == nullptr) return;
  // A worker never waits for the display: another thread drawing or
  // adding draws soon enough.
  std::unique_lock<std::mutex> lock(mutex_, std::try_to_lock);
  if (lock.owns_lock() && due(now_())) draw(false);
}

void Progress::finish() {
  if (out_ == nullptr) return;
  std::lock_guard<std::mutex> lock(mutex_);
  draw(true);
}

std::int64_t Progress::doneFiles() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return doneFiles_;
}

std::int64_t Progress::doneBytes() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return doneBytes_;
}

bool Progress::due(Clock::time_point now) const {
  const auto interval = terminal_ ? std::chrono::milliseconds(100) : std::chrono::seconds(2);
  return now - lastDraw_ >= interval;
}

void Progress::draw(bool final) {
  const Clock::time_point now = now_();
  lastDraw_ = now;
  // Bytes of items in progress count until their items end; the final line
  // shows finished items only (a stop leaves some unfinished).
  const std::int64_t partial =
      final ? 0 : std::max<std::int64_t>(inProgress_.load(std::memory_order_relaxed), 0);
  std::int64_t shownBytes = doneBytes_ + partial;
  if (totalBytes_ > 0 && shownBytes > totalBytes_) shownBytes = totalBytes_;
  const bool counting = totalFiles_ == kCounting;
  const double elapsed = std::chrono::duration<double>(now - start_).count();
  const double rate =
      elapsed > 0.05 ? static_cast<double>(movedBytes_ + partial) / elapsed : 0.0;
  const std::int64_t leftBytes = totalBytes_ > shownBytes ? totalBytes_ - shownBytes : 0;
  const std::string eta = final ? humanDuration(elapsed)
                                : (rate > 0 && !counting
                                       ? humanDuration(static_cast<double>(leftBytes) / rate)
                                       : std::string("--:--"));
  const char* etaLabel = final ? "took" : "left";
  // Work that ends within the first 50 ms has no rate worth showing.
  const std::string rateText =
      elapsed > 0.05 ? humanSize(static_cast<std::int64_t>(rate)) + "/s" : std::string("--/s");
  // Without a byte total (a verify) only the bytes done are shown.
  const std::string bytesText =
      totalBytes_ > 0 ? humanSize(shownBytes) + "/" + humanSize(totalBytes_) : humanSize(shownBytes);
  // While the scan counts, the files done so far stand alone.
  const std::string filesText =
      counting ? std::to_string(doneFiles_) + "/?"
               : std::to_string(doneFiles_) + "/" + std::to_string(totalFiles_);
  if (terminal_) {
    constexpr int kWidth = 24;
    const double fraction =
        counting ? 0.0
        : totalBytes_ > 0 ? static_cast<double>(shownBytes) / static_cast<double>(totalBytes_)
                        : (totalFiles_ > 0 ? static_cast<double>(doneFiles_) /
                                                 static_cast<double>(totalFiles_)
                                           : 1.0);
    int filled = static_cast<int>(fraction * kWidth);
    if (filled > kWidth) filled = kWidth;
    std::string bar(static_cast<std::size_t>(filled), '#');
    bar.append(static_cast<std::size_t>(kWidth - filled), '.');
    std::fprintf(out_, "\r\033[K%s [%s] %s %s  %s  %s  %s %s", label_.c_str(), bar.c_str(),
                 filesText.c_str(), unit_.c_str(), bytesText.c_str(), rateText.c_str(), etaLabel,
                 eta.c_str());
    if (final) std::fputc('\n', out_);
  } else {
    std::fprintf(out_, "%s: %s %s, %s, %s, %s %s\n", label_.c_str(), filesText.c_str(),
                 unit_.c_str(), bytesText.c_str(), rateText.c_str(), etaLabel, eta.c_str());
  }
  std::fflush(out_);
}

}  // namespace zelkdb::cli
