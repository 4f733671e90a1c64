// What a test pipe server receives, collected from its own thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

namespace brimlo::testing {

class RecordCollector {
public:
    void Add(const std::string& record)
    {
        std::lock_guard lk(m_lock);
        m_records.push_back(record);
        m_changed.notify_all();
    }

    void Clear()
    {
        std::lock_guard lk(m_lock);
        m_records.clear();
    }

    // The records so far, once there are at least count of them (or after a minute).
    std::vector<std::string> Await(size_t count)
    {
        std::unique_lock lk(m_lock);
        m_changed.wait_for(lk, std::chrono::seconds(60), [&] { return m_records.size() >= count; });
        return m_records;
    }

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::vector<std::string> m_records;
};

}  // namespace brimlo::testing
