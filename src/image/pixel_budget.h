#pragma once

#include <condition_variable>
#include <mutex>

namespace kestrova::image {

// Decoded-pixel memory shared by every thread that decodes photos (upload workers, the
// compressor). A thread that would take the total past the budget waits until others give
// memory back; a thread alone always proceeds, however large its photo, so nothing ever fails
// or waits for ever for want of budget.
class PixelBudget {
  public:
    static constexpr long long DEFAULT_BYTES = 1LL << 30;  // 1 GiB

    explicit PixelBudget(long long bytes) : bytes_(bytes) {}

    // Memory held from a budget until destroyed or moved from.
    class Lease {
      public:
        Lease() = default;
        Lease(Lease&& other) noexcept;
        Lease& operator=(Lease&& other) noexcept;
        ~Lease();

      private:
        friend class PixelBudget;
        Lease(PixelBudget* budget, long long bytes) : budget_(budget), bytes_(bytes) {}
        PixelBudget* budget_ = nullptr;
        long long bytes_ = 0;
    };

    Lease acquire(long long bytes);
    long long in_use() const;
    int waiting() const;  // threads waiting in acquire

  private:
    void give_back(long long bytes);

    const long long bytes_;
    mutable std::mutex mutex_;
    std::condition_variable released_;
    long long used_ = 0;
    int holders_ = 0;
    int waiting_ = 0;
};

// The one budget of the process: decoded photos across all upload workers and the compressor.
PixelBudget& pixel_budget();

}  // namespace kestrova::image
