#pragma once
// The one clock the simulated device keeps its timings on.

#include <chrono>

using SimClock = std::chrono::steady_clock;
using SimTime = SimClock::time_point;
