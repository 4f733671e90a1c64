#include "WakeUpFloor.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <pthread.h>

WakeUpFloor::WakeUpFloor()
    : m_ticker([this] {
          std::mutex lock;
          std::condition_variable never;
          std::unique_lock lk(lock);
          auto next = std::chrono::steady_clock::now();
          while (!m_stop) never.wait_until(lk, next += std::chrono::milliseconds(1));
      })
{
    pthread_getcpuclockid(m_ticker.native_handle(), &m_clock);
}

WakeUpFloor::~WakeUpFloor()
{
    m_stop = true;
    m_ticker.join();
}

double WakeUpFloor::CpuSeconds() const
{
    timespec cpu{};
    clock_gettime(m_clock, &cpu);
    return double(cpu.tv_sec) + double(cpu.tv_nsec) / 1e9;
}
