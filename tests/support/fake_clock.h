#pragma once
// A clock for the pointer thread and the drag-selection job that moves only when a test moves it.

#include <chrono>
#include <vector>

#include "overlay/pointer.h"

namespace wsp::test {

// Time that moves only when a test (or a sleep) moves it.
struct FakeClock {
  MonoInstant t = MonoInstant{} + std::chrono::hours(1);
  std::vector<std::chrono::milliseconds> slept;
  void advance(std::chrono::milliseconds d) { t += d; }
  Clock clock() {
    return Clock{[this] { return t; },
                 [this](std::chrono::milliseconds d) {
                   slept.push_back(d);
                   t += d;
                 }};
  }
};

}  // namespace wsp::test
