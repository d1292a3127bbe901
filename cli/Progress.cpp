/*
 * Counts finished items and bytes and draws them as a progress line. Each add updates the counters
 * but draws only when the interval since the last draw has passed, while finish draws regardless
 * of it. Nothing is locked, so calls must not overlap between threads.
 */
#include "Progress.h"

#include "SystemCalls.h"
#include "TextConv.h"

namespace zelkdb::cli {

// lastDraw_ copies start_, so start_ must stay declared before it. The copy also holds back the
// first draw until a full interval has passed.
Progress::Progress(std::string label, std::int64_t totalFiles, std::int64_t totalBytes,
                   std::int64_t alreadyFiles, std::int64_t alreadyBytes, std::FILE* out,
                   std::string unit)
    : label_(std::move(label)),
      unit_(std::move(unit)),
      totalFiles_(totalFiles),
      totalBytes_(totalBytes),
      doneFiles_(alreadyFiles),
      doneBytes_(alreadyBytes),
      out_(out),
      terminal_(sys::isTerminal(out)),
      start_(Clock::now()),
      lastDraw_(start_) {}

void Progress::add(std::int64_t files, std::int64_t bytes) {
  doneFiles_ += files;
  doneBytes_ += bytes;
  movedBytes_ += bytes;
  // The counters are kept even when the display is silenced, as doneFiles() and doneBytes() still
  // report them.
  if (out_ == nullptr) return;
  const auto now = Clock::now();
  const auto interval = terminal_ ? std::chrono::milliseconds(100) : std::chrono::seconds(2);
  if (now - lastDraw_ >= interval) {
    lastDraw_ = now;
    draw(false);
  }
}

void Progress::finish() {
  if (out_ == nullptr) return;
  draw(true);
}

void Progress::draw(bool final) {
  const double elapsed = std::chrono::duration<double>(Clock::now() - start_).count();
  // Work done before this process started is left out: 30 MB moved in 10 s give 3 MB/s, so 60 MB
  // left show as 20 s. A rate of 0 shows "--:--" rather than dividing by zero.
  const double rate = elapsed > 0.05 ? static_cast<double>(movedBytes_) / elapsed : 0.0;
  const std::int64_t leftBytes = totalBytes_ > doneBytes_ ? totalBytes_ - doneBytes_ : 0;
  const std::string eta = final ? humanDuration(elapsed)
                                : (rate > 0 ? humanDuration(static_cast<double>(leftBytes) / rate)
                                            : std::string("--:--"));
  const char* etaLabel = final ? "took" : "left";
  // Work that ends within the first 50 ms has no rate worth showing.
  const std::string rateText =
      elapsed > 0.05 ? humanSize(static_cast<std::int64_t>(rate)) + "/s" : std::string("--/s");
  // Without a byte total (a verify) only the bytes done are shown.
  const std::string bytesText =
      totalBytes_ > 0 ? humanSize(doneBytes_) + "/" + humanSize(totalBytes_) : humanSize(doneBytes_);
  if (terminal_) {
    constexpr int kWidth = 24;
    // Bytes drive the bar, items do when there is no byte total, and with neither it is full. With
    // 600 of 1000 bytes, 0.6 * 24 is cut to 14 marks, leaving 10 dots.
    const double fraction =
        totalBytes_ > 0 ? static_cast<double>(doneBytes_) / static_cast<double>(totalBytes_)
                        : (totalFiles_ > 0 ? static_cast<double>(doneFiles_) /
                                                 static_cast<double>(totalFiles_)
                                           : 1.0);
    int filled = static_cast<int>(fraction * kWidth);
    // More may be done than the total foresaw; uncapped, the number of dots would go negative and
    // become a huge size_t.
    if (filled > kWidth) filled = kWidth;
    std::string bar(static_cast<std::size_t>(filled), '#');
    bar.append(static_cast<std::size_t>(kWidth - filled), '.');
    // Returns to the line's start and erases it, so a shorter text leaves no remains of a longer
    // one.
    std::fprintf(out_, "\r\033[K%s [%s] %lld/%lld %s  %s  %s  %s %s", label_.c_str(),
                 bar.c_str(), static_cast<long long>(doneFiles_),
                 static_cast<long long>(totalFiles_), unit_.c_str(), bytesText.c_str(),
                 rateText.c_str(), etaLabel, eta.c_str());
    if (final) std::fputc('\n', out_);
  } else {
    std::fprintf(out_, "%s: %lld/%lld %s, %s, %s, %s %s\n", label_.c_str(),
                 static_cast<long long>(doneFiles_), static_cast<long long>(totalFiles_),
                 unit_.c_str(), bytesText.c_str(), rateText.c_str(), etaLabel, eta.c_str());
  }
  std::fflush(out_);
  drawnOnce_ = true;
}

}  // namespace zelkdb::cli
