// The DSP command journal: one line per command the DSP answered,
// "<command id in decimal> <parameter words in hex> -> <reply words in hex>".
#pragma once

#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

namespace board {

class Journal {
public:
    Journal() = default;
    ~Journal();
    Journal(const Journal&) = delete;
    Journal& operator=(const Journal&) = delete;

    // Appends every later line to the file as well. False when it cannot be opened.
    bool OpenFile(const std::string& path);

    void Add(uint16_t command, const uint32_t* params, unsigned paramCount, const std::vector<uint32_t>& reply);

    std::vector<std::string> Lines() const;

    static std::string Format(uint16_t command, const uint32_t* params, unsigned paramCount,
                              const std::vector<uint32_t>& reply);

private:
    static constexpr size_t kKeptLines = 100000;  // memory bound for long real-time runs

    mutable std::mutex m_lock;
    std::vector<std::string> m_lines;
    std::FILE* m_file = nullptr;
};

}  // namespace board
